// SPDX-License-Identifier: MIT
#include "service_line.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <utility>

namespace {

qint64 nowNs()
{
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

} // namespace

ServiceLine::ServiceLine(std::chrono::nanoseconds service, QObject* parent)
    : QObject(parent), m_serviceNs(service.count()), m_wake([this] { endDue(); })
{
}

void ServiceLine::push(Task task)
{
    const qint64 came = nowNs();
    m_waiting.enqueue({std::move(task), came});
    // Busy includes a handling whose end has passed while its wake-up is still to come: the
    // task then starts there, at its own arrival, behind the one that has just ended.
    if (!m_busy)
        startNext(came);
}

void ServiceLine::startNext(qint64 previousEndNs)
{
    while (!m_waiting.isEmpty()) {
        Waiting next = m_waiting.dequeue();
        if (!next.task.owner)
            continue;
        m_busy = true;
        m_current = std::move(next.task);
        m_currentEndNs = std::max(previousEndNs, next.cameNs) + m_serviceNs;
        m_current.started();
        m_wake.wakeAt(m_currentEndNs);
        return;
    }
    m_busy = false;
}

void ServiceLine::endDue()
{
    // A stall of the event loop can leave many due at once; they end in parts, with a turn of
    // the loop between, so that nothing else waits for all of them.
    constexpr int kMostPerWake = 512;
    const qint64 now = nowNs();
    for (int ended = 0; m_busy && m_currentEndNs <= now && ended < kMostPerWake; ++ended) {
        const qint64 endedAt = m_currentEndNs;
        const Task task = std::exchange(m_current, Task{});
        // Still busy while it is told: a task pushed from there waits behind those waiting.
        if (task.owner)
            task.ended();
        startNext(endedAt);
    }
    if (m_busy)
        m_wake.wakeAt(m_currentEndNs);
}
