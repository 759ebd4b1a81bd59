// SPDX-License-Identifier: MIT
#include "fake_link.h"

#include <QMetaObject>

void FakeLink::Connect(const QString& host, quint16 port)
{
    ++connectCalls;
    connectedHost = host;
    connectedPort = port;
    sent.append(QStringLiteral("<connect>"));
    if (!connectAnswers)
        return;
    const ConnectResult result = connectResult;
    enqueue([this, result] {
        connected = result == ConnectResult::Connected;
        currentStatus =
            connected ? LinkStatus{LinkStatus::State::Connected, {}, {}}
                      : LinkStatus{LinkStatus::State::Connecting, connectResultText(result), {}};
        Q_EMIT statusChanged(currentStatus);
        Q_EMIT connectFinished(result);
    });
}

void FakeLink::request(const QString& text, QObject* context, ReplyHandler onReply)
{
    // Qt clears the pointer when the context dies, so an outcome still queued then is dropped; a
    // null context hears nothing either.
    QPointer<QObject> guard(context);
    if (!connected) {
        answer([this, guard, onReply] {
            deliverOutcome(guard, onReply, {std::nullopt, RequestFailure::NotConnected});
        });
        return;
    }
    record(text);
    RequestOutcome outcome;
    if (failFor && failFor(text)) {
        outcome.failure = failWith;
        if (failWith == RequestFailure::ConnectionLost)
            connected = false;
    } else if (const auto it = replies.constFind(text); it != replies.constEnd()) {
        outcome.reply = *it;
    } else {
        outcome.reply = replyFor ? replyFor(text) : QString();
    }
    answer([this, guard, onReply, outcome] { deliverOutcome(guard, onReply, outcome); });
}

void FakeLink::answer(std::function<void()> delivery)
{
    // Outcomes come in the order of the requests, held ones included.
    if (m_holding)
        m_held.push_back(std::move(delivery));
    else
        enqueue(std::move(delivery));
}

bool FakeLink::post(const QString& text)
{
    if (!connected)
        return false;
    // Its reply is dropped: nothing is delivered.
    record(text);
    if (failFor && failFor(text) && failWith == RequestFailure::ConnectionLost)
        connected = false;
    return true;
}

void FakeLink::record(const QString& text)
{
    sent.append(text);
    // The first text after a delivery opens a new count: two requests sent from one reply handler
    // add a single entry of 2.
    if (m_newRound)
        rounds.append(0);
    m_newRound = false;
    ++rounds.back();
}

void FakeLink::push(const QString& source, const QString& text)
{
    if (m_queue.empty()) {
        Q_EMIT ServerEvent(source, text);
        return;
    }
    enqueue([this, source, text] { Q_EMIT ServerEvent(source, text); });
}

void FakeLink::restore()
{
    enqueue([this] {
        connected = true;
        currentStatus = LinkStatus{LinkStatus::State::Connected, {}, {}};
        Q_EMIT statusChanged(currentStatus);
        Q_EMIT connectionRestored();
    });
}

void FakeLink::setStatus(const LinkStatus& status)
{
    currentStatus = status;
    connected = status.state == LinkStatus::State::Connected;
    Q_EMIT statusChanged(status);
}

void FakeLink::releaseReplies()
{
    m_holding = false;
    while (!m_held.empty()) {
        enqueue(std::move(m_held.front()));
        m_held.pop_front();
    }
}

void FakeLink::enqueue(std::function<void()> delivery)
{
    m_queue.push_back(std::move(delivery));
    // Without a pace each item posts its own deliverNext call; with one, a repeating timer serves
    // the whole queue.
    if (pace <= std::chrono::milliseconds(0)) {
        QMetaObject::invokeMethod(this, &FakeLink::deliverNext, Qt::QueuedConnection);
        return;
    }
    if (!m_pacer.isActive()) {
        // The timer starts again after each idle spell, and a second connection would deliver
        // twice a tick.
        connect(&m_pacer, &QTimer::timeout, this, &FakeLink::deliverNext, Qt::UniqueConnection);
        m_pacer.start(pace);
    }
}

void FakeLink::deliverNext()
{
    if (m_queue.empty()) {
        m_pacer.stop();
        return;
    }
    // Taken off the queue before it runs, because a handler may send again and so change the
    // queue.
    const std::function<void()> delivery = std::move(m_queue.front());
    m_queue.pop_front();
    m_newRound = true;
    delivery();
}

void FakeLink::deliverOutcome(QPointer<QObject> context, const ReplyHandler& onReply,
                              const RequestOutcome& outcome)
{
    if (context && onReply)
        onReply(outcome);
}
