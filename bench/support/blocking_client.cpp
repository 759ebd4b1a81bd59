// SPDX-License-Identifier: MIT
#include "blocking_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// Speaks the wire format over one blocking loopback socket, with a single command outstanding at a
// time. connect() has to succeed first, since it takes the server's hello off the stream; query()
// then sends a frame and reads until its own reply turns up. The descriptor, the last id and the
// line reader belong to one connection, and close() resets them together.
BlockingClient::~BlockingClient()
{
    close();
}

bool BlockingClient::connect(quint16 port)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    // Each command is one small frame followed by a wait: Nagle's delay would dominate.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    // The server speaks first: no command goes out until its hello has come and names the same
    // protocol.
    const std::optional<wire::ServerFrame> greeting = readFrame();
    const auto* hello = greeting ? std::get_if<wire::Hello>(&*greeting) : nullptr;
    if (!hello || hello->protocol != wire::kProtocol) {
        close();
        return false;
    }
    return true;
}

void BlockingClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lastId = 0;
    m_reader.reset();
}

std::optional<QString> BlockingClient::query(const QString& command)
{
    if (m_fd < 0)
        return std::nullopt;
    // Ids start at 1 on each connection, because close() sets the counter back to 0.
    const qint64 id = ++m_lastId;
    if (!writeAll(wire::encodeCommand(id, command)))
        return std::nullopt;
    for (;;) {
        std::optional<wire::ServerFrame> frame = readFrame();
        if (!frame)
            return std::nullopt;
        if (auto* reply = std::get_if<wire::Reply>(&*frame); reply && reply->id == id)
            return std::move(reply->reply);
        ++m_skippedFrames;
    }
}

bool BlockingClient::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the frame: if 10 of 30 bytes go, the next call offers the
        // other 20. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t sent =
            ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

std::optional<wire::ServerFrame> BlockingClient::readFrame()
{
    char buffer[64 * 1024];
    for (;;) {
        // Lines left from an earlier recv() come first; a reply that arrived together with an
        // event would otherwise wait for bytes that may never come.
        if (const std::optional<QByteArray> line = m_reader.next())
            return wire::decodeServerFrame(*line);
        if (m_reader.overflowed())
            return std::nullopt;
        const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return std::nullopt;
        m_reader.append(QByteArray::fromRawData(buffer, received)); // append() copies
    }
}
