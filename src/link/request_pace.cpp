// SPDX-License-Identifier: MIT
#include "request_pace.h"

#include <algorithm>

RequestPace::RequestPace(Tuning tuning) : m_tuning(tuning), m_window(double(tuning.first)) {}

void RequestPace::answered(std::chrono::nanoseconds roundTrip, qint64 repliesMeanwhile,
                           qsizetype inFlight)
{
    using Seconds = std::chrono::duration<double>;
    // A reply read at once can stamp no time at all; the clock counts at least a nanosecond.
    roundTrip = std::max(roundTrip, std::chrono::nanoseconds(1));
    if (m_lowest.count() == 0 || roundTrip < m_lowest)
        m_lowest = roundTrip;
    const std::chrono::nanoseconds queued = roundTrip - m_lowest;
    if (queued > m_tuning.target) {
        const double perSecond =
            double(std::max<qint64>(1, repliesMeanwhile)) / Seconds(roundTrip).count();
        const double fits = perSecond * Seconds(m_lowest + m_tuning.target).count();
        m_window =
            std::clamp(std::min(fits, m_window), double(m_tuning.least), double(m_tuning.most));
        return;
    }
    // A window that the requests do not fill says nothing of what the server could take.
    if (2 * inFlight < qsizetype(m_window))
        return;
    // One more with each reply while the queue is under half the target, doubling the window
    // each round trip, then less and less as it nears the target. The panel's own threads
    // waiting for a processor show as a queue of a few milliseconds too, which must not stop
    // the growth on a fast server.
    const double growth = std::clamp(2.0 * double((m_tuning.target - queued).count()) /
                                         double(m_tuning.target.count()),
                                     0.0, 1.0);
    m_window = std::min(m_window + growth, double(m_tuning.most));
}

void RequestPace::overdue()
{
    m_window = std::min(m_window, double(m_tuning.first));
}
