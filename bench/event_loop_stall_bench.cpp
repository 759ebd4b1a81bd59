// SPDX-License-Identifier: MIT
// The longest stall of the window's event loop in two cases that hand it large work at once,
// each in the real window on the TCP link against tiro-sim:
//
// - switches: playlist loads of the 32767-item playlist, one after another, each clicked while
//   the one before is still filling and superseding it, as a user clicking through the chooser
//   would; until the last of them has filled every row and marked the current item. Each switch
//   is the click on "Load Playlist" with the time box emptied, which forces a load.
// - flood: messages of nearly 1 MiB each (the largest frame the wire allows), pushed by the
//   server as fast as the window takes them, on the page that shows the event log; until the
//   last one came. Another client of the simulator has it push them, as its speak[...] command
//   comes back to every client.
//
// In both a user clicks "Vol +" 50 ms in, and the time until its command reached the server is
// taken, as for the loads (watched_load.h).
//
//   event_loop_stall_bench [--case switches|flood|both] [--runs 3]
//                          [--switches 50] [--every 20: ms after a load started] [--size 32767]
//                          [--messages 50] [--filter TEXT: typed in the playlist's filter]
//                          [--alternate NAME: every other switch loads this playlist]
//                          [--latency MS: through the counting relay, half each way]
//                          [--busy N: threads of busy work on the same processors meanwhile]
#include "event_loop_gaps.h"
#include "latency.h"
#include "link_calls.h"
#include "panel_session.h"
#include "playlist_grid.h"
#include "run_stats.h"
#include "sim_process.h"
#include "vocabulary.h"
#include "warm_up.h"
#include "watched_load.h"
#include "wire_format.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kLargestPlaylist = 32767;
const QString kPlaylistName = QStringLiteral("big");

struct Options {
    bool switches = true;
    bool flood = true;
    int runs = 3;
    int switchCount = 50;
    int everyMs = 20;
    int size = kLargestPlaylist;
    int messages = 50;
    QString filter;  // the playlist filter's text during the switches
    QString other;   // a playlist every other switch loads, ending on the large one
    Latency latency; // through the counting relay, half of it each way
    int busy = 0;    // threads of busy work beside the benchmark, on its processors
};

// What one watched run gives beyond the longest stall.
struct CaseRun {
    double longestGapMs = 0;
    double totalMs = 0;
    qint64 mostInFlight = 0;
    double clickReachedMs = -1;
    int loadsStarted = 0; // switches: the grid's resets, one per switch taken
};

std::optional<int> positive(const QCommandLineParser& parser, const QCommandLineOption& option,
                            int most = std::numeric_limits<int>::max())
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < 1 || value > most) {
        std::fprintf(stderr, "event_loop_stall_bench: --%s wants a number from 1 to %d\n",
                     qPrintable(option.names().first()), most);
        return std::nullopt;
    }
    return value;
}

std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The longest stall of the window's event loop: playlist switches and a message flood."));
    parser.addHelpOption();
    const QCommandLineOption which(QStringLiteral("case"),
                                   QStringLiteral("switches, flood or both (default)."),
                                   QStringLiteral("CASE"), QStringLiteral("both"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per case."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption switches(QStringLiteral("switches"),
                                      QStringLiteral("Playlist loads, each superseding the last."),
                                      QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption every(
        QStringLiteral("every"),
        QStringLiteral("Milliseconds from the start of a load to the next switch."),
        QStringLiteral("MS"), QStringLiteral("20"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Items of the playlist (1 to 32767)."),
                                  QStringLiteral("N"), QString::number(kLargestPlaylist));
    const QCommandLineOption messages(QStringLiteral("messages"),
                                      QStringLiteral("Messages of the flood, 1 MiB each."),
                                      QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption filter(QStringLiteral("filter"),
                                    QStringLiteral("The playlist filter's text while switching."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption other(QStringLiteral("alternate"),
                                   QStringLiteral("Every other switch loads this playlist of the "
                                                  "simulator's, such as jazz."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("A round trip MS longer, through the relay "
                                                    "between the window and the simulator."),
                                     QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption busy(QStringLiteral("busy"),
                                  QStringLiteral("Threads of busy work on the benchmark's own "
                                                 "processors meanwhile, as on a loaded machine."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({which, runs, switches, every, size, messages, filter, other, latency, busy});
    parser.process(arguments);

    Options options;
    const QString chosen = parser.value(which);
    if (chosen != QLatin1String("both") && chosen != QLatin1String("switches") &&
        chosen != QLatin1String("flood")) {
        std::fprintf(stderr, "event_loop_stall_bench: --case is switches, flood or both\n");
        return std::nullopt;
    }
    options.switches = chosen != QLatin1String("flood");
    options.flood = chosen != QLatin1String("switches");
    const auto runCount = positive(parser, runs);
    const auto switchCount = positive(parser, switches);
    const auto everyMs = positive(parser, every, 60'000);
    const auto items = positive(parser, size, kLargestPlaylist);
    const auto messageCount = positive(parser, messages);
    if (!runCount || !switchCount || !everyMs || !items || !messageCount)
        return std::nullopt;
    options.runs = *runCount;
    options.switchCount = *switchCount;
    options.everyMs = *everyMs;
    options.size = *items;
    options.messages = *messageCount;
    options.filter = parser.value(filter);
    options.other = parser.value(other);
    const std::optional<Latency> parsedLatency = parseLatency(parser.value(latency), true);
    if (!parsedLatency) {
        std::fprintf(stderr, "event_loop_stall_bench: --latency wants milliseconds, such as 2\n");
        return std::nullopt;
    }
    options.latency = *parsedLatency;
    bool busyOk = false;
    options.busy = parser.value(busy).toInt(&busyOk);
    if (!busyOk || options.busy < 0 || options.busy > 64) {
        std::fprintf(stderr, "event_loop_stall_bench: --busy wants 0 to 64 threads\n");
        return std::nullopt;
    }
    return options;
}

// The window as a user has it before the first click: connected, the playlist chosen, and the
// page that the case works on shown.
std::unique_ptr<PanelSession> openPanel(const RemoteServer& server, bool playlistPage)
{
    auto panel = std::make_unique<PanelSession>(server.port, PanelSession::Shown::Yes, server.host);
    if (!panel->error().isEmpty()) {
        std::fprintf(stderr, "event_loop_stall_bench: %s\n", qPrintable(panel->error()));
        return nullptr;
    }
    panel->window().channels().send_cmd(vocabulary::loadplaylist(kPlaylistName));
    auto& chooser = *panel->controls().cboPlaylist;
    if (!runEventsUntil([&] { return chooser.currentText() == kPlaylistName; },
                        std::chrono::seconds(10))) {
        std::fprintf(stderr, "event_loop_stall_bench: the jukebox did not take playlist big\n");
        return nullptr;
    }
    if (playlistPage)
        panel->showPageOf(*panel->controls().btnPlaylist);
    else
        panel->showPageOf(*panel->controls().Text1);
    return panel;
}

// One playlist switch as the window takes it: the time box decides whether a load happens, and
// emptied it forces one, which supersedes the load under way.
void switchPlaylist(PanelSession& panel, const QString& to = {})
{
    if (!to.isEmpty())
        panel.window().channels().send_cmd(vocabulary::loadplaylist(to));
    panel.controls().txtPlaylistTime->clear();
    panel.controls().btnPlaylist->click();
}

// `switches` loads, each clicked `everyMs` after the one before it started (as the event loop
// takes the timer), so that it supersedes a load that is filling; until the last one has filled
// the grid and marked the current item. A switch clicked before the last one started would be
// one load for two clicks: the window loads a playlist once for the same announcement.
std::optional<double> runSwitches(PanelSession& panel, EventLoopGaps& gaps, const Options& options,
                                  CaseRun& run)
{
    const PlaylistModel& model = panel.window().playlistGrid().model();
    auto& table = *panel.controls().MSFlexGrid1;
    int resets = 0;
    int pointer = -1;
    int filledRows = 0;
    QTimer next;
    next.setSingleShot(true);
    next.setInterval(options.everyMs);
    QObject watch;
    // With another playlist, the switches alternate and the last one loads the large playlist.
    const auto playlistOf = [&options](int load) {
        if (options.other.isEmpty())
            return QString();
        return (options.switchCount - 1 - load) % 2 ? options.other : kPlaylistName;
    };
    int clicked = 0;
    QObject::connect(&next, &QTimer::timeout, &watch,
                     [&] { switchPlaylist(panel, playlistOf(clicked++)); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &watch, [&] {
        filledRows = 0;
        if (++resets < options.switchCount)
            next.start();
    });
    // The last load is done once every row holds its item and the pointer's row is current.
    const auto loaded = [&] {
        if (resets < options.switchCount || pointer < 1 || model.rowCount() != options.size)
            return false;
        while (filledRows < options.size &&
               model.data(model.index(filledRows, 0)).toString() == QString::number(filledRows + 1))
            ++filledRows;
        return filledRows == options.size &&
               table.selectionModel()->currentIndex().row() == pointer - 1;
    };
    qint64 doneNs = -1;
    QElapsedTimer clock;
    QObject::connect(&panel.link(), &ServerLink::ServerEvent, &watch,
                     [&](const QString& source, const QString& text) {
                         if (source != QLatin1String("cdjr") || doneNs >= 0)
                             return;
                         static const QLatin1String pointerWord("playlist_pointer[");
                         if (resets >= options.switchCount && text.startsWith(pointerWord) &&
                             text.endsWith(u']'))
                             pointer = text.mid(pointerWord.size()).chopped(1).toInt();
                         if (loaded()) {
                             doneNs = clock.nsecsElapsed();
                             gaps.stopMs();
                         }
                     });

    panel.controls().txtPlaylistFilter->setText(options.filter);
    warmUp([&panel](const QString& text) { link_calls::ask(panel.link(), text); });
    gaps.start();
    clock.start();
    switchPlaylist(panel, playlistOf(clicked++));
    if (!runEventsUntil([&] { return doneNs >= 0; }, std::chrono::minutes(2))) {
        std::fprintf(stderr,
                     "event_loop_stall_bench: the last load did not fill (%d of %d loads "
                     "started, %d of %d rows)\n",
                     resets, options.switchCount, filledRows, options.size);
        return std::nullopt;
    }
    run.totalMs = doneNs / 1e6;
    run.loadsStarted = resets;
    return gaps.stopMs();
}

// The longest speak[...] text whose command frame the wire still takes; the simulator pushes
// the same text back as a message, in a frame a little shorter.
QString floodText(qint64 id)
{
    const QString prefix = vocabulary::kScriptPrefix + QStringLiteral("speak[");
    const qsizetype framing = wire::encodeCommand(id, prefix + u']').size() - 1;
    QString text(wire::kMaxFrameBytes - framing, u'x');
    // Words of eight characters, as a text that a layout may break into lines.
    for (qsizetype i = 7; i < text.size(); i += 8)
        text[i] = u' ';
    return prefix + text + u']';
}

// Another client of the simulator, which has it push the flood: it writes its commands without
// waiting for their replies, as long as the window is at most `kAhead` messages behind, and reads
// and drops whatever comes back, each on a thread of its own, so that the window's event loop
// never waits on it. The simulator drops a client that falls 16 MiB behind; the window's link
// stops reading once its own backlog is full, so a flood any faster would only end the connection.
class FloodClient {
public:
    ~FloodClient() { stop(); }

    bool connect(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return m_fd >= 0 &&
               ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    static constexpr int kAhead = 8;

    // `taken` counts the messages that the window has taken.
    void start(std::vector<QByteArray> frames, const std::atomic<int>& taken)
    {
        m_reader = std::thread([this] {
            std::vector<char> buffer(1 << 20);
            while (::recv(m_fd, buffer.data(), buffer.size(), 0) > 0) {
            }
        });
        m_writer = std::thread([this, &taken, frames = std::move(frames)] {
            for (std::size_t i = 0; i < frames.size(); ++i) {
                while (int(i) - taken.load() >= kAhead && !m_stopping)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                const QByteArray& frame = frames[i];
                for (qsizetype sent = 0; sent < frame.size();) {
                    const ssize_t n = ::send(m_fd, frame.constData() + sent,
                                             size_t(frame.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0) {
                        m_failed = true;
                        return;
                    }
                    sent += n;
                }
            }
        });
    }

    bool failed() const { return m_failed; }

    void stop()
    {
        if (m_fd < 0)
            return;
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_writer.joinable())
            m_writer.join();
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::thread m_reader;
    std::thread m_writer;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopping{false};
};

// The flood: `messages` texts of 1 MiB pushed by the server to every client as fast as it takes
// the commands that make it push them.
std::optional<double> runFlood(PanelSession& panel, EventLoopGaps& gaps, quint16 simPort,
                               const Options& options, CaseRun& run)
{
    std::atomic<int> received{0};
    qint64 doneNs = -1;
    QElapsedTimer clock;
    QObject watch;
    QObject::connect(
        &panel.link(), &ServerLink::ServerEvent, &watch, [&](const QString&, const QString& text) {
            if (!text.startsWith(QLatin1String("speak[")) || text.size() < wire::kMaxFrameBytes / 2)
                return;
            if (++received == options.messages && doneNs < 0) {
                doneNs = clock.nsecsElapsed();
                gaps.stopMs();
            }
        });
    FloodClient pusher;
    if (!pusher.connect(simPort)) {
        std::fprintf(stderr, "event_loop_stall_bench: the flood's client cannot connect\n");
        return std::nullopt;
    }
    std::vector<QByteArray> frames;
    for (int id = 1; id <= options.messages; ++id)
        frames.push_back(wire::encodeCommand(id, floodText(id)));
    warmUp([&panel](const QString& text) { link_calls::ask(panel.link(), text); });
    gaps.start();
    clock.start();
    pusher.start(std::move(frames), received);
    const bool done =
        runEventsUntil([&] { return doneNs >= 0 || pusher.failed(); }, std::chrono::minutes(5));
    pusher.stop();
    if (!done || doneNs < 0) {
        std::fprintf(stderr, "event_loop_stall_bench: %d of %d messages came\n", received.load(),
                     options.messages);
        return std::nullopt;
    }
    run.totalMs = doneNs / 1e6;
    return gaps.stopMs();
}

// Work that competes with the window for its processors: each thread spins until the end. The
// threads are started after the benchmark pinned itself, and so share its processors.
class BusyWork {
public:
    explicit BusyWork(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyWork()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

void report(const char* which, const Options& options, const std::vector<CaseRun>& runs)
{
    std::vector<double> gaps, totals, clicks;
    double worst = 0;
    qint64 mostInFlight = 0;
    int fewestLoads = std::numeric_limits<int>::max();
    for (const CaseRun& run : runs) {
        gaps.push_back(run.longestGapMs);
        totals.push_back(run.totalMs);
        clicks.push_back(run.clickReachedMs);
        worst = std::max(worst, run.longestGapMs);
        mostInFlight = std::max(mostInFlight, run.mostInFlight);
        fewestLoads = std::min(fewestLoads, run.loadsStarted);
    }
    const bool switches = std::strcmp(which, "switches") == 0;
    std::printf("%-9s  med %10.1f %10.1f %10.1f %10.1f  (worst of %zu runs: %.1f ms)\n", which,
                median(gaps), median(totals), median(clicks), double(mostInFlight), runs.size(),
                worst);
    std::printf("RESULT name=event_loop_stall case=%s runs=%zu count=%d size=%d every_ms=%d "
                "filtered=%d alternate=%s latency_ms=%s busy=%d longest_gap_ms=%.1f "
                "worst_gap_ms=%.1f "
                "total_ms=%.1f click_reached_ms=%.1f most_in_flight=%lld loads_started=%d "
                "gap_spread_pct=%.1f\n",
                which, runs.size(), switches ? options.switchCount : options.messages,
                switches ? options.size : int(wire::kMaxFrameBytes), switches ? options.everyMs : 0,
                switches && !options.filter.isEmpty() ? 1 : 0,
                switches && !options.other.isEmpty() ? qPrintable(options.other) : "none",
                qPrintable(options.latency.text()), options.busy, median(gaps), worst,
                median(totals), median(clicks), static_cast<long long>(mostInFlight),
                switches ? fewestLoads : 0, spreadPercent(gaps));
    std::fflush(stdout);
}

// Runs one case `runs` times, each in a window of its own (see watchLoad).
bool measure(const char* which, const Options& options)
{
    const bool switches = std::strcmp(which, "switches") == 0;
    SimProcess sim;
    if (!sim.start(
            benchSimArguments({QStringLiteral("--big-playlist"), QString::number(options.size)}))) {
        std::fprintf(stderr, "event_loop_stall_bench: %s\n", qPrintable(sim.error()));
        return false;
    }
    const RemoteServer server{QStringLiteral("127.0.0.1"), sim.port()};
    std::vector<CaseRun> runs;
    for (int number = 1; number <= options.runs; ++number) {
        CaseRun run;
        std::unique_ptr<PanelSession> panel;
        const std::optional<Watched> watched = watchLoad(
            "event_loop_stall_bench", panel, server, options.latency,
            [switches](const RemoteServer& at) { return openPanel(at, switches); },
            [&](PanelSession& watchedPanel, EventLoopGaps& gaps) {
                return switches ? runSwitches(watchedPanel, gaps, options, run)
                                : runFlood(watchedPanel, gaps, sim.port(), options, run);
            });
        if (!watched)
            return false;
        run.longestGapMs = watched->longestGapMs;
        run.mostInFlight = watched->mostInFlight;
        run.clickReachedMs = watched->clickReachedMs;
        runs.push_back(run);
        std::printf("%-9s %4d %10.1f %10.1f %10.1f %10lld\n", which, number, run.longestGapMs,
                    run.totalMs, run.clickReachedMs, static_cast<long long>(run.mostInFlight));
        std::fflush(stdout);
        runEventsFor(kSettleTime);
    }
    report(which, options, runs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    prepareBenchApplication();
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options)
        return 2;
    std::printf("The window's event loop under large work: the longest time it went without a "
                "turn (stall),\nfrom the first click until the work was done (total), and a "
                "click on \"Vol +\" 50 ms in until it reached the server.\n"
                "switches: %d loads of the %d-item playlist, each %d ms after the one before "
                "started, superseding "
                "the last.\nflood: %d messages of 1 MiB pushed by the server, the event log "
                "shown.\n\n",
                options->switchCount, options->size, options->everyMs, options->messages);
    std::printf("%-9s %4s %10s %10s %10s %10s\n", "case", "run", "stall ms", "total ms", "click ms",
                "in flight");
    const BusyWork busy(options->busy);
    if (options->switches && !measure("switches", *options))
        return 1;
    if (options->flood && !measure("flood", *options))
        return 1;
    return 0;
}
