// SPDX-License-Identifier: MIT
#include "native_socket.h"

#include "server_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace netio {
namespace {

// Wraps the POSIX calls of a TCP connection in the order they are used: resolve() yields
// addresses, startConnect() tries one without waiting, finishConnect() reads the outcome once the
// socket is writable, and the send and receive calls then move bytes. Connect failures become
// ConnectResult numbers; transfers fold errno into a count, 0 or -1. A Waker's pipe, polled beside
// the socket in waitFor(), lets another thread end that sleep.
int code(ConnectResult result)
{
    return static_cast<int>(result);
}

bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// EINTR counts too: an interrupted transfer moved nothing, so callers see 0 and try again later.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

Resolution resolve(const QByteArray& host, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int status = getaddrinfo(host.constData(), service.constData(), &hints, &found);
    Resolution resolution;
    if (status != 0) {
        // A temporary resolver failure (EAI_AGAIN) is reported as HostNotFound too, not as a
        // socket error.
        const bool unknown = status == EAI_NONAME || status == EAI_AGAIN || status == EAI_FAIL
#ifdef EAI_NODATA
                             || status == EAI_NODATA
#endif
            ;
        resolution.failure =
            code(unknown ? ConnectResult::HostNotFound : ConnectResult::SocketError);
        return resolution;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint endpoint;
        // Copied by value, because freeaddrinfo() below releases the list that the entry points
        // into.
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        endpoint.family = entry->ai_family;
        resolution.endpoints.push_back(endpoint);
    }
    freeaddrinfo(found);
    if (resolution.endpoints.empty())
        resolution.failure = code(ConnectResult::HostNotFound);
    return resolution;
}

int connectFailureFor(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return code(ConnectResult::Refused);
    case ETIMEDOUT:
        return code(ConnectResult::TimedOut);
    default:
        return code(ConnectResult::SocketError);
    }
}

ConnectStart startConnect(const Endpoint& endpoint)
{
    ConnectStart start;
    const int fd = socket(endpoint.family, SOCK_STREAM, 0);
    // When socket() itself failed, fd is -1 and closeSocket() ignores it. errno is read before the
    // close, which may overwrite it.
    if (fd < 0 || !setNonBlocking(fd)) {
        start.failure = connectFailureFor(errno);
        closeSocket(fd);
        return start;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // One small frame, then a wait for its reply: Nagle's delay would only add latency.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0) {
        start.fd = fd;
        return start;
    }
    // A connect interrupted by a signal goes on in the background, so EINTR is awaited just like
    // EINPROGRESS.
    if (errno == EINPROGRESS || errno == EINTR) {
        start.fd = fd;
        start.inProgress = true;
        return start;
    }
    start.failure = connectFailureFor(errno);
    closeSocket(fd);
    return start;
}

int finishConnect(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so only the first call after a failed connect sees the
    // error.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    return error == 0 ? 0 : connectFailureFor(error);
}

void closeSocket(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

qsizetype sendSome(int fd, const char* data, qsizetype size)
{
#ifdef MSG_NOSIGNAL
    constexpr int kNoSignal = MSG_NOSIGNAL;
#else
    constexpr int kNoSignal = 0;
#endif
    // MSG_DONTWAIT keeps this call from blocking even after enableWaitingReceive() has cleared
    // O_NONBLOCK. With MSG_NOSIGNAL a closed peer gives EPIPE, hence -1, not a SIGPIPE that would
    // end the process.
    const ssize_t sent = ::send(fd, data, size_t(size), MSG_DONTWAIT | kNoSignal);
    if (sent >= 0)
        return sent;
    return wouldBlock(errno) ? 0 : -1;
}

namespace {

qsizetype receive(int fd, char* buffer, qsizetype size, int flags)
{
    const ssize_t received = ::recv(fd, buffer, size_t(size), flags);
    if (received > 0)
        return received;
    if (received < 0 && wouldBlock(errno))
        return 0;
    // recv() returning 0 means the peer closed, and lands here with the real errors. It also
    // returns 0 for a zero size, so callers must offer room for at least one byte.
    return -1;
}

} // namespace

qsizetype receiveSome(int fd, char* buffer, qsizetype size)
{
    return receive(fd, buffer, size, MSG_DONTWAIT);
}

bool enableWaitingReceive(int fd, std::chrono::milliseconds slice)
{
    // 1500 ms becomes 1 s and 500000 µs. A slice of zero would mean no timeout at all, and reads
    // would wait forever.
    const timeval timeout{static_cast<time_t>(slice.count() / 1000),
                          static_cast<suseconds_t>(slice.count() % 1000 * 1000)};
    // The timeout comes first: if it cannot be set, the socket is still non-blocking.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return false;
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

qsizetype receiveWaiting(int fd, char* buffer, qsizetype size)
{
    return receive(fd, buffer, size, 0);
}

void waitFor(pollfd* fds, int count, QDeadlineTimer deadline)
{
    int timeoutMs = -1;
    if (!deadline.isForever()) {
        // Rounded up, so that a wait never ends just before its deadline and spins.
        const qint64 nanoseconds = deadline.remainingTimeNSecs();
        // 1'000'001 ns left gives 2 ms; an expired deadline gives 0 and poll() returns at once.
        // The cap of 60 s keeps the value within int, so a longer wait can end early and callers
        // must check their deadline again.
        timeoutMs = int(std::min<qint64>((nanoseconds + 999'999) / 1'000'000, 60'000));
    }
    ::poll(fds, nfds_t(count), timeoutMs);
}

Waker::Waker()
{
    int fds[2] = {-1, -1};
    if (pipe(fds) == 0) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
        // Both ends must not block: wake() would hang on a full pipe, and clear() on an empty one.
        setNonBlocking(m_readFd);
        setNonBlocking(m_writeFd);
        fcntl(m_readFd, F_SETFD, FD_CLOEXEC);
        fcntl(m_writeFd, F_SETFD, FD_CLOEXEC);
    }
}

Waker::~Waker()
{
    closeSocket(m_readFd);
    closeSocket(m_writeFd);
}

void Waker::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t ignored = ::write(m_writeFd, &byte, 1);
}

void Waker::clear()
{
    // Drains the pipe in chunks until a read finds nothing, so many wake() calls merge into one
    // wake-up.
    char bytes[64];
    while (::read(m_readFd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace netio
