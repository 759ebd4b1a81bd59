// SPDX-License-Identifier: MIT
#pragma once

#include "fault_plan.h"
#include "wire_format.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Console;
class QTcpSocket;

// One panel's connection: reads its command frames and writes replies and pushes, misbehaving
// as the fault plan says.
class SimClient : public QObject {
    Q_OBJECT
public:
    // Takes the socket over.
    SimClient(QTcpSocket* socket, int number, const FaultPlan& faults, const Console& console,
              QObject* parent = nullptr);

    int number() const { return m_number; }
    // The greeting, then the flood if one is planned.
    void start();
    void sendReply(qint64 id, const QString& reply);
    // A whole event frame, encoded once for all clients.
    void sendEvent(const QByteArray& frame);

Q_SIGNALS:
    void commandReceived(SimClient* client, const wire::Command& command);
    // The connection is over; the client may be deleted.
    void finished(SimClient* client);

private:
    void readFrames();
    void write(const QByteArray& bytes);
    void enqueue(const QByteArray& bytes);
    void writeTrickleByte();
    void feedFlood();
    qint64 pendingBytes() const;
    void closeAfterWriting();
    void drop(const QString& reason);

    QTcpSocket* m_socket;
    const int m_number;
    const FaultPlan m_faults;
    const Console& m_console;
    wire::LineReader m_reader;
    int m_commands = 0;
    int m_replies = 0;
    int m_flooded = 0;
    bool m_silent = false;  // stalled: nothing more goes out
    bool m_closing = false; // nothing more is accepted for writing
    bool m_done = false;
    QByteArray m_trickle;
    qsizetype m_trickleAt = 0;
    QTimer m_trickleTimer;
};
