// SPDX-License-Identifier: MIT
#include "in_flight.h"

#include <algorithm>

void InFlight::add(qint64 id, Wanted wanted, Clock::time_point now)
{
    m_requests.push_back({id, wanted, now, m_replies});
    if (m_requests.size() == 1)
        oldestChanged();
}

std::optional<InFlight::Answered> InFlight::answer(qint64 id, Clock::time_point now)
{
    // Ids count up, so the requests are sorted by id.
    const auto at =
        std::lower_bound(m_requests.begin(), m_requests.end(), id,
                         [](const Request& request, qint64 value) { return request.id < value; });
    if (at == m_requests.end() || at->id != id)
        return std::nullopt;
    ++m_replies;
    const Answered answered{at->wanted, std::max(std::chrono::nanoseconds(0), now - at->sentAt),
                            m_replies - at->repliesBefore,
                            qsizetype(std::distance(at, m_requests.end()))};
    m_requests.erase(m_requests.begin(), at + 1);
    oldestChanged();
    return answered;
}

QDeadlineTimer InFlight::nextDeadline() const
{
    return m_requests.empty() ? QDeadlineTimer(QDeadlineTimer::Forever) : m_oldestDeadline;
}

std::optional<InFlight::Request> InFlight::takeOverdue()
{
    if (m_requests.empty() || !m_oldestDeadline.hasExpired())
        return std::nullopt;
    Request oldest = m_requests.front();
    m_requests.pop_front();
    oldestChanged();
    return oldest;
}

void InFlight::oldestChanged()
{
    m_oldestDeadline = m_requests.empty() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                          : QDeadlineTimer(m_replyTimeout);
}
