// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;
class QTcpServer;

// Where the simulator serves. Without a choice: 127.0.0.1 and, where the machine has it, ::1,
// since the simulator obeys anyone who reaches it. Chosen addresses are served all or not at
// all.
struct ListenPlan {
    QList<QHostAddress> required;
    QList<QHostAddress> optional; // skipped, with a note, where the machine lacks them

    static ListenPlan forAddresses(const QList<QHostAddress>& chosen);
};

struct Listening {
    QList<QTcpServer*> listeners; // empty when a required address could not be had
    QString error;                // why, naming the address
    QStringList skipped;          // optional addresses not served, and why
};

// One listener per address of the plan, all on one port: `port`, or when it is 0, the free one
// that the first address got. `make` gives each listener (a plain QTcpServer without it).
using MakeListener = std::function<QTcpServer*(QObject* parent)>;
Listening listenOn(const ListenPlan& plan, quint16 port, QObject* parent,
                   const MakeListener& make = {});

// "127.0.0.1:12112", "[::1]:12112".
QString endpointText(const QHostAddress& address, quint16 port);
