// SPDX-License-Identifier: MIT
#include "scripted_peer.h"

#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Runs a TCP server on a thread of its own that greets each connection, logs each line it gets and
// answers by a script or an echo. Sockets live on that thread, and other threads reach them
// through runOnPeer, which waits for the work to end; settings, the command log and the counters
// cross threads under m_mutex. accept ties each socket to receive, which cuts the bytes into lines
// and gives the script a PeerConnection to answer on.
void PeerConnection::reply(qint64 id, const QString& text)
{
    m_socket.write(wire::encodeReply(id, text));
}

void PeerConnection::event(const QString& source, const QString& text)
{
    m_socket.write(wire::encodeEvent(source, text));
}

void PeerConnection::raw(const QByteArray& bytes)
{
    m_socket.write(bytes);
}

void PeerConnection::close()
{
    m_socket.close();
}

void PeerConnection::endStream()
{
    // Written bytes may still sit in Qt's buffer, so they are flushed before the sending side is
    // shut; commands can still be read afterwards.
    m_socket.flush();
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

void PeerConnection::later(std::chrono::milliseconds delay,
                           std::function<void(PeerConnection&)> work)
{
    // The PeerConnection a script gets is a local of receive and is gone when the timer fires, so
    // the socket is captured and wrapped afresh. As the timer's context, it also cancels the work
    // when it is destroyed.
    QTcpSocket* socket = &m_socket;
    QTimer::singleShot(delay, socket, [socket, work = std::move(work)] {
        PeerConnection connection(*socket);
        work(connection);
    });
}

ScriptedPeer::ScriptedPeer() : m_greeting(wire::encodeHello())
{
    // Made without a parent, because Qt does not move an object that has one to another thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

ScriptedPeer::~ScriptedPeer()
{
    // Must come first: a paused peer thread handles no events, and the blocking call below would
    // never return.
    resume();
    runOnPeer([this] {
        delete m_server;
        m_server = nullptr;
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets))
            delete socket.data();
    });
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void ScriptedPeer::runOnPeer(const std::function<void()>& work)
{
    // A script already runs on the peer's thread, where a blocking queued call to itself would
    // deadlock.
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void ScriptedPeer::setGreeting(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    m_greeting = bytes;
}

void ScriptedPeer::setCloseOnAccept(bool close)
{
    std::lock_guard lock(m_mutex);
    m_closeOnAccept = close;
}

void ScriptedPeer::setScript(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

bool ScriptedPeer::listen(quint16 port)
{
    bool listening = false;
    runOnPeer([&] {
        if (!m_server) {
            m_server = new QTcpServer(m_context);
            QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] { accept(); });
        }
        listening = m_server->listen(QHostAddress::LocalHost, port);
        std::lock_guard lock(m_mutex);
        // stopListening leaves m_port as it is, so a test can still read the port and listen on it
        // again.
        m_port = m_server->serverPort();
    });
    return listening;
}

void ScriptedPeer::stopListening()
{
    runOnPeer([this] {
        if (m_server)
            m_server->close();
        for (const QPointer<QTcpSocket>& socket : std::as_const(m_sockets)) {
            if (socket)
                socket->close();
        }
    });
}

quint16 ScriptedPeer::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

void ScriptedPeer::send(const QByteArray& bytes)
{
    runOnPeer([&] {
        // Deleted sockets stay in the list as null pointers, so the search goes back from the
        // newest past those and past closed ones.
        for (qsizetype i = m_sockets.size() - 1; i >= 0; --i) {
            if (m_sockets[i] && m_sockets[i]->state() == QAbstractSocket::ConnectedState) {
                m_sockets[i]->write(bytes);
                return;
            }
        }
        qWarning("ScriptedPeer::send: no connection");
    });
}

void ScriptedPeer::pause()
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_paused = true;
    }
    // Queued without blocking, or the caller would itself hang until resume. If resume comes
    // before the wait begins, the predicate already holds and the thread goes straight on.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            std::unique_lock lock(m_pauseMutex);
            m_resumed.wait(lock, [this] { return !m_paused; });
        },
        Qt::QueuedConnection);
}

void ScriptedPeer::resume()
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_paused = false;
    }
    m_resumed.notify_all();
}

QStringList ScriptedPeer::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

int ScriptedPeer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void ScriptedPeer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(m_context);
        m_sockets.append(socket);
        QByteArray greeting;
        bool closeAtOnce = false;
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
            greeting = m_greeting;
            closeAtOnce = m_closeOnAccept;
        }
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (closeAtOnce) {
            socket->close();
            continue;
        }
        // Owned by the lambda, so each connection has its own reader that lasts from one readyRead
        // to the next.
        auto reader = std::make_shared<wire::LineReader>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket, reader] { receive(*socket, *reader); });
        socket->write(greeting);
    }
}

void ScriptedPeer::receive(QTcpSocket& socket, wire::LineReader& reader)
{
    reader.append(socket.readAll());
    while (const std::optional<QByteArray> line = reader.next()) {
        const std::optional<wire::Command> command = wire::decodeCommand(*line);
        Script script;
        {
            // The script is copied under the lock but called without it, so it may itself call
            // setScript or commands.
            std::lock_guard lock(m_mutex);
            m_commands.append(command ? command->command : QStringLiteral("<invalid>"));
            script = m_script;
        }
        if (!command)
            continue;
        PeerConnection connection(socket);
        if (script)
            script(*this, connection, *command);
        else
            connection.reply(command->id, command->command);
        // Once a script has closed the connection, the lines left in the reader are neither logged
        // nor answered.
        if (socket.state() != QAbstractSocket::ConnectedState)
            return;
    }
}
