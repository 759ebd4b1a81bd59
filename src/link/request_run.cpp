// SPDX-License-Identifier: MIT
#include "request_run.h"

#include <QTimer>

namespace {

// A command frame's bytes beyond its text: the id, the member names and the line feed.
constexpr qsizetype kFrameOverhead = 32;

qsizetype frameBytes(const QString& text)
{
    return text.toUtf8().size() + kFrameOverhead;
}

} // namespace

RequestRun::RequestRun(ServerLink& link, qsizetype count, TextAt textAt, OnReply onReply,
                       QObject* parent)
    : RequestRun(link, count, std::move(textAt), std::move(onReply), Limits{}, parent)
{
}

RequestRun::RequestRun(ServerLink& link, qsizetype count, TextAt textAt, OnReply onReply,
                       Limits limits, QObject* parent)
    : QObject(parent), m_link(link), m_count(std::max<qsizetype>(0, count)),
      m_textAt(std::move(textAt)), m_onReply(std::move(onReply)), m_limits(limits)
{
}

void RequestRun::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    if (m_count == 0) {
        // Never inside the call, as for a run that sends.
        QTimer::singleShot(0, this, [this] {
            if (m_running)
                finish(End::Complete);
        });
        return;
    }
    sendMore();
}

void RequestRun::stop()
{
    if (m_running)
        finish(End::Stopped);
}

void RequestRun::sendMore()
{
    while (m_running && m_sent < m_count) {
        const bool first = m_inFlightBytes.empty();
        const QString text = m_textAt(m_sent);
        const qsizetype bytes = frameBytes(text);
        // The first request of a run always goes, so that a run moves on whatever else waits.
        if (!first &&
            (qsizetype(m_inFlightBytes.size()) >= m_limits.inFlight ||
             m_bytesInFlight + bytes > m_limits.inFlightBytes || m_link.requestRoom() <= 0))
            return;
        const qsizetype index = m_sent++;
        m_inFlightBytes.push_back(bytes);
        m_bytesInFlight += bytes;
        m_link.request(text, this,
                       [this, index](const RequestOutcome& outcome) { onOutcome(index, outcome); });
    }
}

void RequestRun::onOutcome(qsizetype index, const RequestOutcome& outcome)
{
    if (!m_running)
        return; // a late reply of a run that ended changes nothing
    // The link hands outcomes on in the order of the requests, so this is the oldest one.
    Q_ASSERT(index == m_answered);
    m_bytesInFlight -= m_inFlightBytes.front();
    m_inFlightBytes.pop_front();
    if (!outcome.answered()) {
        m_failure = outcome.failure;
        finish(End::CutShort);
        return;
    }
    ++m_answered;
    m_onReply(index, *outcome.reply);
    if (!m_running)
        return; // onReply stopped the run
    if (m_answered == m_count) {
        finish(End::Complete);
        return;
    }
    sendMore();
}

void RequestRun::finish(End end)
{
    m_running = false;
    m_inFlightBytes.clear();
    m_bytesInFlight = 0;
    Q_EMIT finished(end, m_answered);
}
