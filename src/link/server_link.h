// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The outcome of ServerLink::Connect. Only Connected (0) means connected.
enum class ConnectResult : int {
    Connected = 0,
    Refused = 1,
    HostNotFound = 2,
    TimedOut = 3,      // no connection, or no greeting, in time
    NotTiroServer = 4, // the first frame is no greeting of protocol 1
    SocketError = 5,
};

QString connectResultText(int result);

// What the link knows of its connection, for a display of it.
struct LinkStatus {
    enum class State {
        NotConnected, // Connect was never called, or the link cannot connect at all
        Connecting,   // an attempt is under way, or the next one waits for retryIn
        Connected,
    };
    State state = State::NotConnected;
    // Why the last attempt or the last connection failed, in plain words; empty when nothing
    // failed since the link was last up.
    QString reason;
    // Connecting between attempts: how long after this status the next attempt starts. Zero while
    // an attempt is under way.
    std::chrono::milliseconds retryIn{0};

    friend bool operator==(const LinkStatus&, const LinkStatus&) = default;
};

// The panel's one connection to the TIRO server. Everything is called on the user-interface
// thread; ServerEvent is emitted there too, never from inside a call.
class ServerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // 0 when connected, one of ConnectResult's other values when not.
    virtual int Connect(const QString& host, qint16 port) = 0;

    // Sends one whole command text and waits for its reply. An empty text when no reply comes.
    virtual QString SendCommand(const QString& text) = 0;

    // As SendCommand, but a failed command (no connection, no reply in time, the connection lost
    // before the reply) gives no value, so that it is never taken for an empty reply.
    virtual std::optional<QString> request(const QString& text) = 0;

    // Sends one command without waiting for its reply, which is dropped when it comes. Commands
    // leave in the order of the calls. False when nothing was sent: the link is down, or the
    // command is too long for a frame.
    virtual bool post(const QString& text) = 0;

    // Sends the commands textAt(0) to textAt(count - 1) in this order, several in flight at once,
    // and hands each reply, in order, to onReply on the calling thread before the call returns.
    // onReply returns false to send no further command; the replies of those already sent are
    // then dropped. Gives how many commands got their reply: count when all did, fewer when the
    // run ended early (a fault, the connection lost, or onReply's stop); the commands from that
    // index on got none.
    using TextAt = std::function<QString(qsizetype index)>;
    using OnReply = std::function<bool(qsizetype index, const QString& reply)>;
    virtual qsizetype pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply) = 0;

    virtual bool isConnected() const = 0;
    virtual LinkStatus status() const = 0;

Q_SIGNALS:
    void ServerEvent(const QString& source, const QString& text);
    // A new connection is up after the link was down, or after a Connect that failed: the
    // server may have forgotten the session. Emitted on the user-interface thread, in order with
    // the events, never inside a call; not for the connection that Connect itself reports.
    void connectionRestored();
    // Every change of status(), on the user-interface thread.
    void statusChanged(const LinkStatus& status);
};
