// SPDX-License-Identifier: MIT
#include "delay_line.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

DelayLine::DelayLine(std::chrono::nanoseconds delay, Release release, QObject* parent)
    : QObject(parent), m_delay(delay), m_release(std::move(release))
{
#ifdef Q_OS_LINUX
    // QDeadlineTimer counts on the steady clock, which is CLOCK_MONOTONIC here.
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd >= 0) {
        m_notifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            [[maybe_unused]] const ssize_t got =
                ::read(m_timerFd, &expirations, sizeof expirations);
            releaseDue();
        });
        return;
    }
#endif
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DelayLine::releaseDue);
}

DelayLine::~DelayLine()
{
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        delete m_notifier;
        ::close(m_timerFd);
    }
#endif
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
    const QDeadlineTimer due = m_waiting.head().due;
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        const qint64 at = due.deadlineNSecs();
        itimerspec expiry = {};
        expiry.it_value.tv_sec = time_t(at / 1000000000);
        expiry.it_value.tv_nsec = long(at % 1000000000);
        if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0)
            expiry.it_value.tv_nsec = 1; // zero would disarm it
        ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &expiry, nullptr);
        return;
    }
#endif
    const qint64 left = due.remainingTimeNSecs(); // 0 once passed
    m_timer.start(std::chrono::milliseconds((left + 999999) / 1000000));
}
