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

// What the user-interface thread and the I/O thread of TcpLink hand each other. Nothing else is
// shared: the I/O thread alone owns the socket, the user-interface thread alone owns the
// requests' handlers.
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
    int result = 0;
};
struct Restored {
    quint64 epoch = 0;
};

using Arrival = std::variant<wire::Event, Answer, Overdue, StatusChange, ConnectDone, Restored>;

// The memory an arrival holds, as the byte bound of undelivered arrivals counts it.
qsizetype heldBytes(const Arrival& arrival);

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
    // The arrival has been delivered: its memory is no longer held. Gives what is still held.
    qsizetype delivered(const Arrival& arrival)
    {
        const qsizetype bytes = heldBytes(arrival);
        return m_bytes.fetch_sub(bytes) - bytes;
    }
    qsizetype bytes() const { return m_bytes.load(); }
    qsizetype peakBytes() const { return m_peakBytes.load(); }

    // The I/O thread stopped reading for a full backlog; the user-interface thread takes the
    // mark once it has delivered enough, and tells it to read on.
    void markPaused() { m_paused.store(true); }
    bool takePaused() { return m_paused.exchange(false); }

private:
    std::mutex m_mutex;
    std::deque<Arrival> m_arrivals;
    bool m_idle = true;
    std::atomic<qsizetype> m_bytes{0};
    std::atomic<qsizetype> m_peakBytes{0};
    std::atomic<bool> m_paused{false};
};

} // namespace linkio
