// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// How long the window's event loop went without a turn, which is how long a click or a key
// would have waited for the window: a timer of no interval fires at every turn, and the longest
// time between two of its firings is the longest stall. It keeps the loop from ever sleeping, so
// it watches an extra, untimed run and never a timed one.
//
// Given an interval, the timer fires at most that often, and the loop sleeps between: it can
// then watch a timed run, where a whole extra run would cost too long, and a stall reads up to
// one interval longer than it was.
class EventLoopGaps : public QObject {
public:
    explicit EventLoopGaps(std::chrono::milliseconds interval = std::chrono::milliseconds(0))
    {
        m_ticks.setInterval(interval);
        m_ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticks, &QTimer::timeout, this, [this] { tick(); });
    }

    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_ticks.start();
    }

    // The stall still going on when it stops counts too: a load that holds the loop to its end
    // has no firing after it.
    double stopMs()
    {
        tick();
        m_ticks.stop();
        return m_longestNs / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_ticks;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};
