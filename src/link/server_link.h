// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

// The outcome of ServerLink::Connect. Only Connected (0) means connected.
enum class ConnectResult : int {
    Connected = 0,
    Refused = 1,
    HostNotFound = 2,
    TimedOut = 3,      // no connection, or no greeting, in time
    NotTiroServer = 4, // the first frame is no greeting of protocol 1
    SocketError = 5,
    // The server did not prove the identity saved for it: its key is another, or it does not
    // speak TLS where a key was saved. It got nothing.
    Untrusted = 6,
    // The server proved its key, and serves only the panels it knows by theirs: this panel must
    // be paired with it first (pairing_wire.h). It got no command.
    NotPaired = 7,
};

QString connectResultText(ConnectResult result);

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
    // Connected, but the server let a request go unanswered past its deadline, and has answered
    // nothing since.
    bool notAnswering = false;
    // Connected: whether the connection is inside TLS, and then the id that the server's key
    // proves (key_id.h). Plain text otherwise.
    bool encrypted = false;
    QString keyId = QString();
    // Why the last attempt gave the server nothing, though it answered: it did not prove the
    // identity saved for it, or it does not know this panel. Kept, as the reason is, while the
    // next attempts are under way; with NotPaired, so are `encrypted` and `keyId`, the id that
    // the server proved, which the panel may pair with.
    enum class Refusal {
        None,
        OtherIdentity, // its key proves another id than the one saved
        NotEncrypted,  // a key was saved, and it speaks plain text
        NotPaired,     // it proved its key, and serves only panels paired with it
    };
    Refusal refusal = Refusal::None;

    friend bool operator==(const LinkStatus&, const LinkStatus&) = default;
};

// Why a request got no reply.
enum class RequestFailure {
    NotConnected,   // nothing was sent: the link is down
    TooLong,        // nothing was sent: the command's frame is over the limit
    Overdue,        // no reply within the reply timeout; the connection stays up
    Skipped,        // the server answered a later request, so this one is never answered
    ConnectionLost, // the connection ended before the reply came
};

QString requestFailureText(RequestFailure failure);

// A request's outcome: the reply, or why none came.
struct RequestOutcome {
    std::optional<QString> reply;
    RequestFailure failure = RequestFailure::NotConnected; // only without a reply

    bool answered() const { return reply.has_value(); }
};

// The panel's one connection to the TIRO server. Everything is called on the user-interface
// thread, and everything the link tells (events, replies, failures, status) reaches that thread
// through its event loop, in the order it happened on the wire, never inside a call. No call
// waits on the network.
class ServerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts connecting to host:port afresh, leaving any connection there is. connectFinished
    // tells the outcome once, within the connect timeout: Connected, or why not. After a failure
    // the link goes on trying.
    virtual void Connect(const QString& host, quint16 port) = 0;

    // The id that the server's TLS key must prove, for the Connect calls that follow; empty for
    // none. With one, the link speaks only TLS and only to that key: a server that does not
    // prove it gets no frame. Without one, a server that speaks TLS is trusted on first use:
    // its key is pinned for the attempts that follow the same Connect call, and told in the
    // status. A link without TLS ignores it.
    virtual void setPinnedId(const QString& keyId) { Q_UNUSED(keyId); }
    // Where the panel keeps its own TLS key, which it presents to every TLS server, so that a
    // server that serves only the panels it knows can know this one. Made there the first time
    // a server invites to TLS; a plain server never causes it. Empty: none. A link without TLS
    // ignores it.
    virtual void setClientKeyFile(const QString& path) { Q_UNUSED(path); }

    using ReplyHandler = std::function<void(const RequestOutcome&)>;
    // Sends one whole command text. Its outcome reaches onReply later, exactly once, unless
    // `context` is destroyed first; the call itself never calls onReply.
    virtual void request(const QString& text, QObject* context, ReplyHandler onReply) = 0;

    // As request, for a caller that wants the reply text alone: an empty text when no reply
    // comes.
    void SendCommand(const QString& text, QObject* context,
                     std::function<void(const QString&)> onReply);

    // Sends one command whose reply is dropped when it comes. Commands leave in the order of the
    // calls, between the requests of any load under way. False when nothing was sent: the link
    // is down, or the command is too long for a frame.
    virtual bool post(const QString& text) = 0;

    // How many more requests the server takes now without its queue growing, as the link has
    // measured it on this connection; a run of requests sends no more than this. A link that does
    // not measure sets no bound.
    virtual qsizetype requestRoom() const { return std::numeric_limits<qsizetype>::max(); }

    // What the user-interface thread has been told, never more: a connection the I/O thread has
    // just made or lost counts once its statusChanged has been delivered.
    virtual bool isConnected() const = 0;
    virtual LinkStatus status() const = 0;

Q_SIGNALS:
    void ServerEvent(const QString& source, const QString& text);
    // The outcome of the last Connect call; see Connect.
    void connectFinished(ConnectResult result);
    // A new connection is up after the link was down, or after a Connect that failed: the
    // server may have forgotten the session. Not for the connection that connectFinished
    // reports.
    void connectionRestored();
    // Every change of status().
    void statusChanged(const LinkStatus& status);
};
