// SPDX-License-Identifier: MIT
#pragma once

#include "fault_plan.h"
#include "listeners.h"
#include "wire_format.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>

class CommandRouter;
class Console;
class PairingDesk;
class QTcpServer;
class QTcpSocket;
class ServiceLine;
class SimClient;

// The TIRO server's TCP side: greets each panel, answers each command with one reply in order,
// and writes every push to all panels, after the reply to the command that caused it.
class SimServer : public QObject {
    Q_OBJECT
public:
    // Each frame received is handled `latency` after it arrived, as across a network. With a
    // `service` time, the commands of all panels are handled one after another, each taking that
    // long, and its reply and pushes leave when it ends; without one, each at once.
    SimServer(CommandRouter& router, const FaultPlan& faults, std::chrono::nanoseconds latency,
              std::chrono::nanoseconds service, Console& console, QObject* parent = nullptr);

    // Listens on every address of the plan at one port; port 0 picks a free one. False when a
    // required address cannot be had; the reason went to the console.
    bool listen(const ListenPlan& plan, quint16 port, const MakeListener& make = {});
    quint16 port() const { return m_port; }
    // "127.0.0.1:12112", "[::1]:12112": where panels can reach it.
    QStringList endpoints() const;
    QList<QHostAddress> addresses() const;
    int clientCount() const { return int(m_clients.size()); }
    // Serves only the panels that `desk` knows by their keys, and pairs others by its code.
    // Needs listeners that ask for a client certificate (TlsListener). Before listen().
    void requirePairing(PairingDesk& desk) { m_desk = &desk; }

private:
    void accept(QTcpServer* listener);
    // With pairing required, a TLS client is started once its handshake has shown its key.
    void startWhenKnown(SimClient* client, QTcpSocket* socket);
    void pair(SimClient* client, const QString& code);
    void execute(SimClient* client, const wire::Command& command);
    void handle(SimClient* client, const wire::Command& command);
    void broadcast(const wire::Event& event);
    void forget(SimClient* client);

    CommandRouter& m_router;
    const FaultPlan m_faults;
    const std::chrono::nanoseconds m_latency;
    Console& m_console;
    ServiceLine* m_serviceLine = nullptr; // none without a service time
    PairingDesk* m_desk = nullptr;        // none: every panel is served
    QList<QTcpServer*> m_listeners;
    QList<SimClient*> m_clients;
    quint16 m_port = 0;
    int m_lastNumber = 0;
};
