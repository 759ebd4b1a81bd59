// SPDX-License-Identifier: MIT
// Round trips per second through TcpLink against a minimal blocking client on a plain POSIX
// socket, both talking to the same tiny echo server over loopback. A playlist load is one round
// trip per item, so this rate is what bounds it.
//
//   link_roundtrip_bench [round trips per run, default 32768] [runs, default 5]
//   link_roundtrip_bench --pipeline [requests, default 32767] [runs, default 3]
//
// The first form waits for each reply before it sends the next request, through the event loop,
// as one query alone does. The second times a run of the requests (RequestRun) at several
// bounds of requests in flight, against an echo server that answers each request a fixed latency
// after it came (0 and 2 ms), without holding up the requests behind it, as a network link would.
#include "link_calls.h"
#include "process_memory.h"
#include "processors.h"
#include "run_stats.h"
#include "tcp_link.h"
#include "wire_format.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <mutex>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kCommand = QStringLiteral("WS_SS_CMD dovrax sendex cdj:playlist_getitem[12345]");

void setNoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), 0);
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

// Blocking reads into a LineReader until it gives a whole line.
std::optional<QByteArray> readLine(int fd, wire::LineReader& reader)
{
    char buffer[64 * 1024];
    for (;;) {
        if (std::optional<QByteArray> line = reader.next())
            return line;
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return std::nullopt;
        reader.append(QByteArray::fromRawData(buffer, received));
    }
}

// Greets each connection, then answers every command with its own text, in order, each
// `latency` after it arrived.
class EchoServer {
public:
    explicit EchoServer(std::chrono::microseconds latency = {}) : m_latency(latency)
    {
        m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length);
        listen(m_listenFd, 4);
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        close(m_listenFd);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            const int fd = accept(m_listenFd, nullptr, nullptr);
            if (fd < 0)
                return;
            setNoDelay(fd);
            writeAll(fd, wire::encodeHello());
            if (m_latency.count() == 0)
                answerAtOnce(fd);
            else
                answerLate(fd);
            close(fd);
        }
    }

    static void answerAtOnce(int fd)
    {
        wire::LineReader reader;
        while (const std::optional<QByteArray> line = readLine(fd, reader)) {
            const std::optional<wire::Command> command = wire::decodeCommand(*line);
            if (!command || !writeAll(fd, wire::encodeReply(command->id, command->command)))
                break;
        }
    }

    // A reader stamps each command as it comes; a writer sends each reply when it is due.
    void answerLate(int fd)
    {
        struct Due {
            Clock::time_point at;
            QByteArray reply;
        };
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Due> due;
        bool done = false;
        std::thread writer([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                ready.wait(lock, [&] { return done || !due.empty(); });
                if (due.empty())
                    return;
                Due next = std::move(due.front());
                due.pop_front();
                lock.unlock();
                std::this_thread::sleep_until(next.at);
                const bool written = writeAll(fd, next.reply);
                lock.lock();
                if (!written)
                    return;
            }
        });
        wire::LineReader reader;
        while (const std::optional<QByteArray> line = readLine(fd, reader)) {
            const std::optional<wire::Command> command = wire::decodeCommand(*line);
            if (!command)
                break;
            std::lock_guard lock(mutex);
            due.push_back(
                {Clock::now() + m_latency, wire::encodeReply(command->id, command->command)});
            ready.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
            due.clear();
        }
        ready.notify_one();
        shutdown(fd, SHUT_RDWR);
        writer.join();
    }

    std::chrono::microseconds m_latency;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The fastest a synchronous client can be: write the frame, block in recv() for the reply.
double blockingClientSeconds(quint16 port, int roundTrips)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    setNoDelay(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        qFatal("blocking client: cannot connect");
    wire::LineReader reader;
    readLine(fd, reader); // the greeting
    const auto start = Clock::now();
    for (int id = 1; id <= roundTrips; ++id) {
        writeAll(fd, wire::encodeCommand(id, kCommand));
        const std::optional<QByteArray> line = readLine(fd, reader);
        const auto frame = line ? wire::decodeServerFrame(*line) : std::nullopt;
        const auto* reply = frame ? std::get_if<wire::Reply>(&*frame) : nullptr;
        if (!reply || reply->id != id || reply->reply != kCommand)
            qFatal("blocking client: wrong reply");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    return seconds;
}

double tcpLinkSeconds(quint16 port, int roundTrips)
{
    TcpLink link;
    if (link_calls::connect(link, QStringLiteral("127.0.0.1"), port) != 0)
        qFatal("TcpLink: cannot connect");
    const auto start = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        if (link_calls::ask(link, kCommand) != kCommand)
            qFatal("TcpLink: wrong reply");
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double pipelinedSeconds(quint16 port, int requests, qsizetype bound)
{
    TcpLink link;
    if (link_calls::connect(link, QStringLiteral("127.0.0.1"), port) != 0)
        qFatal("TcpLink: cannot connect");
    RequestRun::Limits limits;
    limits.inFlight = bound;
    bool matched = true;
    RequestRun run(
        link, requests, [](qsizetype) { return kCommand; },
        [&matched](qsizetype, const QString& reply) { matched &= reply == kCommand; }, limits);
    const auto start = Clock::now();
    const qsizetype answered = link_calls::run(run);
    if (answered != requests || !matched)
        qFatal("TcpLink: a pipelined run ended early");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int pipelineTable(int requests, int runs)
{
    const qsizetype bounds[] = {1, 8, 32, 128, 256, 512, 1024, 2048};
    std::printf("%d pipelined requests, median of %d runs, seconds\n", requests, runs);
    for (const auto latency : {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
        EchoServer server(latency);
        for (const qsizetype bound : bounds) {
            // One at a time at 2 ms would take over a minute a run: computed, not timed.
            if (bound == 1 && latency.count() > 0) {
                std::printf("latency %4lld us  bound %4lld: %.3f s (computed floor)\n",
                            static_cast<long long>(latency.count()), static_cast<long long>(bound),
                            requests * latency.count() / 1e6);
                continue;
            }
            std::vector<double> seconds;
            for (int run = 0; run < runs; ++run)
                seconds.push_back(pipelinedSeconds(server.port(), requests, bound));
            std::printf("latency %4lld us  bound %4lld: %.3f s  %8.0f requests/s  spread %.0f%%\n",
                        static_cast<long long>(latency.count()), static_cast<long long>(bound),
                        median(seconds), requests / median(seconds), spreadPercent(seconds));
            std::printf("RESULT name=link_pipeline latency_us=%lld bound=%lld requests=%d "
                        "seconds=%.4f spread_pct=%.1f\n",
                        static_cast<long long>(latency.count()), static_cast<long long>(bound),
                        requests, median(seconds), spreadPercent(seconds));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    runOnTwoProcessors();
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--pipeline") == 0) {
        const int requests = argc > 2 ? std::max(1, atoi(argv[2])) : 32767;
        const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
        return pipelineTable(requests, runs);
    }
    const int roundTrips = argc > 1 ? std::max(1, atoi(argv[1])) : 32768;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    EchoServer server;
    std::vector<double> blocking;
    std::vector<double> link;
    double peakGrowthMb = 0;
    double floorPeakGrowthMb = 0;
    // Each side's peak above the resident size before its run.
    const auto peakGrowthOf = [](auto&& work) {
        const double before = process_memory::residentMb().value_or(0);
        process_memory::resetPeak();
        work();
        return process_memory::peakResidentMb().value_or(0) - before;
    };
    for (int run = 0; run < runs; ++run) {
        floorPeakGrowthMb =
            std::max(floorPeakGrowthMb, peakGrowthOf([&] {
                         blocking.push_back(blockingClientSeconds(server.port(), roundTrips));
                     }));
        peakGrowthMb = std::max(peakGrowthMb, peakGrowthOf([&] {
                                    link.push_back(tcpLinkSeconds(server.port(), roundTrips));
                                }));
    }
    // The median shows the usual case; the best run shows the cost of the mechanism itself,
    // least disturbed by whatever else the machine does.
    const auto report = [&](const char* name, const std::vector<double>& seconds) {
        const double typical = median(seconds);
        const double best = *std::min_element(seconds.begin(), seconds.end());
        std::printf("%-16s %8.0f round trips/s  %6.1f us each (median)  %6.1f us (best)\n", name,
                    roundTrips / typical, 1e6 * typical / roundTrips, 1e6 * best / roundTrips);
        return std::pair(typical, best);
    };
    std::printf("%d round trips per run, %d runs\n", roundTrips, runs);
    const auto [blockingTypical, blockingBest] = report("blocking client", blocking);
    const auto [linkTypical, linkBest] = report("TcpLink", link);
    std::printf("TcpLink / blocking time: %.2f (median)  %.2f (best)\n",
                linkTypical / blockingTypical, linkBest / blockingBest);
    std::printf("RESULT name=link_roundtrip round_trips=%d runs=%d panel_us=%.2f floor_us=%.2f "
                "ratio=%.3f panel_best_us=%.2f floor_best_us=%.2f best_ratio=%.3f "
                "peak_growth_mb=%.1f floor_peak_growth_mb=%.1f panel_spread_pct=%.1f "
                "floor_spread_pct=%.1f\n",
                roundTrips, runs, 1e6 * linkTypical / roundTrips,
                1e6 * blockingTypical / roundTrips, linkTypical / blockingTypical,
                1e6 * linkBest / roundTrips, 1e6 * blockingBest / roundTrips,
                linkBest / blockingBest, peakGrowthMb, floorPeakGrowthMb, spreadPercent(link),
                spreadPercent(blocking));
    return 0;
}
