// SPDX-License-Identifier: MIT
// The user-interface side of TcpLink: construction, Connect, the phases and the status. The calls
// that send are in tcp_link_calls.cpp, the I/O thread in tcp_link_io.cpp, the delivery of what
// arrived in tcp_link_delivery.cpp.
#include "tcp_link.h"

#include "tcp_link_state.h"

#include <QMetaObject>
#include <QThread>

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
