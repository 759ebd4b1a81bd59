// SPDX-License-Identifier: MIT
#pragma once

#include "link_limits.h"
#include "server_link.h"

#include <chrono>
#include <memory>

// The connection to the TIRO server over TCP, in the line-per-frame JSON wire format.
//
// An I/O thread of its own owns the socket: it connects, greets, reads, writes, watches each
// reply's deadline, closes and reconnects with a growing delay (link_io.h has its phases). This
// side, on the user-interface thread, hands frames to it and delivers what it received, in the
// order it arrived, from the event loop: events, replies to their handlers, failures, status.
class TcpLink : public ServerLink {
    Q_OBJECT
public:
    using Timeouts = LinkTimeouts;
    using Limits = LinkLimits;

    explicit TcpLink(QObject* parent = nullptr);
    explicit TcpLink(Timeouts timeouts, QObject* parent = nullptr);
    TcpLink(Timeouts timeouts, Limits limits, QObject* parent = nullptr);
    ~TcpLink() override;

    void Connect(const QString& host, quint16 port) override;
    void setPinnedId(const QString& keyId) override;
    void setClientKeyFile(const QString& path) override;
    void request(const QString& text, QObject* context, ReplyHandler onReply) override;
    bool post(const QString& text) override;
    qsizetype requestRoom() const override;
    bool isConnected() const override;
    LinkStatus status() const override;

private:
    friend struct TcpLinkProbe;
    struct State;
    std::unique_ptr<State> d;
};
