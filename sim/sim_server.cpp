// SPDX-License-Identifier: MIT
#include "sim_server.h"

#include "command_router.h"
#include "console.h"
#include "sim_client.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kMaxClients = 256;

QString endpoint(const QTcpServer* listener)
{
    const QHostAddress address = listener->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(listener->serverPort());
}

} // namespace

SimServer::SimServer(CommandRouter& router, const FaultPlan& faults, const Console& console,
                     QObject* parent)
    : QObject(parent), m_router(router), m_faults(faults), m_console(console)
{
    connect(&m_router, &CommandRouter::pushedUnprompted, this, &SimServer::broadcast);
}

bool SimServer::listen(quint16 port)
{
    auto* ipv4 = new QTcpServer(this);
    if (!ipv4->listen(QHostAddress::LocalHost, port)) {
        m_console.problem(QStringLiteral("tiro-sim: cannot listen on 127.0.0.1:%1: %2")
                              .arg(QString::number(port), ipv4->errorString()));
        delete ipv4;
        return false;
    }
    m_port = ipv4->serverPort();
    m_listeners.append(ipv4);

    auto* ipv6 = new QTcpServer(this);
    if (ipv6->listen(QHostAddress::LocalHostIPv6, m_port)) {
        m_listeners.append(ipv6);
    } else {
        m_console.problem(QStringLiteral("tiro-sim: not listening on [::1]:%1: %2")
                              .arg(QString::number(m_port), ipv6->errorString()));
        delete ipv6;
    }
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
        auto* client = new SimClient(socket, ++m_lastNumber, m_faults, m_console, this);
        m_clients.append(client);
        connect(client, &SimClient::commandReceived, this, &SimServer::execute);
        connect(client, &SimClient::finished, this, &SimServer::forget);
        m_console.traffic(
            QStringLiteral("client %1 connected from %2")
                .arg(QString::number(client->number()), socket->peerAddress().toString()));
        client->start();
    }
}

void SimServer::execute(SimClient* client, const wire::Command& command)
{
    m_console.command(client->number(), command.command);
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
    for (SimClient* client : clients)
        client->sendEvent(frame);
}

void SimServer::forget(SimClient* client)
{
    if (m_clients.removeOne(client)) {
        m_console.traffic(QStringLiteral("client %1 gone").arg(client->number()));
        client->deleteLater();
    }
}
