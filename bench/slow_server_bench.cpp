// SPDX-License-Identifier: MIT
// The loads against a slow server: `tiro-sim --service S` handles the commands of all its
// panels one after another, S ms each, as a server that runs a script for every command. For
// each S and each latency, the 32,767-item playlist load and the device tree of the house
// 2,50,10, in the real window on the TCP link, with Stop clicked all through the load:
//
// - the load's time, until it was complete or cut short;
// - its floor, the larger of the load's network-bound time (the same load at the same latency
//   against a server of no service time, S = 0, which is always measured first) and N x S, the
//   server's own time for the load's N requests; and the ratio of the two;
// - how long a click waited at the server: from the click on the window's Stop button until
//   the simulator took its command up, as its line on standard output tells (it prints a
//   command when its handling starts; this process reads the lines as they come), p50 and p99
//   over the clicks of all the cell's runs;
// - whether the load completed, and the event loop's longest stall meanwhile.
//
//   slow_server_bench [--loads playlist,devices] [--service 0,0.1,0.3,1,3,10]
//                     [--latency 0,1,5] [--size 32767] [--house 2,50,10] [--runs 3] [--hidden]
//
// One cell: --loads playlist --service 3 --latency 5 (its S = 0 row comes along, for the floor).
// Each run has a simulator and a window of its own, so that no backlog of a run that was cut
// short reaches the next. A cell whose load keeps the server busy for more than 10 s (N x S)
// runs once; a cell whose runs hold fewer than 20 clicks gets more runs, up to 5.
#include "event_loop_gaps.h"
#include "panel_session.h"
#include "run_stats.h"
#include "sim_process.h"
#include "window_loads.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr const char* kProgram = "slow_server_bench";
constexpr int kLargestPlaylist = 32767;
// The transport array's Stop: its command changes nothing that either load uses.
constexpr std::size_t kStop = 1;
const QByteArray kStopMarker = QByteArrayLiteral("cdj:playlist_stop");
constexpr int kLeastClicks = 20;
// Clicks are spread so that about this many fall inside a load of the expected time.
constexpr int kClicksPerLoad = 30;
// The first clicks come at least this often, so that a load cut short after a few seconds
// still holds them.
constexpr double kEarlyClickMs = 200;
constexpr int kEarlyClicks = 25;
constexpr double kLongCellMs = 10000;
constexpr int kMostRuns = 5;
// What the panel may have queued at the server, in requests, beyond the clicks themselves.
constexpr int kMostInFlight = 2048;

enum class Load { Playlist, Devices };

struct Options {
    std::vector<Load> loads;
    std::vector<double> services;
    std::vector<double> latencies;
    int size = kLargestPlaylist;
    HouseShape house{2, 50, 10};
    int runs = 3;
    PanelSession::Shown shown = PanelSession::Shown::Yes;
};

struct Run {
    double loadMs = 0;
    bool complete = false;
    qint64 answered = 0; // rows filled, or nodes in the tree
    double longestGapMs = 0;
    std::vector<double> clickDelaysMs; // infinity for a click the simulator never took up
};

struct Cell {
    Load load;
    double serviceMs;
    double latencyMs;
};

const char* loadName(Load load)
{
    return load == Load::Playlist ? "playlist" : "devices";
}

QString caseText(Load load, const Options& options)
{
    return load == Load::Playlist ? QString::number(options.size) : options.house.text();
}

qint64 requestsOf(Load load, const Options& options)
{
    // One request per item, and the size and the pointer.
    return load == Load::Playlist ? options.size + 2 : options.house.queries();
}

qint64 wholeOf(Load load, const Options& options)
{
    return load == Load::Playlist ? options.size : options.house.nodes();
}

QString msText(double ms)
{
    return QString::number(ms, 'g', 6);
}

std::optional<std::vector<double>> numberList(const QString& text)
{
    std::vector<double> numbers;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = part.trimmed().toDouble(&ok);
        if (!ok || !(number >= 0) || number > 60000)
            return std::nullopt;
        numbers.push_back(number);
    }
    if (numbers.empty())
        return std::nullopt;
    return numbers;
}

std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the loads against a server that handles its commands one after "
                       "another, and a click's wait at the server meanwhile."));
    parser.addHelpOption();
    const QCommandLineOption loads(QStringLiteral("loads"),
                                   QStringLiteral("playlist, devices, or both (default)."),
                                   QStringLiteral("list"), QStringLiteral("playlist,devices"));
    const QCommandLineOption services(
        QStringLiteral("service"),
        QStringLiteral("The server's time per command, ms (default 0,0.1,0.3,1,3,10); 0 is "
                       "measured in any case, for the floor."),
        QStringLiteral("list"), QStringLiteral("0,0.1,0.3,1,3,10"));
    const QCommandLineOption latencies(
        QStringLiteral("latency"),
        QStringLiteral("The simulator's latency, ms (default 0,1,5): it handles each command "
                       "that long after it came."),
        QStringLiteral("list"), QStringLiteral("0,1,5"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Items of the playlist (default 32767)."),
                                  QStringLiteral("N"), QString::number(kLargestPlaylist));
    const QCommandLineOption house(QStringLiteral("house"),
                                   QStringLiteral("Units, devices, codes (default 2,50,10)."),
                                   QStringLiteral("U,D,C"), QStringLiteral("2,50,10"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Runs of a cell whose load keeps the server busy "
                                                 "for 10 s at most (default 3)."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption hidden(QStringLiteral("hidden"),
                                    QStringLiteral("Never show the window."));
    parser.addOptions({loads, services, latencies, size, house, runs, hidden});
    parser.process(arguments);

    Options options;
    for (const QString& name : parser.value(loads).split(u',', Qt::SkipEmptyParts)) {
        if (name.trimmed() == QLatin1String("playlist")) {
            options.loads.push_back(Load::Playlist);
        } else if (name.trimmed() == QLatin1String("devices")) {
            options.loads.push_back(Load::Devices);
        } else {
            options.loads.clear();
            break;
        }
    }
    if (options.loads.empty()) {
        std::fprintf(stderr, "%s: --loads wants playlist, devices or both\n", kProgram);
        return std::nullopt;
    }
    const auto serviceList = numberList(parser.value(services));
    const auto latencyList = numberList(parser.value(latencies));
    if (!serviceList || !latencyList) {
        std::fprintf(stderr, "%s: --service and --latency want milliseconds, such as 0,0.1,3\n",
                     kProgram);
        return std::nullopt;
    }
    options.services = *serviceList;
    // The row of no service time is every cell's floor: first, and once.
    options.services.insert(options.services.begin(), 0.0);
    std::sort(options.services.begin(), options.services.end());
    options.services.erase(std::unique(options.services.begin(), options.services.end()),
                           options.services.end());
    options.latencies = *latencyList;
    bool ok = false;
    options.size = parser.value(size).toInt(&ok);
    if (!ok || options.size < 1 || options.size > kLargestPlaylist) {
        std::fprintf(stderr, "%s: --size wants 1 to %d\n", kProgram, kLargestPlaylist);
        return std::nullopt;
    }
    const std::optional<HouseShape> shape = parseHouseShape(parser.value(house));
    if (!shape) {
        std::fprintf(stderr, "%s: --house wants U,D,C (U at most 32767)\n", kProgram);
        return std::nullopt;
    }
    options.house = *shape;
    options.runs = parser.value(runs).toInt(&ok);
    if (!ok || options.runs < 1) {
        std::fprintf(stderr, "%s: --runs wants a positive number\n", kProgram);
        return std::nullopt;
    }
    options.shown = parser.isSet(hidden) ? PanelSession::Shown::No : PanelSession::Shown::Yes;
    return options;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the simulator took each Stop up, in order, as its reading thread saw the lines.
class StopLog {
public:
    void add(qint64 ns)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seenNs.push_back(ns);
    }
    std::vector<qint64> seen() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seenNs;
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_seenNs.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<qint64> m_seenNs;
};

// Stop, clicked on a schedule from the load's click: every `spacing` ms, but the first
// kEarlyClicks at most kEarlyClickMs apart. Each click's moment is when the event loop made it.
class Clicker {
public:
    Clicker(PanelSession& panel, double expectedMs) : m_panel(panel)
    {
        m_spacingMs = std::max(1.0, expectedMs / kClicksPerLoad);
        m_earlyMs = std::min(m_spacingMs, kEarlyClickMs);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { click(); });
    }

    void start()
    {
        m_clock.start();
        armNext();
    }
    void stop() { m_timer.stop(); }
    const std::vector<qint64>& clickedNs() const { return m_clickedNs; }

private:
    double offsetMs(std::size_t index) const
    {
        const double early = std::min<std::size_t>(index + 1, kEarlyClicks) * m_earlyMs;
        return early + (index + 1 > kEarlyClicks ? (index + 1 - kEarlyClicks) * m_spacingMs : 0);
    }
    void armNext()
    {
        // On the schedule from the start, so that late firings do not add up.
        const double left = offsetMs(m_clickedNs.size()) - m_clock.nsecsElapsed() / 1e6;
        m_timer.start(std::chrono::milliseconds(std::max<qint64>(0, std::llround(left))));
    }
    void click()
    {
        m_clickedNs.push_back(steadyNs());
        m_panel.controls().btn_Playlist[kStop]->click();
        armNext();
    }

    PanelSession& m_panel;
    double m_spacingMs = 1;
    double m_earlyMs = 1;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<qint64> m_clickedNs;
};

// One load with a simulator and a window of its own. With a click schedule for a load of
// `expectedMs`, Stop is clicked all through it; without, the load runs alone.
std::optional<Run> runOnce(const Options& options, const Cell& cell,
                           std::optional<double> expectedMs)
{
    StopLog stops;
    SimProcess sim;
    sim.watchOutput(kStopMarker, [&stops](qint64 ns, const QByteArray&) { stops.add(ns); });
    QStringList arguments{QStringLiteral("--no-http")};
    if (cell.load == Load::Playlist)
        arguments << QStringLiteral("--big-playlist") << QString::number(options.size);
    else
        arguments << QStringLiteral("--house") << options.house.text();
    // None at zero, so that a loopback run is today's.
    if (cell.latencyMs > 0)
        arguments << QStringLiteral("--latency") << msText(cell.latencyMs);
    if (cell.serviceMs > 0)
        arguments << QStringLiteral("--service") << msText(cell.serviceMs);
    if (!sim.start(arguments)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, qPrintable(sim.error()));
        return std::nullopt;
    }
    const RemoteServer server{QStringLiteral("127.0.0.1"), sim.port()};
    std::unique_ptr<PanelSession> panel = cell.load == Load::Playlist
                                              ? openPlaylistPanel(kProgram, server, options.shown)
                                              : openDevicePanel(kProgram, server, options.shown);
    if (!panel)
        return std::nullopt;

    const double serverMs = double(requestsOf(cell.load, options)) * cell.serviceMs;
    std::optional<Clicker> clicker;
    if (expectedMs)
        clicker.emplace(*panel, *expectedMs);
    // A timer of 1 ms rides along the timed load; a stall reads up to 1 ms long.
    EventLoopGaps gaps(std::chrono::milliseconds(1));
    LoadWatch watch;
    watch.gaps = &gaps;
    watch.started = [&clicker] {
        if (clicker)
            clicker->start();
    };
    watch.ended = [&clicker] {
        if (clicker)
            clicker->stop();
    };
    watch.timeout = std::chrono::milliseconds(
        std::max<qint64>(5 * 60 * 1000, std::llround(3 * std::max(serverMs, 1.0) + 60000)));
    Run run;
    if (cell.load == Load::Playlist) {
        const PlaylistLoadRun load = loadPlaylistInWindow(*panel, options.size, watch);
        run.loadMs = load.totalMs;
        run.complete = load.complete;
        run.answered = load.filledRows;
        run.longestGapMs = load.longestGapMs;
    } else {
        const DeviceLoadRun load = loadDevicesInWindow(*panel, options.house, watch);
        run.loadMs = load.ms;
        run.complete = load.complete;
        run.answered = load.nodes;
        run.longestGapMs = load.longestGapMs;
    }
    if (!clicker)
        return run;

    // The clicks wait at the server behind whatever the panel had queued there.
    const std::vector<qint64>& clicked = clicker->clickedNs();
    const double mostWaitMs =
        10000 + 2.0 * double(kMostInFlight + clicked.size()) * (cell.serviceMs + cell.latencyMs);
    runEventsUntil([&] { return stops.count() >= clicked.size(); },
                   std::chrono::milliseconds(std::llround(mostWaitMs)));
    const std::vector<qint64> seen = stops.seen();
    for (std::size_t i = 0; i < clicked.size(); ++i)
        run.clickDelaysMs.push_back(i < seen.size() ? (seen[i] - clicked[i]) / 1e6
                                                    : std::numeric_limits<double>::infinity());
    return run;
}

// The nearest-rank percentile; infinity when it falls on a click never taken up.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

struct Figures {
    double loadMs = 0;
    double longestGapMs = 0;
    double clickP50Ms = 0;
    double clickP99Ms = 0;
    std::size_t clicks = 0;
    std::size_t unseen = 0;
    int runs = 0;
    int completeRuns = 0;
    qint64 leastAnswered = 0;
};

std::optional<Figures> measureCell(const Options& options, const Cell& cell, double expectedMs)
{
    const double serverMs = double(requestsOf(cell.load, options)) * cell.serviceMs;
    const int planned = serverMs > kLongCellMs ? 1 : options.runs;
    std::vector<Run> runs;
    std::vector<double> delays;
    while (int(runs.size()) < planned ||
           (delays.size() < std::size_t(kLeastClicks) && int(runs.size()) < kMostRuns)) {
        const std::optional<Run> run = runOnce(options, cell, expectedMs);
        if (!run)
            return std::nullopt;
        runs.push_back(*run);
        delays.insert(delays.end(), run->clickDelaysMs.begin(), run->clickDelaysMs.end());
        std::fprintf(stderr, "%s: %s S=%s L=%s run %zu: %.1f ms, %s, %zu clicks\n", kProgram,
                     loadName(cell.load), qPrintable(msText(cell.serviceMs)),
                     qPrintable(msText(cell.latencyMs)), runs.size(), run->loadMs,
                     run->complete ? "complete" : "not complete", run->clickDelaysMs.size());
    }
    Figures figures;
    std::vector<double> times;
    figures.leastAnswered = std::numeric_limits<qint64>::max();
    for (const Run& run : runs) {
        times.push_back(run.loadMs);
        figures.longestGapMs = std::max(figures.longestGapMs, run.longestGapMs);
        figures.completeRuns += run.complete ? 1 : 0;
        figures.leastAnswered = std::min(figures.leastAnswered, run.answered);
    }
    figures.loadMs = median(times);
    figures.runs = int(runs.size());
    figures.clicks = delays.size();
    figures.unseen = std::size_t(
        std::count_if(delays.begin(), delays.end(), [](double ms) { return std::isinf(ms); }));
    figures.clickP50Ms = percentile(delays, 0.5);
    figures.clickP99Ms = percentile(delays, 0.99);
    return figures;
}

// A percentile for the RESULT line: -1 for a click never taken up, -2 for none at all.
double resultMs(double ms)
{
    return std::isinf(ms) ? -1 : std::isnan(ms) ? -2 : ms;
}

QString tableMs(double ms)
{
    return std::isinf(ms)   ? QStringLiteral("never")
           : std::isnan(ms) ? QStringLiteral("-")
                            : QString::number(ms, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    prepareBenchApplication();
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options)
        return 2;

    std::printf(
        "Loads against a server that handles its commands one after another, S ms each "
        "(tiro-sim --service S), at the simulator's latency L, with Stop clicked all through "
        "the load.\nFloor: the larger of the load at S = 0 and the same L, and N x S. Click: "
        "from the click until the simulator took its command up, p50 and p99 over every click "
        "of the cell's runs. Stall: the event loop's longest, by a 1 ms timer.\n\n");
    std::printf("%-8s %8s %5s %5s %4s %10s %10s %6s %9s %9s %6s %5s %9s\n", "load", "case", "S ms",
                "L ms", "runs", "load ms", "floor ms", "ratio", "click p50", "click p99", "clicks",
                "done", "stall ms");
    for (const Load load : options->loads) {
        const qint64 requests = requestsOf(load, *options);
        for (const double latencyMs : options->latencies) {
            std::optional<double> networkMs;
            for (const double serviceMs : options->services) {
                const Cell cell{load, serviceMs, latencyMs};
                double expectedMs = double(requests) * serviceMs;
                if (!networkMs) {
                    // The load alone, untimed, tells how long the clicks must go on for.
                    const std::optional<Run> probe = runOnce(*options, cell, std::nullopt);
                    if (!probe)
                        return 1;
                    expectedMs = std::max(expectedMs, probe->loadMs);
                } else {
                    expectedMs = std::max(expectedMs, *networkMs);
                }
                const std::optional<Figures> figures = measureCell(*options, cell, expectedMs);
                if (!figures)
                    return 1;
                if (!networkMs)
                    networkMs = figures->loadMs;
                const double serverMs = double(requests) * serviceMs;
                const double floorMs = std::max(*networkMs, serverMs);
                const double ratio = floorMs > 0 ? figures->loadMs / floorMs : 0;
                const bool completed = figures->completeRuns == figures->runs;
                std::printf("%-8s %8s %5s %5s %4d %10.1f %10.1f %6.2f %9s %9s %6zu %5s %9.1f\n",
                            loadName(load), qPrintable(caseText(load, *options)),
                            qPrintable(msText(serviceMs)), qPrintable(msText(latencyMs)),
                            figures->runs, figures->loadMs, floorMs, ratio,
                            qPrintable(tableMs(figures->clickP50Ms)),
                            qPrintable(tableMs(figures->clickP99Ms)), figures->clicks,
                            completed ? "yes" : "no", figures->longestGapMs);
                std::printf(
                    "RESULT name=slow_server load=%s case=%s queries=%lld service_ms=%s "
                    "latency_ms=%s runs=%d load_ms=%.1f floor_ms=%.1f network_ms=%.1f "
                    "server_ms=%.1f ratio=%.3f click_p50_ms=%.1f click_p99_ms=%.1f clicks=%zu "
                    "clicks_unseen=%zu completed=%d complete_runs=%d least_answered=%lld "
                    "whole=%lld longest_gap_ms=%.1f\n",
                    loadName(load), qPrintable(caseText(load, *options)),
                    static_cast<long long>(requests), qPrintable(msText(serviceMs)),
                    qPrintable(msText(latencyMs)), figures->runs, figures->loadMs, floorMs,
                    *networkMs, serverMs, ratio, resultMs(figures->clickP50Ms),
                    resultMs(figures->clickP99Ms), figures->clicks, figures->unseen,
                    completed ? 1 : 0, figures->completeRuns,
                    static_cast<long long>(figures->leastAnswered),
                    static_cast<long long>(wholeOf(load, *options)), figures->longestGapMs);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
