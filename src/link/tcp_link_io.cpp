// SPDX-License-Identifier: MIT
// The I/O thread of TcpLink: it connects, waits for the greeting, reads and writes between
// calls, watches the deadlines of commands sent without waiting, closes and reconnects.
#include "tcp_link_state.h"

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
        Phase now = Phase::Idle;
        {
            std::lock_guard lock(mutex);
            now = phase;
        }
        const bool attempting = now == Phase::Connecting || now == Phase::Greeting;
        if (attempting && io.attemptDeadline.hasExpired())
            failAttempt(code(ConnectResult::TimedOut));
        else if (now == Phase::WaitingToRetry && io.reconnectAt.hasExpired())
            startAttempt(QDeadlineTimer(timeouts.connect));
        else if (now == Phase::Up)
            breakIfOverdue();
        {
            std::lock_guard lock(mutex);
            now = phase;
        }

        pollfd fds[2] = {{waker.fd(), POLLIN, 0}, {-1, 0, 0}};
        QDeadlineTimer wakeAt(QDeadlineTimer::Forever);
        switch (now) {
        case Phase::Idle:
        case Phase::Broken: // takeRequests closes it
            break;
        case Phase::WaitingToRetry:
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
            if (const short interest = upInterest(wakeAt))
                fds[1] = {io.fd, interest, 0};
            break;
        }
        netio::waitFor(fds, 2, wakeAt);
        if (fds[0].revents)
            waker.clear();
        if (fds[1].fd < 0 || fds[1].revents == 0)
            continue;
        if (now == Phase::Connecting) {
            const int result = netio::finishConnect(io.fd);
            if (result == 0) {
                onSocketConnected();
            } else {
                closeSocket();
                io.lastFailure = result;
                tryNextEndpoint();
            }
        } else if (now == Phase::Greeting) {
            readGreeting();
        } else if (now == Phase::Up) {
            serveUpSocket(fds[1].revents);
        }
    }
    std::lock_guard readLock(readMutex);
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
    if (phase == Phase::Broken) {
        const QByteArray reason = std::exchange(brokenBecause, QByteArray());
        lock.unlock();
        std::lock_guard readLock(readMutex);
        dropConnection(reason);
    }
    return true;
}

void TcpLink::State::startAttempt(QDeadlineTimer deadline)
{
    enter(Phase::Connecting);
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
            if (!start.inProgress)
                onSocketConnected();
            return;
        }
        io.lastFailure = start.failure;
    }
    failAttempt(io.lastFailure);
}

void TcpLink::State::onSocketConnected()
{
    enter(Phase::Greeting);
    std::lock_guard readLock(readMutex);
    reader.reset();
}

void TcpLink::State::failAttempt(int result, const QByteArray& detail)
{
    // A peer that answers but is no TIRO server is a mistake of configuration that a user in a
    // terminal must see; a server that is simply not there yet is the normal case of a retry.
    if (result == code(ConnectResult::NotTiroServer))
        qCWarning(lcTcpLink, "connection attempt failed: %s: %s",
                  qUtf8Printable(connectResultText(result)), detail.constData());
    else
        qCDebug(lcTcpLink) << "connection attempt failed:" << connectResultText(result);
    closeSocket();
    reportConnect(result);
    scheduleReconnect(connectResultText(result));
}

void TcpLink::State::becomeUp()
{
    if (!netio::enableWaitingReceive(io.fd, kReplyWaitSlice)) {
        failAttempt(code(ConnectResult::SocketError));
        return;
    }
    io.backoff = timeouts.reconnectFirst;
    {
        std::lock_guard lock(mutex);
        upFd = io.fd;
        const bool reported =
            io.attemptRequest != 0 && io.attemptRequest == connectRequest && !connectResult;
        if (reported)
            connectResult = code(ConnectResult::Connected);
        io.attemptRequest = 0;
        enterLocked(Phase::Up);
        // Queued with the phase's change, before any frame of the new connection is read.
        if (!reported)
            queue(Restored{});
    }
    connectDone.notify_all();
    qCDebug(lcTcpLink) << "connected";
}

bool TcpLink::State::reportConnect(int result)
{
    {
        std::lock_guard lock(mutex);
        if (io.attemptRequest == 0 || io.attemptRequest != connectRequest || connectResult)
            return false;
        connectResult = result;
        io.attemptRequest = 0;
    }
    connectDone.notify_all();
    return true;
}

// With readMutex held.
void TcpLink::State::dropConnection(const QByteArray& reason)
{
    const QString shown = plainReason(reason);
    enter(Phase::Broken, shown);
    qCWarning(lcTcpLink, "connection to the server closed: %s; reconnecting", reason.constData());
    closeSocket();
    scheduleReconnect(shown);
}

void TcpLink::State::scheduleReconnect(const QString& reason)
{
    io.reconnectAt = QDeadlineTimer(io.backoff);
    enter(Phase::WaitingToRetry, reason, io.backoff);
    io.backoff = std::min(io.backoff * 2, timeouts.reconnectMax);
}

// With readMutex held whenever the link is up, so that a call reading the socket never meets a
// closed descriptor.
void TcpLink::State::closeSocket()
{
    {
        std::lock_guard lock(mutex);
        upFd = -1;
        ioParked = false;
        unsentOut.clear();
        inFlight.dropUnanswered();
    }
    netio::closeSocket(io.fd);
    io.fd = -1;
}

short TcpLink::State::upInterest(QDeadlineTimer& wakeAt)
{
    std::lock_guard lock(mutex);
    if (ioParked)
        return 0;
    // While a call reads, it writes and watches the deadlines too.
    if (callsReading == 0)
        wakeAt = inFlight.nextDeadline();
    short interest = unsentOut.isEmpty() || callsReading > 0 ? 0 : POLLOUT;
    if (mayRead(Reader::Io))
        interest |= POLLIN;
    return interest;
}

// Commands sent without waiting have their deadlines too: a server that stopped answering them
// is noticed, and later commands fail at once.
void TcpLink::State::breakIfOverdue()
{
    std::lock_guard readLock(readMutex);
    qint64 overdue = 0;
    {
        std::lock_guard lock(mutex);
        if (phase == Phase::Up && callsReading == 0 && !ioParked)
            overdue = inFlight.overdue();
    }
    if (overdue != 0)
        dropConnection("the server stopped answering: no reply to request " +
                       QByteArray::number(overdue) + " in time");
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
            failAttempt(code(ConnectResult::NotTiroServer), "its first line is over 1 MiB");
        return;
    }
    const std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
    const auto* hello = frame ? std::get_if<wire::Hello>(&*frame) : nullptr;
    if (!hello || hello->protocol != wire::kProtocol) {
        failAttempt(code(ConnectResult::NotTiroServer),
                    "its first frame is no greeting of protocol 1: " + escapedStart(*line));
        return;
    }
    becomeUp();
    if (!isUp())
        return;
    // Frames may have come in the same packet as the greeting.
    Received rest = receiveFrames(io.fd, Reader::Io);
    applyFrames(rest.frames);
    if (!rest.fault.isEmpty())
        dropConnection(rest.fault);
    else if (rest.closed)
        dropConnection("the server closed the connection");
}

void TcpLink::State::serveUpSocket(short revents)
{
    std::lock_guard readLock(readMutex);
    bool failed = false;
    {
        std::lock_guard lock(mutex);
        if (callsReading > 0) {
            ioParked = true;
            return;
        }
        if (revents & POLLOUT)
            failed = !writeUnsent(io.fd);
    }
    if (failed) {
        dropConnection("sending failed");
        return;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    Received received = receiveFrames(io.fd, Reader::Io);
    // Everything that arrived whole before a fault is still delivered.
    applyFrames(received.frames);
    if (!received.fault.isEmpty())
        dropConnection(received.fault);
    else if (received.closed)
        dropConnection("the server closed the connection");
}
