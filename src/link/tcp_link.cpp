// SPDX-License-Identifier: MIT
// The user-interface side of TcpLink: Connect, SendCommand and the delivery of events. The I/O
// thread's side is in tcp_link_io.cpp.
#include "tcp_link.h"

#include "tcp_link_state.h"

#include <QPointer>
#include <QThread>

#include <poll.h>

Q_LOGGING_CATEGORY(lcTcpLink, "disc.link", QtInfoMsg)

namespace {

constexpr int code(ConnectResult result)
{
    return static_cast<int>(result);
}

// Events are delivered for this long at a time before the event loop gets its turn again, so
// that a flood of them does not freeze the window.
constexpr std::chrono::milliseconds kDeliverySlice{10};

std::chrono::steady_clock::time_point until(QDeadlineTimer deadline)
{
    return deadline.deadline<std::chrono::steady_clock>();
}

} // namespace

TcpLink::State::State(TcpLink& owner, Timeouts timeouts_)
    : link(owner), timeouts(timeouts_), chunk(kChunkBytes)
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

TcpLink::TcpLink(Timeouts timeouts, QObject* parent)
    : ServerLink(parent), d(std::make_unique<State>(*this, timeouts))
{
}

TcpLink::~TcpLink()
{
    // Joins the I/O thread before QObject's destructor drops the deliveries it posted, so that
    // none can be posted after that.
    Q_ASSERT(QThread::currentThread() == thread());
    d.reset();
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
    d->up = false;
    d->breakReason.clear();
    ++d->connectRequest;
    d->waker.wake();
    d->connectDone.wait_until(lock, until(deadline),
                              [this] { return d->connectResult.has_value(); });
    return d->connectResult.value_or(code(ConnectResult::TimedOut));
}

QString TcpLink::SendCommand(const QString& text)
{
    return request(text).value_or(QString());
}

// Sent one after the other for now: each waits for its reply before the next goes out.
bool TcpLink::post(const QString& text)
{
    return request(text).has_value();
}

qsizetype TcpLink::pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply)
{
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString> reply = request(textAt(i));
        if (!reply)
            return i;
        if (!onReply(i, *reply))
            return i + 1;
    }
    return count;
}

LinkStatus TcpLink::status() const
{
    LinkStatus status;
    status.state = isConnected() ? LinkStatus::State::Connected : LinkStatus::State::Connecting;
    return status;
}

std::optional<QString> TcpLink::request(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QDeadlineTimer deadline(d->timeouts.reply);
    State& s = *d;
    const qint64 id = s.lastId + 1;
    const QByteArray frame = wire::encodeCommand(id, text);
    if (frame.size() - 1 > wire::kMaxFrameBytes) {
        // The server would take it for a fault and close the connection.
        qCWarning(lcTcpLink, "command not sent: its frame of %lld bytes is over the limit",
                  static_cast<long long>(frame.size() - 1));
        return std::nullopt;
    }

    int fd = -1;
    {
        std::lock_guard lock(s.mutex);
        if (!s.up)
            return std::nullopt;
        s.lastId = id;
        s.awaitedId = id;
        s.reply.reset();
        s.replyLost = false;
        qsizetype sent = 0;
        if (s.unsentOut.isEmpty())
            sent = netio::sendSome(s.upFd, frame.constData(), frame.size());
        if (sent >= 0) {
            // What the socket cannot take now goes out as it drains, while the reply is awaited.
            s.unsentOut.append(frame.constData() + sent, frame.size() - sent);
            s.callerReading = true;
            fd = s.upFd;
        }
    }
    if (fd < 0) {
        s.requestBreak("sending failed");
        return std::nullopt;
    }
    std::optional<QString> reply = s.awaitReply(fd, deadline, id);
    bool handBack = false;
    {
        std::lock_guard lock(s.mutex);
        s.callerReading = false;
        s.awaitedId = 0;
        handBack = s.ioParked && !s.handBackPosted;
        s.handBackPosted = s.handBackPosted || handBack;
    }
    if (handBack)
        QMetaObject::invokeMethod(
            this, [this] { d->handSocketBack(); }, Qt::QueuedConnection);
    return reply;
}

bool TcpLink::isConnected() const
{
    std::lock_guard lock(d->mutex);
    return d->up;
}

void TcpLink::State::handSocketBack()
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    bool wake = false;
    {
        std::lock_guard lock(mutex);
        handBackPosted = false;
        wake = ioParked && !callerReading;
        ioParked = false;
    }
    if (wake)
        waker.wake();
}

// A link that failed is closed and reconnected by the I/O thread; until then, and until it is up
// again, every command fails at once instead of waiting out its deadline again.
void TcpLink::State::requestBreak(const QByteArray& reason)
{
    {
        std::lock_guard lock(mutex);
        up = false;
        awaitedId = 0;
        breakReason = reason;
    }
    waker.wake();
}

std::optional<QString> TcpLink::State::awaitReply(int fd, QDeadlineTimer deadline, qint64 id)
{
    for (bool first = true;; first = false) {
        bool sending = false;
        {
            std::lock_guard readLock(readMutex);
            {
                std::lock_guard lock(mutex);
                sending = !unsentOut.isEmpty();
            }
            // The first look only waits out a read that the I/O thread began before this call
            // took the socket over: that read may have taken the reply, or lost the connection.
            // Later ones sleep in the read itself, unless a tail of the command is still to go
            // out: then a wait for both directions comes first.
            Received received;
            if (!first) {
                received = receiveFrames(fd, false, sending ? FirstRead::Now : FirstRead::Waiting);
                applyFrames(received.frames);
            }
            std::optional<QString> answer;
            bool lost = false;
            {
                std::lock_guard lock(mutex);
                answer = std::exchange(reply, std::nullopt);
                lost = replyLost;
            }
            if (!received.fault.isEmpty())
                requestBreak(received.fault);
            else if (received.closed)
                requestBreak("the server closed the connection");
            if (answer || lost || !received.fault.isEmpty() || received.closed)
                return answer;
        }
        if (deadline.hasExpired()) {
            requestBreak("no reply to request " + QByteArray::number(id) + " in time");
            return std::nullopt;
        }
        if (!sending)
            continue;
        pollfd socket{fd, POLLIN | POLLOUT, 0};
        netio::waitFor(&socket, 1, deadline);
        if (socket.revents & POLLOUT) {
            std::unique_lock lock(mutex);
            const qsizetype sent = netio::sendSome(fd, unsentOut.constData(), unsentOut.size());
            if (sent < 0) {
                lock.unlock();
                requestBreak("sending failed");
                return std::nullopt;
            }
            unsentOut.remove(0, sent);
        }
    }
}

void TcpLink::State::deliverEvents()
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    // A handler that runs a nested event loop must not get a second delivery inside it: the
    // running one goes on, in order, once that handler has returned.
    if (deliveryRunning)
        return;
    deliveryRunning = true;
    const QPointer<TcpLink> alive(&link);
    const QDeadlineTimer slice(kDeliverySlice);
    for (;;) {
        if (delivering.empty()) {
            std::lock_guard lock(mutex);
            if (arrived.empty()) {
                deliveryPosted = false;
                break;
            }
            delivering.swap(arrived);
        }
        const wire::Event event = std::move(delivering.front());
        delivering.pop_front();
        if (undelivered.fetch_sub(1) - 1 <= kResumeReadingAt && readingPaused.exchange(false))
            waker.wake();
        Q_EMIT link.ServerEvent(event.source, event.text);
        if (!alive)
            return; // a handler destroyed the link, and this state with it
        if (slice.hasExpired()) {
            postDelivery(); // deliveryPosted stays set: this delivery goes on next turn
            break;
        }
    }
    deliveryRunning = false;
}
