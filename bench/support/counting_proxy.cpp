// SPDX-License-Identifier: MIT
#include "counting_proxy.h"

#include "wire_format.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <variant>

namespace {

// Relays one client connection to a server on loopback, passing the bytes on unchanged while it
// counts requests that have no reply yet. start() opens the listener and the wake pipe, then
// starts a thread in relay(), which accepts, connects onward and moves data until a side closes or
// the destructor writes to the pipe. A line from the client raises m_inFlight and a reply from the
// server lowers it; the counters are atomic because the caller reads them while the thread runs.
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

CountingProxy::~CountingProxy()
{
    // The thread is joinable only after a successful start(). One byte in the pipe ends whichever
    // poll() it waits in, and the join comes before the pipe is closed, because the thread still
    // polls the read end.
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

bool CountingProxy::start(quint16 serverPort)
{
    m_serverPort = serverPort;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    // Port 0 lets the kernel pick a free port; getsockname() writes the chosen one back into this
    // address, where m_port is taken from.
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
    // From here on the listener belongs to relay(), which closes it once the wait for the client
    // is over.
    m_thread = std::thread([this, listener] { relay(listener); });
    return true;
}

// Blocking writes are safe here: the panel's link reads while it sends, and the simulator
// reads its requests whatever it still has to answer, so neither end stops reading for long.
void CountingProxy::relay(int listener)
{
    pollfd waiting[2] = {{listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    const bool accepted = ::poll(waiting, 2, -1) > 0 && (waiting[0].revents & POLLIN);
    const int client = accepted ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_serverPort);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    noDelay(client);
    noDelay(server);

    // One reader for each direction, since a recv() can end in the middle of a line and the rest
    // has to wait for the next piece from the same side.
    wire::LineReader requests;
    wire::LineReader answers;
    char buffer[64 * 1024];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents)
            break;
        bool open = true;
        for (int side = 0; side < 2 && open; ++side) {
            if (!fds[side].revents)
                continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0) {
                // An interrupted recv() keeps the relay going; an end of stream (0) or another
                // error ends it for both sides.
                open = got < 0 && errno == EINTR;
                continue;
            }
            // Counted before it goes on, so that an answer is never seen before its request.
            wire::LineReader& reader = side == 0 ? requests : answers;
            reader.append(QByteArray::fromRawData(buffer, got));
            while (const std::optional<QByteArray> line = reader.next()) {
                if (side == 0) {
                    const qint64 now = ++m_inFlight;
                    qint64 most = m_mostInFlight.load();
                    // A failed exchange loads the current maximum into `most`, so the loop ends
                    // once `now` is stored or is no longer the higher. With `most` at 3, a `now`
                    // of 5 is stored and a `now` of 2 changes nothing.
                    while (now > most && !m_mostInFlight.compare_exchange_weak(most, now)) {
                    }
                } else if (const auto frame = wire::decodeServerFrame(*line);
                           frame && std::holds_alternative<wire::Reply>(*frame)) {
                    // Events leave the count alone: after 3 requests, 1 event and 2 replies it
                    // stands at 1.
                    --m_inFlight;
                }
            }
            // The raw piece goes on, not the parsed lines, so a frame cut in two is forwarded
            // without waiting for its end.
            open = writeAll(to, buffer, got);
        }
        if (!open)
            break;
    }
    ::close(client);
    ::close(server);
}
