// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <chrono>
#include <memory>

// The connection to the TIRO server over TCP, in the line-per-frame JSON wire format.
//
// One I/O thread connects, greets, reads while no call is under way, and closes and reconnects
// with a growing delay. A call (request, pipeline) writes its frames and reads its own replies
// in the calling thread, each reply under its own deadline; post writes and returns at once.
// Events and status changes are queued in the order they happened and delivered on the
// user-interface thread after the running handler has returned. tcp_link_state.h has the
// phases of the connection and who owns the socket in each.
class TcpLink : public ServerLink {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds reply{5000};
        std::chrono::milliseconds connect{3000}; // the connection and its greeting
        std::chrono::milliseconds reconnectFirst{500};
        std::chrono::milliseconds reconnectMax{10000};
    };
    struct Limits {
        // Requests sent before the first of them is answered. As measured, 128 is as fast as any
        // bound on loopback and within reach of 512 on a 2 ms link, while a slow server holds a
        // quarter as much.
        qsizetype inFlight = 128;
        // Their frames' bytes; a single request is sent whatever its size.
        qsizetype inFlightBytes = 256 * 1024;
        // Events received and not yet delivered, in the memory their texts hold. Past it the link
        // stops reading, even while a reply is awaited, and TCP holds the server back.
        qsizetype undeliveredBytes = 64 * 1024 * 1024;
    };

    explicit TcpLink(QObject* parent = nullptr);
    explicit TcpLink(Timeouts timeouts, QObject* parent = nullptr);
    TcpLink(Timeouts timeouts, Limits limits, QObject* parent = nullptr);
    ~TcpLink() override;

    int Connect(const QString& host, qint16 port) override;
    QString SendCommand(const QString& text) override;
    std::optional<QString> request(const QString& text) override;
    bool post(const QString& text) override;
    // textAt and onReply run with no lock of the link held; either may call the link.
    qsizetype pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply) override;
    bool isConnected() const override;
    LinkStatus status() const override;

    // The memory held by events not yet delivered, now and at most so far.
    qsizetype undeliveredBytes() const;
    qsizetype peakUndeliveredBytes() const;

private:
    struct State;
    std::unique_ptr<State> d;
};
