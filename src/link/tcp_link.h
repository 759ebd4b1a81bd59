// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <chrono>
#include <memory>

// The connection to the TIRO server over TCP, in the line-per-frame JSON wire format.
// One I/O thread owns the socket; SendCommand waits for its reply, or for one overall deadline.
class TcpLink : public ServerLink {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds reply{5000};
        std::chrono::milliseconds connect{3000}; // the connection and its greeting
        std::chrono::milliseconds reconnectFirst{500};
        std::chrono::milliseconds reconnectMax{10000};
    };

    explicit TcpLink(QObject* parent = nullptr);
    explicit TcpLink(Timeouts timeouts, QObject* parent = nullptr);
    ~TcpLink() override;

    int Connect(const QString& host, qint16 port) override;
    QString SendCommand(const QString& text) override;
    std::optional<QString> request(const QString& text) override;
    bool post(const QString& text) override;
    qsizetype pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply) override;
    bool isConnected() const override;
    LinkStatus status() const override;

private:
    struct State;
    std::unique_ptr<State> d;
};
