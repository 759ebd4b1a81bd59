// SPDX-License-Identifier: MIT
#pragma once

#include "in_flight.h"
#include "native_socket.h"
#include "tcp_link.h"
#include "wire_format.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTcpLink)

// What the user-interface thread and the I/O thread share.
//
// The phases of the connection, all changed by enter() (enterLocked()):
//
//   phase           socket                          owner of the socket
//   Idle            none                            -
//   Connecting      connect() under way             I/O thread
//   Greeting        connected, greeting awaited     I/O thread
//   Up              greeted                         whoever holds readMutex reads; anyone
//                                                   writes under mutex (see below)
//   Broken          open, no longer used            I/O thread, which closes it
//   WaitingToRetry  none                            -
//
//   from            to              when
//   any             Connecting      Connect is called (the I/O thread starts afresh)
//   Idle            Connecting      the first Connect
//   Connecting      Greeting        the TCP connection is made
//   Connecting      WaitingToRetry  refused, unreachable, no connection in time
//   Greeting        Up              the greeting of protocol 1 arrives in time
//   Greeting        WaitingToRetry  another first frame, none in time, the peer closed
//   Up              Broken          a reply overdue, a protocol fault, the peer closed, a write
//                                   failed: met by the I/O thread or by a call
//   Broken          WaitingToRetry  the I/O thread has closed the socket
//   WaitingToRetry  Connecting      the retry delay (doubling up to reconnectMax) has passed
//
// Only Up sends: in every other phase a call fails at once and sends nothing. Each change of
// phase that changes what status() shows queues a statusChanged; entering Up without a Connect
// call to report it to queues connectionRestored right behind, before any frame of the new
// connection is read.
//
// While Up, the I/O thread reads the socket when no call is under way. A call (request,
// pipeline) reads the socket itself until its replies have come, sleeping in the read, so that a
// reply wakes the waiting thread directly, with one system call per reply; the I/O thread sees it
// reading and leaves the socket alone (ioParked) until the user-interface thread is back in its
// event loop. Whoever reads holds readMutex, and the socket is closed only under it, so no thread
// ever reads a closed or reused descriptor. Frames go out in the order of the calls: written at
// once where the socket takes them, the rest queued in unsentOut, which whoever is reading
// writes out as the socket drains, so the two ends never block each other on full buffers.
//
// Requests sent and not yet answered are in inFlight, with their deadlines. Whoever reads
// watches the oldest one: overdue means the server stopped answering, and the link breaks.
//
// Events, status changes and the restoration of a connection are queued in `arrived` in the
// order they happened and delivered on the user-interface thread, never inside a call.
struct TcpLink::State {
    State(TcpLink& owner, Timeouts timeouts, Limits limits);
    ~State();

    enum class Phase { Idle, Connecting, Greeting, Up, Broken, WaitingToRetry };
    static bool allowed(Phase from, Phase to);
    static LinkStatus::State shownState(Phase phase);

    // Above this many events not yet delivered, the I/O thread stops reading, so that a flood
    // is held back by TCP instead of filling memory; a call reads on regardless, for its reply
    // may be behind the flood. The byte bound (Limits) holds for every reader. Reading resumes
    // once delivery is down to half of both.
    static constexpr std::size_t kPauseReadingAt = 50'000;
    static constexpr std::size_t kResumeReadingAt = kPauseReadingAt / 2;
    // One read of kChunkBytes can complete frames of at most this many bytes of text, so the
    // byte bound is kept by not reading with less room than this left.
    static constexpr qsizetype kChunkBytes = 64 * 1024;
    static constexpr qsizetype kReadRoom = 3 * (wire::kMaxFrameBytes + kChunkBytes);
    // A backlog this large, once delivered, gives its memory back to the system.
    static constexpr qsizetype kTrimAfterBytes = 8 * 1024 * 1024;
    // How long one waiting read of a reply sleeps before its deadline is looked at again.
    static constexpr std::chrono::milliseconds kReplyWaitSlice{10};

    TcpLink& link;
    const Timeouts timeouts;
    const Limits limits;
    netio::Waker waker;

    std::mutex readMutex; // taken before mutex, never while holding it
    std::mutex mutex;
    std::condition_variable connectDone;

    struct Restored {};
    using Arrival = std::variant<wire::Event, LinkStatus, Restored>;
    // The memory an undelivered event holds, as the byte bound counts it.
    static qsizetype heldBytes(const wire::Event& event)
    {
        return qsizetype(sizeof(Arrival)) +
               (event.source.size() + event.text.size()) * qsizetype(sizeof(QChar));
    }

    // Guarded by mutex.
    Phase phase = Phase::Idle;
    LinkStatus status;
    QByteArray brokenBecause; // why a call broke the link, for the I/O thread's warning
    bool stopping = false;
    QByteArray host;
    quint16 port = 0;
    quint64 connectRequest = 0; // counts Connect calls; each one starts the connection afresh
    QDeadlineTimer connectDeadline;
    std::optional<int> connectResult; // the outcome of the attempt for connectRequest
    int upFd = -1;                    // the socket while up
    InFlight inFlight;
    QByteArray unsentOut;  // frames, or their tails, that the socket could not take yet
    int callsReading = 0;  // calls that read the socket until their replies
    bool ioParked = false; // the I/O thread leaves the socket alone until handed back
    bool handBackPosted = false;
    std::deque<Arrival> arrived;
    bool deliveryPosted = false;

    // Guarded by readMutex.
    wire::LineReader reader;
    std::vector<char> chunk;

    // Counted by whoever reads, under mutex; counted down by delivery.
    std::atomic<bool> readingPaused{false};
    std::atomic<std::size_t> undelivered{0};
    std::atomic<qsizetype> undeliveredBytes{0};
    std::atomic<qsizetype> peakUndeliveredBytes{0};

    // Any thread, without mutex held: false when the link is in no phase to make this move.
    bool enter(Phase next, const QString& reason = {}, std::chrono::milliseconds retryIn = {});
    bool enterLocked(Phase next, const QString& reason = {},
                     std::chrono::milliseconds retryIn = {}); // with mutex held
    void queue(Arrival arrival);                              // with mutex held
    bool isUp();

    // Both threads, with readMutex held.
    enum class Reader { Io, Call };
    struct Received {
        std::vector<wire::ServerFrame> frames;
        QByteArray fault; // why the connection must close, if it must
        bool closed = false;
    };
    enum class FirstRead { Now, Waiting };
    Received receiveFrames(int fd, Reader reader, FirstRead first = FirstRead::Now);
    void applyFrames(std::vector<wire::ServerFrame>& frames);
    bool mayRead(Reader reader); // with mutex held
    bool writeUnsent(int fd);    // with mutex held; false when the write failed

    // User-interface thread only.
    qint64 lastId = 0;
    std::deque<Arrival> delivering;
    bool deliveryRunning = false;
    qsizetype largestBacklog = 0; // of undelivered bytes, since memory was last given back
    std::optional<QByteArray> commandFrame(qint64 id, const QString& text);
    qint64 send(const QString& text, InFlight::Wanted wanted);
    qsizetype runRequests(qsizetype count, const TextAt& textAt, const OnReply& onReply);
    struct Run {
        qsizetype count = 0;
        const TextAt& textAt;
        const OnReply& onReply;
        std::deque<qint64> awaited{}; // sent, in order, whose replies are not handed over yet
        qsizetype sent = 0;
        qsizetype handed = 0;
        bool sending = true;
        std::optional<QByteArray> held{}; // encoded, waiting for room in flight
    };
    bool handOver(Run& run);
    void sendWindow(Run& run);
    void readForCall(const std::deque<qint64>& awaited);
    void requestBreak(const QByteArray& reason);
    void leaveCall();
    void handSocketBack();
    void deliverArrivals();
    void countDelivered(const wire::Event& event);

    // I/O thread only.
    struct Io {
        int fd = -1;
        quint64 handledRequest = 0;
        quint64 attemptRequest = 0; // the Connect call the current attempt answers, 0 for none
        QDeadlineTimer attemptDeadline;
        std::vector<netio::Endpoint> endpoints;
        std::size_t nextEndpoint = 0;
        int lastFailure = 0;
        QDeadlineTimer reconnectAt{QDeadlineTimer::Forever};
        std::chrono::milliseconds backoff{0};
    } io;

    void run();
    bool takeRequests();
    void startAttempt(QDeadlineTimer deadline);
    void tryNextEndpoint();
    void onSocketConnected();
    void failAttempt(int result, const QByteArray& detail = {});
    void readGreeting();
    void becomeUp();
    bool reportConnect(int result);
    void serveUpSocket(short revents);
    void breakIfOverdue();
    void dropConnection(const QByteArray& reason);
    void scheduleReconnect(const QString& reason);
    void closeSocket();
    short upInterest(QDeadlineTimer& wakeAt);

    std::thread thread;
};

// What a status shows of why the connection broke: the reason without its details.
QString plainReason(const QByteArray& reason);

// The start of a line, escaped, that tells a server's author what went wrong.
QByteArray escapedStart(const QByteArray& line);
