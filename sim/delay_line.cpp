// SPDX-License-Identifier: MIT
#include "delay_line.h"

DelayLine::DelayLine(std::chrono::nanoseconds delay, Release release, QObject* parent)
    : QObject(parent), m_delay(delay), m_release(std::move(release)),
      m_wake([this] { releaseDue(); })
{
}

void DelayLine::push(Frame frame)
{
    const bool wasEmpty = m_waiting.isEmpty();
    m_waiting.enqueue({QDeadlineTimer(m_delay, Qt::PreciseTimer), std::move(frame)});
    // Deadlines come in arrival order, so only a frame that finds the line empty needs a wake-up.
    if (wasEmpty)
        arm();
}

void DelayLine::clear()
{
    m_waiting.clear();
}

void DelayLine::releaseDue()
{
    // A long run that fell due at once is handed on in parts, with a turn of the event loop
    // between, so that nothing else waits for all of it.
    constexpr int kMostPerWake = 512;
    for (int released = 0;
         released < kMostPerWake && !m_waiting.isEmpty() && m_waiting.head().due.hasExpired();
         ++released) {
        // Released before the call: the handler may clear the line or push to it.
        const Frame frame = m_waiting.dequeue().frame;
        m_release(frame);
    }
    if (!m_waiting.isEmpty())
        arm();
}

void DelayLine::arm()
{
    m_wake.wakeAt(m_waiting.head().due.deadlineNSecs());
}
