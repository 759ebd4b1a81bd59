// SPDX-License-Identifier: MIT
#include "sim_server.h"

#include "command_router.h"
#include "console.h"
#include "key_id.h"
#include "pairing_desk.h"
#include "service_line.h"
#include "sim_client.h"

#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Accepts panels on one or more listening sockets and carries their commands to one shared router.
// listen() ties each listener to accept(), which wraps a socket in a numbered SimClient whose
// signals lead to execute() and forget(). execute() answers the client that asked and then
// broadcasts the events the command caused; events the router raises unprompted reach broadcast()
// through the connection made in the constructor. m_clients ties these together: accept() adds to
// it, broadcast() walks it and forget() removes from it.
constexpr int kMaxClients = 256;

QString presentedKeyId(const QSslSocket& socket)
{
    const QSslKey key = socket.peerCertificate().publicKey();
    const QByteArray der = key.isNull() ? QByteArray() : key.toDer();
    return der.isEmpty() ? QString() : key_id::fromPublicKey(der);
}

QString endpoint(const QTcpServer* listener)
{
    return endpointText(listener->serverAddress(), listener->serverPort());
}

} // namespace

SimServer::SimServer(CommandRouter& router, const FaultPlan& faults,
                     std::chrono::nanoseconds latency, std::chrono::nanoseconds service,
                     Console& console, QObject* parent)
    : QObject(parent), m_router(router), m_faults(faults), m_latency(latency), m_console(console)
{
    if (service > std::chrono::nanoseconds::zero())
        m_serviceLine = new ServiceLine(service, this);
    connect(&m_router, &CommandRouter::pushedUnprompted, this, &SimServer::broadcast);
}

bool SimServer::listen(const ListenPlan& plan, quint16 port, const MakeListener& make)
{
    Listening listening = listenOn(plan, port, this, make);
    for (const QString& skipped : std::as_const(listening.skipped))
        m_console.problem(QStringLiteral("tiro-sim: not listening on ") + skipped);
    if (listening.listeners.isEmpty()) {
        m_console.problem(QStringLiteral("tiro-sim: cannot listen on ") + listening.error);
        return false;
    }
    m_listeners = listening.listeners;
    m_port = m_listeners.first()->serverPort();
    for (QTcpServer* listener : std::as_const(m_listeners))
        connect(listener, &QTcpServer::newConnection, this, [this, listener] { accept(listener); });
    return true;
}

QStringList SimServer::endpoints() const
{
    QStringList list;
    for (const QTcpServer* listener : m_listeners)
        list.append(endpoint(listener));
    return list;
}

void SimServer::accept(QTcpServer* listener)
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        if (m_clients.size() >= kMaxClients) {
            m_console.problem(QStringLiteral("tiro-sim: %1 clients already; connection refused")
                                  .arg(kMaxClients));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* client = new SimClient(socket, ++m_lastNumber, m_faults, m_latency, m_console, this);
        m_clients.append(client);
        connect(client, &SimClient::commandReceived, this, &SimServer::execute);
        connect(client, &SimClient::finished, this, &SimServer::forget);
        connect(client, &SimClient::pairingOffered, this, &SimServer::pair);
        m_console.traffic(
            QStringLiteral("client %1 connected from %2")
                .arg(QString::number(client->number()), socket->peerAddress().toString()));
        if (m_desk)
            startWhenKnown(client, socket);
        else
            client->start();
    }
}

void SimServer::startWhenKnown(SimClient* client, QTcpSocket* socket)
{
    auto* tls = qobject_cast<QSslSocket*>(socket);
    if (!tls) {
        client->setUnpaired({});
        client->start();
        return;
    }
    const auto known = [this, client, tls] {
        const QString id = presentedKeyId(*tls);
        if (!m_desk->knows(id)) {
            client->setUnpaired(id);
            m_console.traffic(QStringLiteral("client %1 is not paired (%2)")
                                  .arg(QString::number(client->number()),
                                       id.isEmpty() ? QStringLiteral("it presented no key") : id));
        }
        client->start();
    };
    if (tls->isEncrypted())
        known();
    else
        connect(tls, &QSslSocket::encrypted, client, known);
}

void SimServer::pair(SimClient* client, const QString& code)
{
    if (client->paired())
        return;
    if (!m_desk->offer(client->keyId(), code)) {
        m_console.traffic(
            QStringLiteral("client %1: a pairing code refused").arg(client->number()));
        client->pairingRefused();
        return;
    }
    m_console.traffic(QStringLiteral("client %1 paired: %2")
                          .arg(QString::number(client->number()), client->keyId()));
    if (!m_desk->saveError().isEmpty())
        m_console.problem(QStringLiteral("tiro-sim: ") + m_desk->saveError());
    client->pairingDone();
}

void SimServer::execute(SimClient* client, const wire::Command& command)
{
    if (!m_serviceLine) {
        m_console.command(client->number(), command.command);
        handle(client, command);
        return;
    }
    // The line is printed when the handling starts, and written out at once rather than with the
    // reply: the log then says when the server took the command up, which is how long it waited
    // behind the others (a benchmark reads it so), and the reply comes a service time later.
    m_serviceLine->push({client,
                         [this, number = client->number(), text = command.command] {
                             m_console.command(number, text);
                             m_console.flush();
                         },
                         [this, client, command] { handle(client, command); }});
}

void SimServer::handle(SimClient* client, const wire::Command& command)
{
    const CommandRouter::Outcome outcome = m_router.handle(command.command);
    client->sendReply(command.id, outcome.reply);
    for (const wire::Event& event : outcome.pushes)
        broadcast(event);
}

void SimServer::broadcast(const wire::Event& event)
{
    const QByteArray frame = wire::encodeEvent(event.source, event.text);
    // A client may drop out while it is written to; walk a copy.
    const QList<SimClient*> clients = m_clients;
    for (SimClient* client : clients) {
        if (client->paired())
            client->sendEvent(frame);
    }
}

void SimServer::forget(SimClient* client)
{
    // Only the first call for a client finds it in the list, so it is logged and deleted once.
    // Deletion is deferred because the client may still be emitting the signal, and broadcast()
    // may still hold its pointer in the copy.
    if (m_clients.removeOne(client)) {
        m_console.traffic(QStringLiteral("client %1 gone").arg(client->number()));
        client->deleteLater();
    }
}

QList<QHostAddress> SimServer::addresses() const
{
    QList<QHostAddress> out;
    for (const QTcpServer* listener : m_listeners)
        out.append(listener->serverAddress());
    return out;
}
