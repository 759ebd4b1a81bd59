// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QQueue>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;

// Holds each received frame back for a fixed time after its arrival, as a network link does,
// and then hands it on, in arrival order. Frames behind are not held up by the ones in front: a
// frame that came 0.3 ms after another is handed on 0.3 ms after it. One wake-up is armed for
// the frame in front, however many frames wait.
//
// A frame is a line, or no value for the place where the stream broke (a frame too long), so
// that the break is met after the frames before it, as without a delay.
class DelayLine : public QObject {
    Q_OBJECT
public:
    using Frame = std::optional<QByteArray>;
    using Release = std::function<void(const Frame&)>;

    DelayLine(std::chrono::nanoseconds delay, Release release, QObject* parent = nullptr);
    ~DelayLine() override;

    void push(Frame frame);
    bool isEmpty() const { return m_waiting.isEmpty(); }
    // Forgets every frame still waiting; nothing more is handed on until the next push.
    void clear();

private:
    struct Waiting {
        QDeadlineTimer due;
        Frame frame;
    };

    void releaseDue();
    void arm();

    const std::chrono::nanoseconds m_delay;
    const Release m_release;
    QQueue<Waiting> m_waiting;
    // Qt's timers count whole milliseconds, and one here fires about 0.1 ms late, so a 0.5 ms
    // link would become 1.1 ms. Where the system has a timer file descriptor, it wakes the loop
    // at the deadline itself; elsewhere the timer serves, rounded up to whole milliseconds.
    int m_timerFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
};
