// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <chrono>

// How many requests one connection keeps in flight, so that the server's queue stays short
// whatever the server's speed. A server answers its commands one after another: every request
// in flight beyond what the network itself holds waits in the server's queue, and a click waits
// behind all of them. This is delay-based congestion control, as TCP Vegas and LEDBAT do it, read
// from the replies alone:
//
// - the lowest round trip on the connection is the path's own delay, network and one command;
// - the round trip now, above that, is the time a request waited in a queue;
// - while that stays under half the target, the window grows by one per reply (doubling each
//   round trip, as TCP's slow start), and by less and less from there up to the target;
// - past the target, it is set to what the server answers in the lowest round trip plus the
//   target: the reply rate times their sum. By Little's law that window holds the queue at the
//   target, however slow the server; it never grows on this path, and it never collapses
//   below what keeps the server busy.
//
// The window grows only while it is in use, so that clicks alone never open it, and starts
// small again after a request went unanswered.
class RequestPace {
public:
    struct Tuning {
        std::chrono::nanoseconds target{std::chrono::milliseconds(10)};
        // Small, as a server's speed is unknown: a click waits behind this many at first.
        qsizetype first = 8;
        qsizetype least = 2;
        qsizetype most = 2048;
    };

    RequestPace() = default;
    explicit RequestPace(Tuning tuning);

    // A request was answered after `roundTrip`; `repliesMeanwhile` replies came while it was in
    // flight, its own included, and `inFlight` requests were unanswered as it came, itself
    // included.
    void answered(std::chrono::nanoseconds roundTrip, qint64 repliesMeanwhile, qsizetype inFlight);
    // A request went unanswered for the reply timeout: whatever the server took before, it
    // takes nothing now.
    void overdue();

    qsizetype window() const { return qsizetype(m_window); }
    // The lowest round trip seen; zero before the first reply.
    std::chrono::nanoseconds lowestRoundTrip() const { return m_lowest; }
    const Tuning& tuning() const { return m_tuning; }

private:
    Tuning m_tuning;
    double m_window = double(m_tuning.first);
    std::chrono::nanoseconds m_lowest{0};
};
