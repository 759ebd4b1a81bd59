// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// The outcome of ServerLink::Connect. Only Connected (0) means connected.
enum class ConnectResult : int {
    Connected = 0,
    Refused = 1,
    HostNotFound = 2,
    TimedOut = 3,     // no connection, or no greeting, in time
    NotTiroServer = 4, // the first frame is no greeting of protocol 1
    SocketError = 5,
};

QString connectResultText(int result);

// The panel's one connection to the TIRO server. Everything is called on the user-interface
// thread; ServerEvent is emitted there too, never from inside a SendCommand call.
class ServerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // 0 when connected, one of ConnectResult's other values when not.
    virtual int Connect(const QString& host, qint16 port) = 0;

    // Sends one whole command text and waits for its reply. An empty text when no reply comes.
    virtual QString SendCommand(const QString& text) = 0;

Q_SIGNALS:
    void ServerEvent(const QString& source, const QString& text);
};
