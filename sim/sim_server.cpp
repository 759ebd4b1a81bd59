// SPDX-License-Identifier: MIT
#include "sim_server.h"

#include "command_router.h"
#include "console.h"
#include "service_line.h"
#include "sim_client.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kMaxClients = 256;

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
        m_console.traffic(
            QStringLiteral("client %1 connected from %2")
                .arg(QString::number(client->number()), socket->peerAddress().toString()));
        client->start();
    }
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

QList<QHostAddress> SimServer::addresses() const
{
    QList<QHostAddress> out;
    for (const QTcpServer* listener : m_listeners)
        out.append(listener->serverAddress());
    return out;
}
