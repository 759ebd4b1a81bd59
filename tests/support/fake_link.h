// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>

#include <deque>
#include <functional>

// Records every text handed to the link and answers from a script, so that window behaviour
// can be tested on the exact texts that would reach the server. Like the TCP link, it tells
// nothing inside a call: outcomes, connectFinished and the events that follow them reach the
// caller through the event loop, one a turn, in the order they happened.
class FakeLink : public ServerLink {
    Q_OBJECT
public:
    using ServerLink::ServerLink;

    void Connect(const QString& host, quint16 port) override;
    void request(const QString& text, QObject* context, ReplyHandler onReply) override;
    bool post(const QString& text) override;
    bool isConnected() const override { return connected; }
    LinkStatus status() const override { return currentStatus; }

    // Pushes one message as the server would: behind every outcome not yet delivered, at once
    // when there is none.
    void push(const QString& source, const QString& text);
    // The link comes up again after it was down, as the TCP link announces it.
    void restore();
    void setStatus(const LinkStatus& status);

    // Held replies wait, in order, until releaseReplies; events pushed meanwhile go first.
    void holdReplies() { m_holding = true; }
    void releaseReplies();
    // Nothing waits to be delivered, held or queued.
    bool idle() const { return m_queue.empty() && m_held.empty(); }

    // Each delivery waits this long after the one before, as a slow server's do; zero delivers
    // one at every turn of the event loop.
    std::chrono::milliseconds pace{0};

    ConnectResult connectResult = ConnectResult::Connected;
    // While false, Connect never tells its outcome, as with a peer that never greets.
    bool connectAnswers = true;
    QString connectedHost;
    quint16 connectedPort = 0;
    int connectCalls = 0;
    // While false, nothing is sent and every request fails with NotConnected, as on a link that
    // is down. It is what the window has been told.
    bool connected = true;
    LinkStatus currentStatus{LinkStatus::State::Connected, {}, {}};

    // Everything sent, in order, connects included as "<connect>".
    QStringList sent;
    // How many requests went out in each turn of the event loop between two deliveries: the
    // round trips a link with requests in flight would take.
    QList<qsizetype> rounds;
    // Fixed replies by whole command text; a command without one gets replyFor, then "".
    QHash<QString, QString> replies;
    std::function<QString(const QString&)> replyFor;
    // Fails the request whose text it returns true for, with failWith. A lost connection also
    // takes the link down from then on; an overdue request leaves it up.
    std::function<bool(const QString&)> failFor;
    RequestFailure failWith = RequestFailure::ConnectionLost;

private:
    void record(const QString& text);
    void answer(std::function<void()> delivery);
    void enqueue(std::function<void()> delivery);
    void deliverNext();
    void deliverOutcome(QPointer<QObject> context, const ReplyHandler& onReply,
                        const RequestOutcome& outcome);

    std::deque<std::function<void()>> m_queue;
    std::deque<std::function<void()>> m_held;
    bool m_holding = false;
    bool m_newRound = true;
    QTimer m_pacer;
};
