// SPDX-License-Identifier: MIT
#pragma once

#include "delay_line.h"
#include "fault_plan.h"
#include "pairing_wire.h"
#include "wire_format.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>

class Console;
class QTcpSocket;

// One panel's connection: reads its command frames and writes replies and pushes, misbehaving
// as the fault plan says.
//
// What goes out is gathered and written once per turn of the event loop, so that a batch of
// pipelined commands costs one write, not one per reply. With a latency, each frame received
// waits that long before it is handled; the fault plan counts frames as they are handled.
class SimClient : public QObject {
    Q_OBJECT
public:
    // Takes the socket over.
    SimClient(QTcpSocket* socket, int number, const FaultPlan& faults,
              std::chrono::nanoseconds latency, Console& console, QObject* parent = nullptr);

    int number() const { return m_number; }
    // A client of a server that serves only paired panels: `keyId` is the id of the key it
    // presented (empty for none), and until it is paired it is greeted with the word that it
    // must pair, gets no push, and has every command refused. Before start().
    void setUnpaired(const QString& keyId);
    bool paired() const { return m_paired; }
    QString keyId() const { return m_keyId; }
    // The server took its code: told so, then served as any other from its greeting on.
    void pairingDone();
    void pairingRefused();
    // The greeting (or, unpaired, the word that it must pair), then the flood if one is planned.
    void start();
    void sendReply(qint64 id, const QString& reply);
    // A whole event frame, encoded once for all clients.
    void sendEvent(const QByteArray& frame);

Q_SIGNALS:
    void commandReceived(SimClient* client, const wire::Command& command);
    // An unpaired client offers a pairing code.
    void pairingOffered(SimClient* client, const QString& code);
    // The connection is over; the client may be deleted.
    void finished(SimClient* client);

private:
    void readFrames();
    void takeFrames();
    void handleFrame(const DelayLine::Frame& frame);
    void handleUnpaired(const QByteArray& line);
    void write(const QByteArray& bytes);
    void writeGathered();
    void enqueue(const QByteArray& bytes);
    void writeTrickleByte();
    void feedFlood();
    qint64 pendingBytes() const;
    void closeAfterWriting();
    void endAfterWriting();
    void shutDownWhenWritten();
    void drop(const QString& reason);

    QTcpSocket* m_socket;
    bool m_tls = false; // the socket is a QSslSocket
    bool m_paired = true;
    QString m_keyId;
    const int m_number;
    const FaultPlan m_faults;
    Console& m_console;
    wire::LineReader m_reader;
    DelayLine* m_delay = nullptr; // none without a latency: frames are handled as they come
    int m_commands = 0;
    int m_replies = 0;
    int m_flooded = 0;
    bool m_silent = false;  // stalled: nothing more goes out
    bool m_closing = false; // nothing more is accepted for writing
    bool m_endWhenWritten = false;
    bool m_done = false;
    bool m_takeQueued = false;    // the next part of a long batch is posted
    bool m_overflowTaken = false; // the frame too long is queued or handled
    QByteArray m_gathered;        // written at the end of this turn of the event loop
    bool m_writeQueued = false;   // that write is posted
    QByteArray m_trickle;
    qsizetype m_trickleAt = 0;
    QTimer m_trickleTimer;
};
