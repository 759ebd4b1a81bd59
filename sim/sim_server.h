// SPDX-License-Identifier: MIT
#pragma once

#include "fault_plan.h"
#include "wire_format.h"

#include <QList>
#include <QObject>
#include <QStringList>

class CommandRouter;
class Console;
class QTcpServer;
class SimClient;

// The TIRO server's TCP side: greets each panel, answers each command with one reply in order,
// and writes every push to all panels, after the reply to the command that caused it.
class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(CommandRouter& router, const FaultPlan& faults, const Console& console,
              QObject* parent = nullptr);

    // Listens on 127.0.0.1 and, where the machine has it, on ::1 at the same port; never on any
    // other address, since the simulator obeys anyone who reaches it. Port 0 picks a free one.
    // False when 127.0.0.1 cannot be had; the reason went to the console.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }
    // "127.0.0.1:12112", "[::1]:12112": where panels can reach it.
    QStringList endpoints() const;
    int clientCount() const { return int(m_clients.size()); }

private:
    void accept(QTcpServer* listener);
    void execute(SimClient* client, const wire::Command& command);
    void broadcast(const wire::Event& event);
    void forget(SimClient* client);

    CommandRouter& m_router;
    const FaultPlan m_faults;
    const Console& m_console;
    QList<QTcpServer*> m_listeners;
    QList<SimClient*> m_clients;
    quint16 m_port = 0;
    int m_lastNumber = 0;
};
