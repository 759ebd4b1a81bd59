// SPDX-License-Identifier: MIT
// The I/O thread of TcpLink: it connects, waits for the greeting, reads between commands,
// closes and reconnects.
#include "tcp_link_state.h"

#include <QMetaObject>

#include <poll.h>

namespace {

constexpr int code(ConnectResult result)
{
    return static_cast<int>(result);
}
} // namespace

void TcpLink::State::run()
{
    io.backoff = timeouts.reconnectFirst;
    while (takeRequests()) {
        const bool attempting = io.phase == Phase::Connecting || io.phase == Phase::Greeting;
        if (attempting && io.attemptDeadline.hasExpired())
            failAttempt(code(ConnectResult::TimedOut));
        if (io.phase == Phase::Waiting && io.reconnectAt.hasExpired())
            startAttempt(QDeadlineTimer(timeouts.connect));

        pollfd fds[2] = {{waker.fd(), POLLIN, 0}, {-1, 0, 0}};
        QDeadlineTimer wakeAt(QDeadlineTimer::Forever);
        switch (io.phase) {
        case Phase::Idle:
            break;
        case Phase::Waiting:
            wakeAt = io.reconnectAt;
            break;
        case Phase::Connecting:
            fds[1] = {io.fd, POLLOUT, 0};
            wakeAt = io.attemptDeadline;
            break;
        case Phase::Greeting:
            fds[1] = {io.fd, POLLIN, 0};
            wakeAt = io.attemptDeadline;
            break;
        case Phase::Up:
            // Without interest the socket stays out of the poll, so that a hang-up while
            // reading is paused cannot make poll() return at once, again and again.
            if (const short interest = upInterest())
                fds[1] = {io.fd, interest, 0};
            break;
        }
        netio::waitFor(fds, 2, wakeAt);
        if (fds[0].revents)
            waker.clear();
        if (fds[1].fd < 0 || fds[1].revents == 0)
            continue;
        if (io.phase == Phase::Connecting) {
            const int result = netio::finishConnect(io.fd);
            if (result == 0) {
                onSocketConnected();
            } else {
                closeSocket();
                io.lastFailure = result;
                tryNextEndpoint();
            }
            continue;
        }
        if (io.phase == Phase::Greeting)
            readGreeting();
        else if (io.phase == Phase::Up)
            serveUpSocket(fds[1].revents);
    }
    closeSocket();
}

bool TcpLink::State::takeRequests()
{
    std::unique_lock lock(mutex);
    if (stopping)
        return false;
    if (connectRequest != io.handledRequest) {
        io.handledRequest = connectRequest;
        const QDeadlineTimer deadline = connectDeadline;
        lock.unlock();
        {
            std::lock_guard readLock(readMutex);
            closeSocket();
        }
        io.backoff = timeouts.reconnectFirst;
        io.attemptRequest = io.handledRequest;
        startAttempt(deadline);
        return true;
    }
    if (!breakReason.isEmpty()) {
        const QByteArray reason = std::exchange(breakReason, QByteArray());
        lock.unlock();
        std::lock_guard readLock(readMutex);
        if (io.phase == Phase::Up)
            dropConnection(reason);
    }
    return true;
}

void TcpLink::State::startAttempt(QDeadlineTimer deadline)
{
    QByteArray targetHost;
    quint16 targetPort = 0;
    {
        std::lock_guard lock(mutex);
        targetHost = host;
        targetPort = port;
    }
    io.attemptDeadline = deadline;
    netio::Resolution resolution = netio::resolve(targetHost, targetPort);
    if (resolution.endpoints.empty()) {
        failAttempt(resolution.failure);
        return;
    }
    io.endpoints = std::move(resolution.endpoints);
    io.nextEndpoint = 0;
    io.lastFailure = code(ConnectResult::SocketError);
    tryNextEndpoint();
}

// A name can stand for several addresses ("localhost" for ::1 and 127.0.0.1); the server may
// listen on only one of them.
void TcpLink::State::tryNextEndpoint()
{
    while (io.nextEndpoint < io.endpoints.size()) {
        const netio::ConnectStart start = netio::startConnect(io.endpoints[io.nextEndpoint++]);
        if (start.fd >= 0) {
            io.fd = start.fd;
            if (start.inProgress)
                io.phase = Phase::Connecting;
            else
                onSocketConnected();
            return;
        }
        io.lastFailure = start.failure;
    }
    failAttempt(io.lastFailure);
}

void TcpLink::State::onSocketConnected()
{
    io.phase = Phase::Greeting;
    std::lock_guard readLock(readMutex);
    reader.reset();
}

void TcpLink::State::failAttempt(int result)
{
    qCDebug(lcTcpLink) << "connection attempt failed:" << connectResultText(result);
    closeSocket();
    reportConnect(result);
    scheduleReconnect();
}

void TcpLink::State::becomeUp()
{
    if (!netio::enableWaitingReceive(io.fd, kReplyWaitSlice)) {
        failAttempt(code(ConnectResult::SocketError));
        return;
    }
    io.phase = Phase::Up;
    io.backoff = timeouts.reconnectFirst;
    {
        std::lock_guard lock(mutex);
        up = true;
        upFd = io.fd;
    }
    reportConnect(code(ConnectResult::Connected));
    qCDebug(lcTcpLink) << "connected";
}

void TcpLink::State::reportConnect(int result)
{
    {
        std::lock_guard lock(mutex);
        if (io.attemptRequest == 0 || io.attemptRequest != connectRequest || connectResult)
            return;
        connectResult = result;
        io.attemptRequest = 0;
    }
    connectDone.notify_all();
}

void TcpLink::State::dropConnection(const QByteArray& reason)
{
    qCWarning(lcTcpLink, "connection to the server closed: %s; reconnecting", reason.constData());
    closeSocket();
    scheduleReconnect();
}

void TcpLink::State::scheduleReconnect()
{
    io.phase = Phase::Waiting;
    io.reconnectAt = QDeadlineTimer(io.backoff);
    io.backoff = std::min(io.backoff * 2, timeouts.reconnectMax);
}

// With readMutex held whenever the link is up, so that a SendCommand reading the socket never
// meets a closed descriptor.
void TcpLink::State::closeSocket()
{
    {
        std::lock_guard lock(mutex);
        up = false;
        upFd = -1;
        ioParked = false;
        unsentOut.clear();
        if (awaitedId != 0) {
            awaitedId = 0;
            replyLost = true;
        }
    }
    netio::closeSocket(io.fd);
    io.fd = -1;
}

short TcpLink::State::upInterest()
{
    std::lock_guard lock(mutex);
    if (ioParked)
        return 0;
    short interest = unsentOut.isEmpty() || callerReading ? 0 : POLLOUT;
    if (mayRead())
        interest |= POLLIN;
    return interest;
}

// Called with mutex held, by the I/O thread only: a waiting SendCommand reads regardless, or a
// full backlog would hold back the very reply that lets the user-interface thread drain it.
bool TcpLink::State::mayRead()
{
    if (undelivered.load() < kPauseReadingAt) {
        readingPaused.store(false);
        return true;
    }
    // Paused first, then looked again: either this look sees delivery's progress, or delivery
    // sees the pause and wakes this thread.
    readingPaused.store(true);
    if (undelivered.load() <= kResumeReadingAt) {
        readingPaused.store(false);
        return true;
    }
    return false;
}

// With readMutex held.
void TcpLink::State::writeUnsent()
{
    bool broken = false;
    {
        std::lock_guard lock(mutex);
        if (unsentOut.isEmpty())
            return;
        const qsizetype sent = netio::sendSome(io.fd, unsentOut.constData(), unsentOut.size());
        if (sent < 0)
            broken = true;
        else
            unsentOut.remove(0, sent);
    }
    if (broken)
        dropConnection("sending failed");
}

void TcpLink::State::readGreeting()
{
    std::lock_guard readLock(readMutex);
    const qsizetype received = netio::receiveSome(io.fd, chunk.data(), kChunkBytes);
    if (received < 0) {
        failAttempt(code(ConnectResult::SocketError));
        return;
    }
    reader.append(QByteArray::fromRawData(chunk.data(), received));
    const std::optional<QByteArray> line = reader.next();
    if (!line) {
        if (reader.overflowed())
            failAttempt(code(ConnectResult::NotTiroServer));
        return;
    }
    const std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
    const auto* hello = frame ? std::get_if<wire::Hello>(&*frame) : nullptr;
    if (!hello || hello->protocol != wire::kProtocol) {
        failAttempt(code(ConnectResult::NotTiroServer));
        return;
    }
    becomeUp();
    if (io.phase != Phase::Up)
        return;
    // Frames may have come in the same packet as the greeting.
    Received rest = receiveFrames(io.fd, true);
    applyFrames(rest.frames);
    if (!rest.fault.isEmpty())
        dropConnection(rest.fault);
    else if (rest.closed)
        dropConnection("the server closed the connection");
}

void TcpLink::State::serveUpSocket(short revents)
{
    std::lock_guard readLock(readMutex);
    {
        std::lock_guard lock(mutex);
        if (callerReading) {
            ioParked = true;
            return;
        }
    }
    if (revents & POLLOUT) {
        writeUnsent();
        if (io.phase != Phase::Up)
            return;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    Received received = receiveFrames(io.fd, true);
    // Everything that arrived whole before a fault is still delivered.
    applyFrames(received.frames);
    if (!received.fault.isEmpty())
        dropConnection(received.fault);
    else if (received.closed)
        dropConnection("the server closed the connection");
}
