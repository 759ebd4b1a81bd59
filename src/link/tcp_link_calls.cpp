// SPDX-License-Identifier: MIT
// The calls that send: a command without waiting (post), and runs of commands whose replies the
// caller reads (request, pipeline), each read in the calling thread.
#include "tcp_link_state.h"

#include <QMetaObject>
#include <QThread>

#include <poll.h>

std::optional<QByteArray> TcpLink::State::commandFrame(qint64 id, const QString& text)
{
    QByteArray frame = wire::encodeCommand(id, text);
    if (frame.size() - 1 > wire::kMaxFrameBytes) {
        // The server would take it for a fault and close the connection.
        qCWarning(lcTcpLink, "command not sent: its frame of %lld bytes is over the limit",
                  static_cast<long long>(frame.size() - 1));
        return std::nullopt;
    }
    return frame;
}

namespace {

// How a command that was not sent because the link is down is reported: a user who clicked
// it sees in the terminal that nothing went out.
void warnNotSent(const QString& text)
{
    qCWarning(lcTcpLink, "command not sent, not connected: %s", qUtf8Printable(text));
}

} // namespace

// Sends one frame without taking the socket over: its reply is dropped when it comes, by
// whoever reads, and its deadline is watched like any other.
qint64 TcpLink::State::send(const QString& text, InFlight::Wanted wanted)
{
    const qint64 id = lastId + 1;
    const std::optional<QByteArray> frame = commandFrame(id, text);
    if (!frame)
        return 0;
    bool failed = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        if (phase != Phase::Up) {
            warnNotSent(text);
            return 0;
        }
        lastId = id;
        // A reader that already watches an earlier deadline needs no wake-up for a later one;
        // one per command would cost a load of many commands a system call each.
        wake = inFlight.nextDeadline().isForever();
        inFlight.add(id, QDeadlineTimer(timeouts.reply), wanted, frame->size());
        unsentOut.append(*frame);
        failed = !writeUnsent(upFd);
        wake = wake || !unsentOut.isEmpty(); // the I/O thread writes what is left
    }
    if (failed) {
        requestBreak("sending failed");
        return 0;
    }
    if (wake)
        waker.wake();
    return id;
}

qsizetype TcpLink::State::runRequests(qsizetype count, const TextAt& textAt, const OnReply& onReply)
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    if (count <= 0)
        return 0;
    bool up = false;
    {
        std::lock_guard lock(mutex);
        up = phase == Phase::Up;
        callsReading += up ? 1 : 0;
    }
    if (!up) {
        warnNotSent(textAt(0));
        return 0;
    }
    Run run{count, textAt, onReply};
    for (;;) {
        if (!handOver(run))
            break; // the connection is gone: what was not answered never will be
        if (run.awaited.empty() && (!run.sending || run.sent == count))
            break;
        sendWindow(run);
        if (run.awaited.empty() && !run.sending)
            break;
        qint64 overdue = 0;
        {
            std::lock_guard lock(mutex);
            if (phase != Phase::Up)
                break;
            overdue = inFlight.overdue();
        }
        if (overdue != 0) {
            requestBreak("the server stopped answering: no reply to request " +
                         QByteArray::number(overdue) + " in time");
            break;
        }
        readForCall(run.awaited);
    }
    leaveCall();
    return run.handed;
}

// Hands the replies that have come to the caller, in the order of the commands. False when the
// connection is gone.
bool TcpLink::State::handOver(Run& run)
{
    while (!run.awaited.empty()) {
        std::optional<QString> reply;
        {
            std::lock_guard lock(mutex);
            const InFlight::Outcome outcome = inFlight.outcome(run.awaited.front());
            if (outcome == InFlight::Outcome::Gone)
                return false;
            if (outcome == InFlight::Outcome::Pending)
                return true;
            reply = inFlight.take(run.awaited.front());
        }
        run.awaited.pop_front();
        if (!run.onReply(run.handed++, *reply)) {
            run.sending = false;
            std::lock_guard lock(mutex);
            for (const qint64 id : run.awaited)
                inFlight.unwant(id);
            run.awaited.clear();
        }
    }
    return true;
}

// Sends as many of the run's commands as the bounds in flight allow, in one write.
void TcpLink::State::sendWindow(Run& run)
{
    QByteArray batch;
    while (run.sending && run.sent < run.count) {
        if (!run.held) {
            // Encoded outside the lock: textAt is the caller's code.
            const QString text = run.textAt(run.sent);
            run.held = commandFrame(lastId + 1, text);
            if (!run.held) {
                run.sending = false; // a command over the limit ends the run before it
                break;
            }
            ++lastId;
        }
        std::lock_guard lock(mutex);
        const bool first = inFlight.empty() && batch.isEmpty();
        if (!first && (inFlight.size() >= limits.inFlight ||
                       inFlight.bytes() + run.held->size() > limits.inFlightBytes))
            break;
        inFlight.add(lastId, QDeadlineTimer(timeouts.reply), InFlight::Wanted::Yes,
                     run.held->size());
        run.awaited.push_back(lastId);
        batch.append(*run.held);
        run.held.reset();
        ++run.sent;
    }
    if (batch.isEmpty())
        return;
    bool failed = false;
    {
        std::lock_guard lock(mutex);
        unsentOut.append(batch);
        failed = phase != Phase::Up || !writeUnsent(upFd);
    }
    if (failed)
        requestBreak("sending failed");
}

// One look at the socket for a call: written to while frames wait to go out, read unless the
// backlog of undelivered events is full. Sleeps up to a slice when there is nothing to do.
void TcpLink::State::readForCall(const std::deque<qint64>& awaited)
{
    std::unique_lock readLock(readMutex);
    int fd = -1;
    bool sending = false;
    bool full = false;
    {
        std::lock_guard lock(mutex);
        // The I/O thread may have read the reply while this call waited for readMutex; a
        // waiting read would then sleep a whole slice for nothing.
        if (!awaited.empty() && inFlight.outcome(awaited.front()) != InFlight::Outcome::Pending)
            return;
        if (phase != Phase::Up)
            return;
        fd = upFd;
        sending = !unsentOut.isEmpty();
        full = !mayRead(Reader::Call);
    }
    Received received;
    if (sending || full) {
        pollfd socket{fd, short((sending ? POLLOUT : 0) | (full ? 0 : POLLIN)), 0};
        // A full backlog leaves only the wait: the reply's deadline ends it.
        netio::waitFor(&socket, socket.events ? 1 : 0, QDeadlineTimer(kReplyWaitSlice));
        if (socket.revents & POLLOUT) {
            std::lock_guard lock(mutex);
            if (!writeUnsent(fd)) {
                readLock.unlock();
                requestBreak("sending failed");
                return;
            }
        }
        if (socket.revents & (POLLIN | POLLHUP | POLLERR))
            received = receiveFrames(fd, Reader::Call);
    } else {
        received = receiveFrames(fd, Reader::Call, FirstRead::Waiting);
    }
    applyFrames(received.frames);
    readLock.unlock();
    if (!received.fault.isEmpty())
        requestBreak(received.fault);
    else if (received.closed)
        requestBreak("the server closed the connection");
}

// A link that failed is closed and reconnected by the I/O thread; until then, and until it is up
// again, every command fails at once instead of waiting out its deadline again.
void TcpLink::State::requestBreak(const QByteArray& reason)
{
    const QString shown = plainReason(reason);
    if (!enter(Phase::Broken, shown))
        return;
    {
        std::lock_guard lock(mutex);
        brokenBecause = reason;
    }
    waker.wake();
}

void TcpLink::State::leaveCall()
{
    bool handBack = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        --callsReading;
        handBack = callsReading == 0 && ioParked && !handBackPosted;
        handBackPosted = handBackPosted || handBack;
        // An I/O thread that polls while the call read watches no deadline: the replies a
        // stopped run dropped, or commands posted meanwhile, still have theirs.
        wake = callsReading == 0 && !ioParked && (!inFlight.empty() || !unsentOut.isEmpty());
    }
    if (wake)
        waker.wake();
    // Only once the user-interface thread is back in its event loop: a run of calls, as a load
    // makes them, then wakes no second thread at all.
    if (handBack)
        QMetaObject::invokeMethod(
            &link, [this] { handSocketBack(); }, Qt::QueuedConnection);
}

void TcpLink::State::handSocketBack()
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        handBackPosted = false;
        wake = ioParked && callsReading == 0;
        if (wake)
            ioParked = false;
    }
    if (wake)
        waker.wake();
}
