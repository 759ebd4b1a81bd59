// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <deque>
#include <optional>

// The requests sent on the current connection whose replies have not been handed over, oldest
// first. A reply is matched by its id alone, so a reply that comes late (its request given up or
// its connection gone) or early (to an id not yet sent) is never taken for another's.
//
// Each request keeps the deadline it was sent with. The server answers in order, so the oldest
// unanswered request is the one whose deadline tells whether the server stopped answering,
// whether or not anybody waits for its reply.
class InFlight {
public:
    enum class Wanted { No, Yes };
    struct Request {
        qint64 id = 0;
        QDeadlineTimer deadline;
        Wanted wanted = Wanted::No;
        qsizetype bytes = 0; // its frame, line feed included
        std::optional<QString> reply;
    };

    void add(qint64 id, QDeadlineTimer deadline, Wanted wanted, qsizetype bytes);

    // Takes a reply from the server. False when no request in flight has this id, or its reply
    // has already come: the reply is dropped. A reply nobody wants is dropped as it comes.
    bool answer(qint64 id, QString reply);

    enum class Outcome { Pending, Answered, Gone };
    // Where a wanted request stands. Gone: no request of this id is in flight, so no reply
    // will ever be handed over for it.
    Outcome outcome(qint64 id) const;
    // The reply to a request that was answered, removing the request.
    std::optional<QString> take(qint64 id);
    // Its reply is dropped when it comes; its deadline still counts.
    void unwant(qint64 id);

    // The deadline of the oldest request not yet answered; forever when all are.
    QDeadlineTimer nextDeadline() const;
    // The id of the oldest request not yet answered when its deadline has passed, else 0.
    qint64 overdue() const;

    // The connection is gone: what was not answered never will be. Replies that came whole
    // stay until they are taken.
    void dropUnanswered();

    qsizetype size() const { return qsizetype(m_requests.size()); }
    qsizetype bytes() const { return m_bytes; }
    bool empty() const { return m_requests.empty(); }

private:
    std::deque<Request>::iterator find(qint64 id);
    std::deque<Request>::const_iterator find(qint64 id) const;
    void erase(std::deque<Request>::iterator at);
    const Request* oldestUnanswered() const;

    std::deque<Request> m_requests;
    qsizetype m_bytes = 0;
};
