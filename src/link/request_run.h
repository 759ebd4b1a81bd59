// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

// A run of requests textAt(0) .. textAt(count - 1), sent in this order with several in flight at
// once, whose replies are handed on in the same order. It is work that proceeds as replies
// arrive: start() returns at once, and finished() tells how the run ended.
//
// The run is what a load is made of. Stopping it, or destroying it, sends nothing more and lets
// none of its late replies through; every slot it held in flight is its own, so a run that ended
// for any reason leaves nothing behind that slows the next one.
class RequestRun : public QObject {
    Q_OBJECT
public:
    // Within these, the run keeps no more in flight than the link has room for
    // (ServerLink::requestRoom), which is what the server takes without its queue growing.
    struct Limits {
        // Requests sent before the first of them is answered. As measured, 2048 keeps a
        // 32767-item load at a 2 ms round trip within 5 % of its time on loopback (95 ms
        // against 91), where 1024 took 1.9 times as long (162 against 85).
        qsizetype inFlight = 2048;
        // Their frames' bytes; a single request is sent whatever its size.
        qsizetype inFlightBytes = 256 * 1024;
    };
    enum class End {
        Complete, // every request was answered
        CutShort, // a request failed: its failure() tells why; the replies before it were handed on
        Stopped,  // stop() was called
    };
    using TextAt = std::function<QString(qsizetype index)>;
    using OnReply = std::function<void(qsizetype index, const QString& reply)>;

    RequestRun(ServerLink& link, qsizetype count, TextAt textAt, OnReply onReply,
               QObject* parent = nullptr);
    RequestRun(ServerLink& link, qsizetype count, TextAt textAt, OnReply onReply, Limits limits,
               QObject* parent = nullptr);

    // Sends the first requests; a run starts once. A run of no request finishes Complete, later,
    // like any other.
    void start();
    // Sends nothing more and hands on no further reply; finished(Stopped) follows at once. For
    // onReply too, which may stop its own run.
    void stop();

    qsizetype count() const { return m_count; }
    // Replies handed on so far.
    qsizetype answered() const { return m_answered; }
    bool running() const { return m_running; }
    // Why the run was cut short.
    RequestFailure failure() const { return m_failure; }

Q_SIGNALS:
    // Emitted once. Nothing of the run is used after it; the run may be deleted from its handler
    // (deleteLater).
    void finished(RequestRun::End end, qsizetype answered);

private:
    void sendMore();
    void onOutcome(qsizetype index, const RequestOutcome& outcome);
    void finish(End end);

    ServerLink& m_link;
    const qsizetype m_count;
    const TextAt m_textAt;
    const OnReply m_onReply;
    const Limits m_limits;
    qsizetype m_sent = 0;
    qsizetype m_answered = 0;
    std::deque<qsizetype> m_inFlightBytes; // of each request sent and not yet answered, in order
    qsizetype m_bytesInFlight = 0;
    bool m_started = false;
    bool m_running = false;
    RequestFailure m_failure = RequestFailure::NotConnected;
};
