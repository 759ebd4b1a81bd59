// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class QObject;
class QTcpServer;
class QTcpSocket;

// The connection a command came on, for a script to answer on. Used on the peer's thread only.
class PeerConnection {
public:
    explicit PeerConnection(QTcpSocket& socket) : m_socket(socket) {}
    void reply(qint64 id, const QString& text);
    void event(const QString& source, const QString& text);
    void raw(const QByteArray& bytes);
    // Closes at once: commands not yet read make the kernel reset the connection, which may
    // throw away replies written but not yet received.
    void close();
    // Ends the stream after what was written, as a server that closes in good order does; the
    // connection closes once the other side closes it too.
    void endStream();
    // Runs `work` on this connection after `delay`, unless the connection is gone by then.
    void later(std::chrono::milliseconds delay, std::function<void(PeerConnection&)> work);

private:
    QTcpSocket& m_socket;
};

// A stand-in for the TIRO server on 127.0.0.1, in a thread of its own, because the link's calls
// block the test's thread until the peer has answered.
class ScriptedPeer {
public:
    using Script = std::function<void(ScriptedPeer&, PeerConnection&, const wire::Command&)>;

    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // What every new connection gets first; empty for a peer that never greets.
    void setGreeting(const QByteArray& bytes);
    void setCloseOnAccept(bool close);
    // Runs on the peer's thread for every command; without one, each command's text is echoed.
    void setScript(Script script);

    bool listen(quint16 port = 0);
    // Closes the listening socket and every connection.
    void stopListening();
    quint16 port() const;
    // Bytes as they are, to the newest connection.
    void send(const QByteArray& bytes);
    // As a server stopped by a signal: the peer's thread reads, writes and accepts nothing
    // until resume(), and TCP fills up. Nothing else may run on the peer meanwhile.
    void pause();
    void resume();

    // Every command received, in order; a line that is no command frame as "<invalid>".
    QStringList commands() const;
    int connections() const;

private:
    void runOnPeer(const std::function<void()>& work);
    void accept();
    void receive(QTcpSocket& socket, wire::LineReader& reader);

    QThread m_thread;
    QObject* m_context = nullptr; // lives in m_thread, parent of everything the peer owns
    QTcpServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;

    std::mutex m_pauseMutex;
    std::condition_variable m_resumed;
    bool m_paused = false;

    mutable std::mutex m_mutex;
    QByteArray m_greeting;
    bool m_closeOnAccept = false;
    Script m_script;
    QStringList m_commands;
    int m_connections = 0;
    quint16 m_port = 0;
};
