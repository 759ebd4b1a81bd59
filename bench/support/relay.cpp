// SPDX-License-Identifier: MIT
#include "relay.h"

#include "wire_format.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <variant>

namespace {

// Relays one client to one server and holds what it reads back for m_delay in each direction, so
// that a round trip grows by about twice that. start() opens the listener and the wake pipe and
// starts a thread in relay(), which reads a piece, counts the frames it completes, queues it with
// the time it is due and writes it to the other side once that time has come. The destructor wakes
// the thread through the pipe and joins it before closing the pipe.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

Relay::~Relay()
{
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!::write(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (const int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool Relay::start(quint16 serverPort, const char* serverHost)
{
    m_serverPort = serverPort;
    // inet_pton() takes a numeric IPv4 address, not a name, so a host name makes start() fail
    // before a socket is opened.
    in_addr host{};
    if (::inet_pton(AF_INET, serverHost, &host) != 1)
        return false;
    // Already in network byte order, and later copied into the socket address as it is; the port
    // stays in host order until loopback() converts it.
    m_serverHost = host.s_addr;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(listener);
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, listener] { relay(listener); });
    return true;
}

// Raises the count and then the maximum, if the new count is higher: going from 4 to 5 with a
// maximum of 4 stores 5. The exchange is repeated because the maximum may change between the load
// and the store.
void Relay::countRequest()
{
    const qint64 now = ++m_inFlight;
    qint64 most = m_mostInFlight.load();
    while (now > most && !m_mostInFlight.compare_exchange_weak(most, now)) {
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// What one direction holds back: the pieces of the stream in the order they came, each with the
// time it may go on.
struct Held {
    // Fixed when the piece arrives, so that time spent on other pieces is not added to its delay.
    Clock::time_point due;
    QByteArray bytes;
};

} // namespace

// Blocking writes are safe here: the panel's link reads while it sends, and the simulator
// reads its requests whatever it still has to answer, so neither end stops reading for long.
void Relay::relay(int listener)
{
    // The pipe is watched here too, so that the destructor can end a relay to which no client ever
    // came.
    pollfd waiting[2] = {{listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    const bool accepted = ::poll(waiting, 2, -1) > 0 && (waiting[0].revents & POLLIN);
    const int client = accepted ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // loopback() fills in the family and the port; the next line puts the server's own address in
    // place of the loopback one.
    sockaddr_in address = loopback(m_serverPort);
    address.sin_addr.s_addr = m_serverHost;
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    noDelay(client);
    noDelay(server);
    // A wait for the next piece that is due may otherwise end some 50 µs late, on every hop.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    // Index 0 is the client's side and 1 the server's, in the readers and queues as well. What is
    // read from `side` waits in held[side] and leaves through ends[1 - side].
    const int ends[2] = {client, server};
    wire::LineReader readers[2]; // requests from the client, answers from the server
    std::deque<Held> held[2];
    char buffer[64 * 1024];
    bool open = true;
    while (open) {
        // Sleeps until a piece is due, or something comes.
        const Clock::time_point now = Clock::now();
        // Pieces are queued as they arrive, so the front of each queue is the next to go and
        // comparing the two fronts is enough. The value max() means that nothing is held, and the
        // wait then has no limit.
        Clock::time_point due = Clock::time_point::max();
        for (const auto& queue : held) {
            if (!queue.empty())
                due = std::min(due, queue.front().due);
        }
        timespec timeout{};
        timespec* wait = nullptr;
        if (due != Clock::time_point::max()) {
            // A piece already overdue would give a negative time, which ppoll() refuses; 0 makes
            // it return at once. A piece due in 1.25 s gives 1 second and 250000000 nanoseconds.
            const auto ns = std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count());
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            wait = &timeout;
        }
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // ppoll() takes its timeout in nanoseconds, where poll() knows only whole milliseconds and
        // would blur a short delay.
        if (::ppoll(fds, 3, wait, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents)
            break;
        for (int side = 0; side < 2 && open; ++side) {
            if (!fds[side].revents)
                continue;
            const ssize_t got = ::recv(ends[side], buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = got < 0 && errno == EINTR;
                continue;
            }
            // Counted as it comes, so that an answer is never seen before its request.
            readers[side].append(QByteArray::fromRawData(buffer, got));
            while (const std::optional<QByteArray> line = readers[side].next()) {
                if (side == 0) {
                    countRequest();
                    // A stored time of 0 means the marker has not come yet, so later requests
                    // containing it do not move the time. The delay is added because the request
                    // may go on to the server only then.
                    if (!m_marker.isEmpty() && m_markerReachedNs.load() == 0 &&
                        line->contains(m_marker))
                        m_markerReachedNs.store(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(
                                (Clock::now() + m_delay).time_since_epoch())
                                .count());
                } else if (const auto frame = wire::decodeServerFrame(*line);
                           frame && std::holds_alternative<wire::Reply>(*frame)) {
                    --m_inFlight;
                }
            }
            // The bytes are copied, since the next recv() overwrites the buffer. With a delay of 5
            // ms, a piece read at 10 ms is due at 15 ms.
            held[side].push_back({Clock::now() + m_delay, QByteArray(buffer, got)});
        }
        // One reading of the clock serves both queues. A piece that falls due during these writes
        // goes out in the next round, whose wait is then 0.
        const Clock::time_point sent = Clock::now();
        for (int side = 0; side < 2 && open; ++side) {
            std::deque<Held>& queue = held[side];
            while (open && !queue.empty() && queue.front().due <= sent) {
                // A reference into the front of the queue, so the piece may be popped only after
                // it is written.
                const QByteArray& bytes = queue.front().bytes;
                open = writeAll(ends[1 - side], bytes.constData(), bytes.size());
                queue.pop_front();
            }
        }
    }
    ::close(client);
    ::close(server);
}
