// SPDX-License-Identifier: MIT
#include "in_flight.h"

#include <algorithm>

void InFlight::add(qint64 id, QDeadlineTimer deadline, Wanted wanted)
{
    // Callers must add in rising id order; answer() searches on that.
    m_requests.push_back({id, deadline, wanted});
}

std::optional<InFlight::Wanted> InFlight::answer(qint64 id)
{
    // Ids count up, so the requests are sorted by id.
    const auto at =
        std::lower_bound(m_requests.begin(), m_requests.end(), id,
                         [](const Request& request, qint64 value) { return request.id < value; });
    // lower_bound gives the first id not below the one sought, which may be a later request.
    if (at == m_requests.end() || at->id != id)
        return std::nullopt;
    const Wanted wanted = at->wanted;
    // With 4, 5 and 6 in flight, an answer to 5 leaves only 6.
    m_requests.erase(m_requests.begin(), at + 1);
    return wanted;
}

QDeadlineTimer InFlight::nextDeadline() const
{
    return m_requests.empty() ? QDeadlineTimer(QDeadlineTimer::Forever)
                              : m_requests.front().deadline;
}

std::optional<InFlight::Request> InFlight::takeOverdue()
{
    // Takes one request per call; call again until it returns nothing.
    if (m_requests.empty() || !m_requests.front().deadline.hasExpired())
        return std::nullopt;
    Request oldest = m_requests.front();
    m_requests.pop_front();
    return oldest;
}
