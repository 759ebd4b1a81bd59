// SPDX-License-Identifier: MIT
#include "precise_wake.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

PreciseWake::PreciseWake(std::function<void()> woken, QObject* parent)
    : QObject(parent), m_woken(std::move(woken))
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
            m_woken();
        });
        return;
    }
#endif
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_woken(); });
}

PreciseWake::~PreciseWake()
{
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        delete m_notifier;
        ::close(m_timerFd);
    }
#endif
}

void PreciseWake::wakeAt(qint64 deadlineNs)
{
#ifdef Q_OS_LINUX
    if (m_timerFd >= 0) {
        itimerspec expiry = {};
        expiry.it_value.tv_sec = time_t(deadlineNs / 1000000000);
        expiry.it_value.tv_nsec = long(deadlineNs % 1000000000);
        if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0)
            expiry.it_value.tv_nsec = 1; // zero would disarm it
        ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &expiry, nullptr);
        return;
    }
#endif
    const qint64 left =
        std::max<qint64>(0, deadlineNs - QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs());
    m_timer.start(std::chrono::milliseconds((left + 999999) / 1000000));
}
