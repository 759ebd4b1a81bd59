// SPDX-License-Identifier: MIT
#pragma once

#include "in_flight.h"
#include "server_link.h"
#include "wire_format.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

// What the user-interface thread and the I/O thread of TcpLink hand each other: the frames to
// write, what arrived, and the pause of the reading for a full backlog (Inbox::pauseReading).
// Nothing else is shared: the I/O thread alone owns the socket, the user-interface thread alone
// owns the requests' handlers.
namespace linkio {

// A frame to write, for the connection the user-interface thread was told of. The I/O thread
// drops it when that connection is gone: it must never reach a later connection.
struct Outgoing {
    quint64 connection = 0;
    qint64 id = 0;
    InFlight::Wanted wanted = InFlight::Wanted::No;
    QByteArray frame;
};

// The server answered request `id`; the text only when somebody waits for it. `pace` is the
// window of requests in flight that the connection's pace has measured since (RequestPace),
// told in order with the replies that it was measured from.
struct Answer {
    qint64 id = 0;
    std::optional<QString> reply;
    qsizetype pace = 0;
};
// Request `id` was not answered in time; it is out of flight.
struct Overdue {
    qint64 id = 0;
    qsizetype pace = 0;
};
// `connection` counts the connections made: non-zero while up, the connection now up. `epoch`
// is the Connect call the I/O thread was serving: a change from before the last call is old news.
struct StatusChange {
    LinkStatus status;
    quint64 connection = 0;
    quint64 epoch = 0;
};
// The outcome of Connect call number `request`.
struct ConnectDone {
    quint64 request = 0;
    ConnectResult result = ConnectResult::Connected;
};
struct Restored {
    quint64 epoch = 0;
};

using Arrival = std::variant<wire::Event, Answer, Overdue, StatusChange, ConnectDone, Restored>;

// The memory an arrival holds, as the byte bound of undelivered arrivals counts it: a QString's
// two bytes a character.
inline qsizetype heldBytes(const Arrival& arrival)
{
    qsizetype bytes = sizeof(Arrival);
    if (const auto* event = std::get_if<wire::Event>(&arrival))
        bytes += (event->source.size() + event->text.size()) * qsizetype(sizeof(QChar));
    else if (const auto* answer = std::get_if<Answer>(&arrival))
        bytes += answer->reply ? answer->reply->size() * qsizetype(sizeof(QChar)) : 0;
    return bytes;
}

// Frames on their way to the I/O thread, in the order of the calls.
class Outbox {
public:
    // True when the I/O thread must be told: nothing was waiting before.
    bool put(Outgoing outgoing)
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(std::move(outgoing));
        return std::exchange(m_idle, false);
    }
    std::vector<Outgoing> take()
    {
        std::lock_guard lock(m_mutex);
        m_idle = true;
        return std::exchange(m_frames, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Outgoing> m_frames;
    bool m_idle = true;
};

// What arrived, in the order it happened, on its way to the user-interface thread.
class Inbox {
public:
    // True when the user-interface thread must be told: nothing was waiting before.
    bool put(Arrival arrival)
    {
        const qsizetype bytes = heldBytes(arrival);
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back(std::move(arrival));
        const qsizetype held = m_bytes.fetch_add(bytes) + bytes;
        if (held > m_peakBytes.load())
            m_peakBytes.store(held);
        return std::exchange(m_idle, false);
    }
    // Everything that waits; `idle` once nothing did, so that the next put tells again.
    std::deque<Arrival> take()
    {
        std::lock_guard lock(m_mutex);
        if (m_arrivals.empty())
            m_idle = true;
        return std::exchange(m_arrivals, {});
    }
    // The arrival has been delivered: its memory is no longer held. True when the I/O thread
    // paused its reading and must now be told to read on, the backlog being down to `resumeAt`.
    bool delivered(const Arrival& arrival, qsizetype resumeAt)
    {
        const qsizetype held = m_bytes.fetch_sub(heldBytes(arrival)) - heldBytes(arrival);
        return held <= resumeAt && m_paused.exchange(false);
    }
    qsizetype bytes() const { return m_bytes.load(); }
    qsizetype peakBytes() const { return m_peakBytes.load(); }

    // The I/O thread stops reading while the backlog is over `pauseAbove`, and the
    // user-interface thread tells it to read on from delivered(). Each looks at the other's
    // side only at its own step, so a wake-up could be lost: the I/O thread finds the backlog
    // full, the user-interface thread delivers all of it and finds no mark, then the I/O thread
    // sets its mark and nobody ever resumes it. The order of the steps closes that. The I/O
    // thread sets its mark before it looks at the bytes again; the user-interface thread lowers
    // the bytes before it looks for the mark. So either the user-interface thread sees the mark,
    // or the I/O thread sees the lower bytes, or both, and then whoever takes the mark back first
    // decides: the I/O thread reads on by itself, or waits for the call it was promised.
    // True when reading stays paused; the user-interface thread then tells it to read on.
    bool pauseReading(qsizetype pauseAbove)
    {
        m_paused.store(true);
        if (m_bytes.load() > pauseAbove)
            return true;
        return !m_paused.exchange(false);
    }

private:
    std::mutex m_mutex;
    std::deque<Arrival> m_arrivals;
    bool m_idle = true;
    std::atomic<qsizetype> m_bytes{0};
    std::atomic<qsizetype> m_peakBytes{0};
    std::atomic<bool> m_paused{false};
};

} // namespace linkio
