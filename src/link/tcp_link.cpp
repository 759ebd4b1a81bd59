// SPDX-License-Identifier: MIT
// The user-interface side of TcpLink: Connect, the calls that send, and the phases. The I/O
// thread's side is in tcp_link_io.cpp, the delivery of what arrived in tcp_link_delivery.cpp.
#include "tcp_link.h"

#include "tcp_link_state.h"

#include <QMetaObject>
#include <QThread>

#include <poll.h>

Q_LOGGING_CATEGORY(lcTcpLink, "disc.link", QtInfoMsg)

namespace {

constexpr int code(ConnectResult result)
{
    return static_cast<int>(result);
}

std::chrono::steady_clock::time_point until(QDeadlineTimer deadline)
{
    return deadline.deadline<std::chrono::steady_clock>();
}

} // namespace

LinkStatus::State TcpLink::State::shownState(Phase phase)
{
    switch (phase) {
    case Phase::Idle:
        return LinkStatus::State::NotConnected;
    case Phase::Up:
        return LinkStatus::State::Connected;
    case Phase::Connecting:
    case Phase::Greeting:
    case Phase::Broken:
    case Phase::WaitingToRetry:
        break;
    }
    return LinkStatus::State::Connecting;
}

TcpLink::State::State(TcpLink& owner, Timeouts timeouts_, Limits limits_)
    : link(owner), timeouts(timeouts_), limits(limits_), chunk(kChunkBytes)
{
    if (waker.isValid())
        thread = std::thread([this] { run(); });
}

TcpLink::State::~State()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    waker.wake();
    if (thread.joinable())
        thread.join();
}

TcpLink::TcpLink(QObject* parent) : TcpLink(Timeouts{}, parent) {}

TcpLink::TcpLink(Timeouts timeouts, QObject* parent) : TcpLink(timeouts, Limits{}, parent) {}

TcpLink::TcpLink(Timeouts timeouts, Limits limits, QObject* parent)
    : ServerLink(parent), d(std::make_unique<State>(*this, timeouts, limits))
{
}

TcpLink::~TcpLink()
{
    // Joins the I/O thread before QObject's destructor drops the deliveries it posted, so that
    // none can be posted after that.
    Q_ASSERT(QThread::currentThread() == thread());
    d.reset();
}

bool TcpLink::State::allowed(Phase from, Phase to)
{
    switch (to) {
    case Phase::Idle:
        return false;
    case Phase::Connecting:
        return true; // a new Connect starts afresh from any phase
    case Phase::Greeting:
        return from == Phase::Connecting;
    case Phase::Up:
        return from == Phase::Greeting;
    case Phase::Broken:
        return from == Phase::Up;
    case Phase::WaitingToRetry:
        return from == Phase::Connecting || from == Phase::Greeting || from == Phase::Broken;
    }
    return false;
}

bool TcpLink::State::enter(Phase next, const QString& reason, std::chrono::milliseconds retryIn)
{
    std::lock_guard lock(mutex);
    return enterLocked(next, reason, retryIn);
}

bool TcpLink::State::enterLocked(Phase next, const QString& reason,
                                 std::chrono::milliseconds retryIn)
{
    if (!allowed(phase, next))
        return false;
    phase = next;
    LinkStatus now;
    now.state = shownState(next);
    // A failure stays the status' reason while the next attempts are under way.
    now.reason = next == Phase::Up ? QString() : reason.isEmpty() ? status.reason : reason;
    now.retryIn = next == Phase::WaitingToRetry ? retryIn : std::chrono::milliseconds(0);
    if (now != status) {
        status = now;
        queue(now);
    }
    return true;
}

void TcpLink::State::queue(Arrival arrival)
{
    arrived.push_back(std::move(arrival));
    if (!deliveryPosted) {
        deliveryPosted = true;
        QMetaObject::invokeMethod(
            &link, [this] { deliverArrivals(); }, Qt::QueuedConnection);
    }
}

bool TcpLink::State::isUp()
{
    std::lock_guard lock(mutex);
    return phase == Phase::Up;
}

int TcpLink::Connect(const QString& host, qint16 port)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!d->thread.joinable())
        return code(ConnectResult::SocketError);
    const QDeadlineTimer deadline(d->timeouts.connect);
    std::unique_lock lock(d->mutex);
    d->host = host.toUtf8();
    // The port arrives as a 16-bit signed number; ports above 32767 come as its bit pattern.
    d->port = static_cast<quint16>(port);
    d->connectDeadline = deadline;
    d->connectResult.reset();
    ++d->connectRequest;
    d->waker.wake();
    d->connectDone.wait_until(lock, until(deadline),
                              [this] { return d->connectResult.has_value(); });
    // Settled here, so that a connection made just too late is announced as a restoration.
    if (!d->connectResult)
        d->connectResult = code(ConnectResult::TimedOut);
    return *d->connectResult;
}

QString TcpLink::SendCommand(const QString& text)
{
    return request(text).value_or(QString());
}

std::optional<QString> TcpLink::request(const QString& text)
{
    std::optional<QString> reply;
    d->runRequests(
        1, [&text](qsizetype) { return text; },
        [&reply](qsizetype, const QString& answer) {
            reply = answer;
            return true;
        });
    return reply;
}

bool TcpLink::post(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    return d->send(text, InFlight::Wanted::No) != 0;
}

qsizetype TcpLink::pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply)
{
    return d->runRequests(count, textAt, onReply);
}

bool TcpLink::isConnected() const
{
    return d->isUp();
}

LinkStatus TcpLink::status() const
{
    std::lock_guard lock(d->mutex);
    return d->status;
}

qsizetype TcpLink::undeliveredBytes() const
{
    return d->undeliveredBytes.load();
}

qsizetype TcpLink::peakUndeliveredBytes() const
{
    return d->peakUndeliveredBytes.load();
}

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
    {
        std::lock_guard lock(mutex);
        if (phase != Phase::Up) {
            warnNotSent(text);
            return 0;
        }
        lastId = id;
        inFlight.add(id, QDeadlineTimer(timeouts.reply), wanted, frame->size());
        unsentOut.append(*frame);
        failed = !writeUnsent(upFd);
    }
    if (failed) {
        requestBreak("sending failed");
        return 0;
    }
    waker.wake(); // the I/O thread watches the new deadline, and writes what is left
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
    std::deque<qint64> awaited; // sent, in order, whose replies are not handed over yet
    qsizetype sent = 0;
    qsizetype handed = 0;
    bool sending = true;
    std::optional<QByteArray> held; // encoded, waiting for room in flight
    for (;;) {
        bool lost = false;
        while (!awaited.empty()) {
            std::optional<QString> reply;
            {
                std::lock_guard lock(mutex);
                const InFlight::Outcome outcome = inFlight.outcome(awaited.front());
                lost = outcome == InFlight::Outcome::Gone;
                if (outcome == InFlight::Outcome::Answered)
                    reply = inFlight.take(awaited.front());
            }
            if (!reply)
                break;
            awaited.pop_front();
            if (!onReply(handed++, *reply)) {
                sending = false;
                std::lock_guard lock(mutex);
                for (const qint64 id : awaited)
                    inFlight.unwant(id);
                awaited.clear();
            }
        }
        if (lost || (awaited.empty() && (!sending || sent == count)))
            break;
        if (sending && sent < count) {
            std::lock_guard lock(mutex);
            if (phase != Phase::Up)
                break;
        }
        // Frames are encoded outside the lock: textAt is the caller's code.
        QByteArray batch;
        while (sending && sent < count) {
            if (!held) {
                const QString text = textAt(sent);
                held = commandFrame(lastId + 1, text);
                if (!held) {
                    sending = false; // a command over the limit ends the run before it
                    break;
                }
                ++lastId;
            }
            std::lock_guard lock(mutex);
            const bool empty = inFlight.empty() && batch.isEmpty();
            if (!empty && (inFlight.size() >= limits.inFlight ||
                           inFlight.bytes() + held->size() > limits.inFlightBytes))
                break;
            inFlight.add(lastId, QDeadlineTimer(timeouts.reply), InFlight::Wanted::Yes,
                         held->size());
            awaited.push_back(lastId);
            batch.append(*held);
            held.reset();
            ++sent;
        }
        if (!batch.isEmpty()) {
            bool failed = false;
            {
                std::lock_guard lock(mutex);
                unsentOut.append(batch);
                failed = phase != Phase::Up || !writeUnsent(upFd);
            }
            if (failed)
                requestBreak("sending failed");
        }
        if (awaited.empty() && !sending)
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
        readForCall(awaited);
    }
    leaveCall();
    return handed;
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
    {
        std::lock_guard lock(mutex);
        --callsReading;
        handBack = callsReading == 0 && ioParked && !handBackPosted;
        handBackPosted = handBackPosted || handBack;
    }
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
