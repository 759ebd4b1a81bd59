// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

#include <deque>
#include <optional>

// The requests written on the current connection and not yet answered, oldest first, as the I/O
// thread sees them. The server answers in order, so a reply to a later id means that every
// request before it will never be answered, and the oldest request's deadline tells whether the
// server has stopped answering.
class InFlight {
public:
    enum class Wanted { No, Yes };
    struct Request {
        qint64 id = 0;
        QDeadlineTimer deadline;
        Wanted wanted = Wanted::No;
    };

    void add(qint64 id, QDeadlineTimer deadline, Wanted wanted);

    // A reply to `id` came: it and every request before it leave. Whether somebody waits for the
    // reply; no value for an id not in flight (a late reply, or one to an id never sent), whose
    // reply is no answer at all.
    std::optional<Wanted> answer(qint64 id);

    // The deadline of the oldest request; forever when none is in flight.
    QDeadlineTimer nextDeadline() const;
    // The oldest request when its deadline has passed, taken out of flight.
    std::optional<Request> takeOverdue();

    void clear() { m_requests.clear(); }
    qsizetype size() const { return qsizetype(m_requests.size()); }
    bool empty() const { return m_requests.empty(); }

private:
    std::deque<Request> m_requests;
};
