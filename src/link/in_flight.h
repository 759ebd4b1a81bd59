// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>

// The requests written on the current connection and not yet answered, oldest first, as the I/O
// thread sees them. The server answers in order, so a reply to a later id means that every
// request before it will never be answered.
//
// For the same reason only the oldest request waits on the server; the others wait behind it. A
// request is overdue once it has been the oldest for the reply timeout, that is, once nothing at
// all was answered for that long while it waited: a slow server that keeps answering never lets
// one pass its deadline, however many are queued behind each other.
class InFlight {
public:
    using Clock = std::chrono::steady_clock;
    enum class Wanted { No, Yes };
    struct Request {
        qint64 id = 0;
        Wanted wanted = Wanted::No;
        Clock::time_point sentAt;
        qint64 repliesBefore = 0; // replies that had come when it was sent
    };
    // What a reply tells of the request it answers and of the server's pace.
    struct Answered {
        Wanted wanted = Wanted::No;
        std::chrono::nanoseconds roundTrip{0};
        qint64 repliesMeanwhile = 0; // replies that came while it was in flight, its own included
        qsizetype inFlight = 0;      // requests unanswered as it came, itself included
    };

    explicit InFlight(std::chrono::milliseconds replyTimeout) : m_replyTimeout(replyTimeout) {}

    void add(qint64 id, Wanted wanted, Clock::time_point now = Clock::now());

    // A reply to `id` came: it and every request before it leave. No value for an id not in
    // flight (a late reply, or one to an id never sent), whose reply is no answer at all.
    std::optional<Answered> answer(qint64 id, Clock::time_point now = Clock::now());

    // When the oldest request becomes overdue; forever when none is in flight.
    QDeadlineTimer nextDeadline() const;
    // The oldest request when it is overdue, taken out of flight; the next one becomes the
    // oldest and gets the whole reply timeout.
    std::optional<Request> takeOverdue();

    void clear() { m_requests.clear(); }
    qsizetype size() const { return qsizetype(m_requests.size()); }
    bool empty() const { return m_requests.empty(); }

private:
    void oldestChanged();

    const std::chrono::milliseconds m_replyTimeout;
    std::deque<Request> m_requests;
    QDeadlineTimer m_oldestDeadline{QDeadlineTimer::Forever};
    qint64 m_replies = 0;
};
