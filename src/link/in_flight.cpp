// SPDX-License-Identifier: MIT
#include "in_flight.h"

#include <algorithm>

void InFlight::add(qint64 id, QDeadlineTimer deadline, Wanted wanted, qsizetype bytes)
{
    m_requests.push_back({id, deadline, wanted, bytes, std::nullopt});
    m_bytes += bytes;
}

// Replies come in order, so the one searched for is nearly always the first.
std::deque<InFlight::Request>::iterator InFlight::find(qint64 id)
{
    return std::find_if(m_requests.begin(), m_requests.end(),
                        [id](const Request& request) { return request.id == id; });
}

std::deque<InFlight::Request>::const_iterator InFlight::find(qint64 id) const
{
    return std::find_if(m_requests.begin(), m_requests.end(),
                        [id](const Request& request) { return request.id == id; });
}

void InFlight::erase(std::deque<Request>::iterator at)
{
    m_bytes -= at->bytes;
    m_requests.erase(at);
}

bool InFlight::answer(qint64 id, QString reply)
{
    const auto at = find(id);
    if (at == m_requests.end() || at->reply)
        return false;
    if (at->wanted == Wanted::No)
        erase(at);
    else
        at->reply = std::move(reply);
    return true;
}

InFlight::Outcome InFlight::outcome(qint64 id) const
{
    const auto at = find(id);
    if (at == m_requests.end())
        return Outcome::Gone;
    return at->reply ? Outcome::Answered : Outcome::Pending;
}

std::optional<QString> InFlight::take(qint64 id)
{
    const auto at = find(id);
    if (at == m_requests.end() || !at->reply)
        return std::nullopt;
    std::optional<QString> reply = std::move(at->reply);
    erase(at);
    return reply;
}

void InFlight::unwant(qint64 id)
{
    const auto at = find(id);
    if (at == m_requests.end())
        return;
    if (at->reply)
        erase(at);
    else
        at->wanted = Wanted::No;
}

const InFlight::Request* InFlight::oldestUnanswered() const
{
    const auto at = std::find_if(m_requests.begin(), m_requests.end(),
                                 [](const Request& request) { return !request.reply; });
    return at == m_requests.end() ? nullptr : &*at;
}

QDeadlineTimer InFlight::nextDeadline() const
{
    const Request* oldest = oldestUnanswered();
    return oldest ? oldest->deadline : QDeadlineTimer(QDeadlineTimer::Forever);
}

qint64 InFlight::overdue() const
{
    const Request* oldest = oldestUnanswered();
    return oldest && oldest->deadline.hasExpired() ? oldest->id : 0;
}

void InFlight::dropUnanswered()
{
    for (auto at = m_requests.begin(); at != m_requests.end();) {
        if (at->reply) {
            ++at;
        } else {
            m_bytes -= at->bytes;
            at = m_requests.erase(at);
        }
    }
}
