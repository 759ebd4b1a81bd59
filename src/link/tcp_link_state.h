// SPDX-License-Identifier: MIT
#pragma once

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
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTcpLink)

// What the user-interface thread and the I/O thread share.
//
// The I/O thread connects, waits for the greeting, closes and reconnects the socket, and reads
// it while no command waits. SendCommand writes its own frame and then reads the socket itself
// until its reply has come, sleeping in the read, so that a reply wakes the waiting thread
// directly instead of through a second thread, with one system call per reply. Whoever reads
// holds readMutex, and the socket of a link that is up is closed only under it, so neither
// thread ever reads, writes or polls a closed or reused descriptor.
//
// A reply that comes while the I/O thread also polls the socket wakes that thread too; it then
// leaves the socket to SendCommand (ioParked) until the user-interface thread is back in its
// event loop, so that a run of commands, as a playlist load sends, wakes no second thread at all.
// No event is delivered before then anyway.
struct TcpLink::State {
    State(TcpLink& owner, Timeouts timeouts);
    ~State();

    // Above this many events not yet delivered, the I/O thread stops reading, so that a flood
    // is held back by TCP instead of filling memory; it resumes once delivery is down to half.
    // A waiting SendCommand reads on regardless: its reply may be behind the flood.
    static constexpr std::size_t kPauseReadingAt = 50'000;
    static constexpr std::size_t kResumeReadingAt = kPauseReadingAt / 2;

    TcpLink& link;
    const Timeouts timeouts;
    netio::Waker waker;

    std::mutex readMutex; // taken before mutex, never while holding it
    std::mutex mutex;
    std::condition_variable connectDone;

    // Guarded by mutex.
    bool stopping = false;
    QByteArray host;
    quint16 port = 0;
    quint64 connectRequest = 0; // counts Connect calls; each one starts the connection afresh
    QDeadlineTimer connectDeadline;
    std::optional<int> connectResult; // the outcome of the attempt for connectRequest
    bool up = false;                  // greeted and not broken: SendCommand may use the socket
    int upFd = -1;                    // the socket while up
    QByteArray breakReason;           // set by SendCommand: the I/O thread closes and reconnects
    bool callerReading = false;       // SendCommand reads the socket until its reply
    bool ioParked = false;            // the I/O thread leaves the socket alone until handed back
    bool handBackPosted = false;
    QByteArray unsentOut; // the tail of a command the socket could not take at once
    qint64 awaitedId = 0;
    std::optional<QString> reply;
    bool replyLost = false; // the connection went down while a reply was awaited
    std::deque<wire::Event> arrived;
    bool deliveryPosted = false;

    // Guarded by readMutex.
    static constexpr qsizetype kChunkBytes = 64 * 1024;
    // How long one waiting read of a reply sleeps before its deadline is looked at again.
    static constexpr std::chrono::milliseconds kReplyWaitSlice{10};
    wire::LineReader reader;
    std::vector<char> chunk;

    // Written by the I/O thread under mutex, read by the user-interface thread as a hint.
    std::atomic<bool> readingPaused{false};
    std::atomic<std::size_t> undelivered{0};

    // Both threads, with readMutex held.
    struct Received {
        std::vector<wire::ServerFrame> frames;
        QByteArray fault; // why the connection must close, if it must
        bool closed = false;
    };
    enum class FirstRead { Now, Waiting };
    Received receiveFrames(int fd, bool mayPause, FirstRead first = FirstRead::Now);
    void applyFrames(std::vector<wire::ServerFrame>& frames);
    void postDelivery();

    // User-interface thread only.
    qint64 lastId = 0;
    std::deque<wire::Event> delivering;
    bool deliveryRunning = false;
    void deliverEvents();
    void handSocketBack();
    std::optional<QString> awaitReply(int fd, QDeadlineTimer deadline, qint64 id);
    void requestBreak(const QByteArray& reason);

    // I/O thread only.
    enum class Phase { Idle, Waiting, Connecting, Greeting, Up };
    struct Io {
        Phase phase = Phase::Idle;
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
    void failAttempt(int result);
    void readGreeting();
    void becomeUp();
    void reportConnect(int result);
    void serveUpSocket(short revents);
    void dropConnection(const QByteArray& reason);
    void scheduleReconnect();
    void closeSocket();
    short upInterest();
    bool mayRead();
    void writeUnsent();

    std::thread thread;
};
