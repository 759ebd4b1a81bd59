// SPDX-License-Identifier: MIT
// The user-interface side of TcpLink: it numbers the requests, keeps their handlers, hands the
// frames to the I/O thread (link_io.cpp) and delivers what arrived, in order.
#include "tcp_link.h"

#include "link_io.h"
#include "link_mailbox.h"
#include "request_pace.h"
#include "tcp_link_probe.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <deque>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(lcTcpLink, "disc.link", QtInfoMsg)

namespace {

// Arrivals are delivered for this long at a time before the event loop gets its turn again, so
// that a flood of them does not freeze the window.
constexpr std::chrono::milliseconds kDeliverySlice{10};
// A backlog this large, once delivered, gives its memory back to the system.
constexpr qsizetype kTrimAfterBytes = 8 * 1024 * 1024;

// glibc keeps the freed memory of a burst of small texts for the process; only a trim gives
// it back to the system.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// A user who clicked a command while the link is down sees in the terminal that nothing went out.
void warnNotSent(const QString& text)
{
    qCWarning(lcTcpLink, "command not sent, not connected: %s", qUtf8Printable(text));
}

} // namespace

struct TcpLink::State {
    State(TcpLink& owner, Timeouts timeouts, Limits limits);
    ~State();

    struct Awaited {
        qint64 id = 0;
        bool guarded = false;
        QPointer<QObject> context;
        ReplyHandler onReply;
    };

    void wakeIo();
    void deliverArrivals();
    void deliver(linkio::Arrival& arrival);
    void hand(Awaited& awaited, const RequestOutcome& outcome);
    // Fails the requests that wait, from the event loop: never inside a call.
    void failLater(std::deque<Awaited> requests, RequestFailure failure);
    void failAwaitedBefore(qint64 id);
    std::optional<QByteArray> frameFor(const QString& text);
    qint64 send(const QString& text, InFlight::Wanted wanted);

    TcpLink& link;
    const Limits limits;
    linkio::Inbox inbox;
    linkio::Outbox outbox;
    QThread thread;
    LinkIo* io = nullptr;

    // User-interface thread only.
    std::deque<Awaited> awaited; // in the order of their ids
    qint64 lastId = 0;
    quint64 connectCalls = 0;
    QString pinnedId;       // for the next Connect call
    quint64 connection = 0; // the connection the user-interface thread was told of; 0 while down
    LinkStatus status;
    qsizetype pace = RequestPace::Tuning{}.first; // the window the I/O thread measured last
    std::deque<linkio::Arrival> delivering;
    bool deliveryRunning = false;
    qsizetype largestBacklog = 0; // of undelivered bytes, since memory was last given back
};

TcpLink::State::State(TcpLink& owner, Timeouts timeouts, Limits limits_)
    : link(owner), limits(limits_)
{
    io = new LinkIo(timeouts, limits, inbox, outbox, [this] {
        QMetaObject::invokeMethod(
            &link, [this] { deliverArrivals(); }, Qt::QueuedConnection);
    });
    thread.setObjectName(QStringLiteral("disc_panel link"));
    io->moveToThread(&thread);
    thread.start();
}

TcpLink::State::~State()
{
    QMetaObject::invokeMethod(
        io,
        [this] {
            io->shutDown();
            delete io;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TcpLink::TcpLink(QObject* parent) : TcpLink(Timeouts{}, parent) {}

TcpLink::TcpLink(Timeouts timeouts, QObject* parent) : TcpLink(timeouts, Limits{}, parent) {}

TcpLink::TcpLink(Timeouts timeouts, Limits limits, QObject* parent)
    : ServerLink(parent), d(std::make_unique<State>(*this, timeouts, limits))
{
}

TcpLink::~TcpLink()
{
    // Stops the I/O thread before QObject's destructor drops the deliveries it posted, so that
    // none can be posted after that.
    Q_ASSERT(QThread::currentThread() == thread());
    d.reset();
}

void TcpLink::Connect(const QString& host, quint16 port)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const quint64 call = ++d->connectCalls;
    // The connection there was is left: what waited on it will never be answered.
    d->connection = 0;
    d->failLater(std::exchange(d->awaited, {}), RequestFailure::ConnectionLost);
    QMetaObject::invokeMethod(
        d->io,
        [io = d->io, host = host.toUtf8(), port, call, pinned = d->pinnedId] {
            io->connectTo(host, port, call, pinned);
        },
        Qt::QueuedConnection);
}

void TcpLink::setPinnedId(const QString& keyId)
{
    Q_ASSERT(QThread::currentThread() == thread());
    d->pinnedId = keyId;
}

void TcpLink::setClientKeyFile(const QString& path)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Queued like Connect, so the next Connect call's handshakes have it.
    QMetaObject::invokeMethod(
        d->io, [io = d->io, path] { io->setClientKeyFile(path); }, Qt::QueuedConnection);
}

std::optional<QByteArray> TcpLink::State::frameFor(const QString& text)
{
    QByteArray frame = wire::encodeCommand(lastId + 1, text);
    if (frame.size() - 1 > wire::kMaxFrameBytes) {
        // The server would take it for a fault and close the connection.
        qCWarning(lcTcpLink, "command not sent: its frame of %lld bytes is over the limit",
                  static_cast<long long>(frame.size() - 1));
        return std::nullopt;
    }
    return frame;
}

// The id of the frame handed to the I/O thread; 0 when nothing was sent.
qint64 TcpLink::State::send(const QString& text, InFlight::Wanted wanted)
{
    if (connection == 0) {
        warnNotSent(text);
        return 0;
    }
    std::optional<QByteArray> frame = frameFor(text);
    if (!frame)
        return 0;
    const qint64 id = ++lastId;
    if (outbox.put({connection, id, wanted, std::move(*frame)}))
        wakeIo();
    return id;
}

void TcpLink::State::wakeIo()
{
    QMetaObject::invokeMethod(io, &LinkIo::writeOutbox, Qt::QueuedConnection);
}

void TcpLink::request(const QString& text, QObject* context, ReplyHandler onReply)
{
    Q_ASSERT(QThread::currentThread() == thread());
    State::Awaited awaited{0, context != nullptr, context, std::move(onReply)};
    const bool up = d->connection != 0;
    awaited.id = d->send(text, InFlight::Wanted::Yes);
    if (awaited.id == 0) {
        std::deque<State::Awaited> failed;
        failed.push_back(std::move(awaited));
        d->failLater(std::move(failed),
                     up ? RequestFailure::TooLong : RequestFailure::NotConnected);
        return;
    }
    d->awaited.push_back(std::move(awaited));
}

bool TcpLink::post(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    return d->send(text, InFlight::Wanted::No) != 0;
}

qsizetype TcpLink::requestRoom() const
{
    // What waits to be delivered counts as in flight: a window that a slow window fills holds
    // the requests back too, rather than the replies.
    return std::max<qsizetype>(0, d->pace - qsizetype(d->awaited.size()));
}

bool TcpLink::isConnected() const
{
    return d->connection != 0;
}

LinkStatus TcpLink::status() const
{
    return d->status;
}

void TcpLink::State::hand(Awaited& awaited, const RequestOutcome& outcome)
{
    if (awaited.guarded && !awaited.context)
        return; // whoever asked is gone
    if (awaited.onReply)
        awaited.onReply(outcome);
}

void TcpLink::State::failLater(std::deque<Awaited> requests, RequestFailure failure)
{
    if (requests.empty())
        return;
    QMetaObject::invokeMethod(
        &link,
        [this, requests = std::move(requests), failure]() mutable {
            const QPointer<TcpLink> alive(&link);
            for (Awaited& awaited : requests) {
                hand(awaited, RequestOutcome{std::nullopt, failure});
                if (!alive)
                    return;
            }
        },
        Qt::QueuedConnection);
}

// The server answers in order: an answer to `id` means that no request before it will ever be.
void TcpLink::State::failAwaitedBefore(qint64 id)
{
    while (!awaited.empty() && awaited.front().id < id) {
        Awaited skipped = std::move(awaited.front());
        awaited.pop_front();
        hand(skipped, RequestOutcome{std::nullopt, RequestFailure::Skipped});
    }
}

void TcpLink::State::deliver(linkio::Arrival& arrival)
{
    if (auto* event = std::get_if<wire::Event>(&arrival)) {
        Q_EMIT link.ServerEvent(event->source, event->text);
    } else if (auto* answer = std::get_if<linkio::Answer>(&arrival)) {
        pace = answer->pace;
        failAwaitedBefore(answer->id);
        if (awaited.empty() || awaited.front().id != answer->id || !answer->reply)
            return;
        Awaited answered = std::move(awaited.front());
        awaited.pop_front();
        hand(answered, RequestOutcome{std::move(answer->reply), {}});
    } else if (const auto* overdue = std::get_if<linkio::Overdue>(&arrival)) {
        pace = overdue->pace;
        failAwaitedBefore(overdue->id);
        if (awaited.empty() || awaited.front().id != overdue->id)
            return;
        Awaited late = std::move(awaited.front());
        awaited.pop_front();
        hand(late, RequestOutcome{std::nullopt, RequestFailure::Overdue});
    } else if (const auto* change = std::get_if<linkio::StatusChange>(&arrival)) {
        if (change->epoch != connectCalls)
            return; // from before the last Connect call
        status = change->status;
        const quint64 before = std::exchange(connection, change->connection);
        if (connection != before)
            pace = RequestPace::Tuning{}.first; // as the I/O thread starts each connection
        if (before != 0 && before != connection) {
            // What waited on the connection that ended will never be answered.
            const QPointer<TcpLink> alive(&link);
            std::deque<Awaited> lost = std::exchange(awaited, {});
            for (Awaited& request : lost) {
                hand(request, RequestOutcome{std::nullopt, RequestFailure::ConnectionLost});
                if (!alive)
                    return;
            }
        }
        Q_EMIT link.statusChanged(status);
    } else if (const auto* done = std::get_if<linkio::ConnectDone>(&arrival)) {
        if (done->request == connectCalls)
            Q_EMIT link.connectFinished(done->result);
    } else if (const auto* restored = std::get_if<linkio::Restored>(&arrival)) {
        if (restored->epoch == connectCalls && connection != 0)
            Q_EMIT link.connectionRestored();
    }
}

void TcpLink::State::deliverArrivals()
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    // A handler that runs a nested event loop must not get a second delivery inside it: the
    // running one goes on, in order, once that handler has returned.
    if (deliveryRunning)
        return;
    deliveryRunning = true;
    const QPointer<TcpLink> alive(&link);
    const QDeadlineTimer slice(kDeliverySlice);
    bool more = true;
    while (more) {
        if (delivering.empty()) {
            delivering = inbox.take();
            if (delivering.empty()) {
                more = false;
                break;
            }
            largestBacklog = std::max(largestBacklog, inbox.bytes());
        }
        linkio::Arrival arrival = std::move(delivering.front());
        delivering.pop_front();
        if (inbox.delivered(arrival, limits.resumeAt()))
            QMetaObject::invokeMethod(io, &LinkIo::resumeReading, Qt::QueuedConnection);
        deliver(arrival);
        if (!alive)
            return; // a handler destroyed the link, and this state with it
        // A new connection's status and its restoration go together: nobody may act on the
        // connection before the window has restored its session.
        if (slice.hasExpired() && !std::holds_alternative<linkio::StatusChange>(arrival))
            break;
    }
    deliveryRunning = false;
    if (more) {
        // The inbox was not emptied, so it tells nobody of new arrivals: this delivery goes on
        // at the next turn, after the input and the painting that wait.
        QMetaObject::invokeMethod(
            &link, [this] { deliverArrivals(); }, Qt::QueuedConnection);
        return;
    }
    if (largestBacklog >= kTrimAfterBytes) {
        std::deque<linkio::Arrival>().swap(delivering);
        largestBacklog = 0;
        giveBackFreedMemory();
    }
}

qsizetype TcpLinkProbe::undeliveredBytes(const TcpLink& link)
{
    return link.d->inbox.bytes();
}

qsizetype TcpLinkProbe::peakUndeliveredBytes(const TcpLink& link)
{
    return link.d->inbox.peakBytes();
}

qsizetype TcpLinkProbe::pace(const TcpLink& link)
{
    return link.d->pace;
}
