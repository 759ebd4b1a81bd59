// SPDX-License-Identifier: MIT
#pragma once

#include "precise_wake.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QQueue>

#include <chrono>
#include <functional>
#include <optional>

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
    PreciseWake m_wake;
};
