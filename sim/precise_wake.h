// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

// One wake-up of the event loop at a moment on the steady clock, for the simulator's delays of
// fractions of a millisecond.
//
// Qt's timers count whole milliseconds, and one here fires about 0.1 ms late, so a 0.5 ms delay
// would become 1.1 ms. Where the system has a timer file descriptor, it wakes the loop at the
// deadline itself; elsewhere a timer serves, rounded up to whole milliseconds.
class PreciseWake : public QObject {
    Q_OBJECT
public:
    explicit PreciseWake(std::function<void()> woken, QObject* parent = nullptr);
    ~PreciseWake() override;

    // Calls `woken` once, at `deadlineNs` (as QDeadlineTimer::deadlineNSecs() counts) or as soon
    // after it as the event loop gets there; a moment already passed wakes at the next turn. A
    // later call takes the place of an earlier one.
    void wakeAt(qint64 deadlineNs);

private:
    const std::function<void()> m_woken;
    int m_timerFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
};
