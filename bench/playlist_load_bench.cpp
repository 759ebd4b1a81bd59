// SPDX-License-Identifier: MIT
// The whole playlist load as a user sees it: from the click on "Load Playlist" until the grid
// holds every item and the jukebox's current item is the grid's current row, in the real window
// on the TCP link against tiro-sim. Beside it the floor: the same round trips made by a blocking
// client that does nothing with the replies, each waiting for the one before it. The load is one
// request per item by design; on loopback the panel can only aim to come close to the floor, while
// across a network, where each round trip costs the latency, its requests in flight beat it.
//
//   playlist_load_bench [size, default 32767] [--sizes 100,1000,10000,32767] [--runs 3]
//                       [--latency MS: every simulator answers MS later, as across a network]
//                       [--relay: the latency is a relay's between the panel and the simulator]
//                       [--server IPv4:PORT: a simulator already running across a network path]
//                       [--hidden: never show the window] [--no-floor: the panel alone, to profile]
//
// At a latency above zero the floor is computed, not timed (see latency.h). After the timed runs
// one more load is watched: how long the window's event loop stalls, and how many requests the
// panel has in flight at most, as a relay between it and the simulator counts them.
#include "blocking_client.h"
#include "event_loop_gaps.h"
#include "latency.h"
#include "link_calls.h"
#include "panel_session.h"
#include "process_memory.h"
#include "relay.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "vocabulary.h"
#include "warm_up.h"
#include "watched_load.h"
#include "window_loads.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr int kLargestPlaylist = 32767;

struct Options {
    std::vector<int> sizes;
    int runs = 3;
    PanelSession::Shown shown = PanelSession::Shown::Yes;
    bool floor = true;
    Latency latency;
    std::optional<RemoteServer> server;
};

struct PanelRun {
    double totalMs = 0;
    double clickMs = 0;   // click until the load starts: the size request and its message
    double sendMs = 0;    // the load's requests, one round trip each
    double deliverMs = 0; // the item messages into the grid, and the pointer
    double rssGrowthMb = 0;
    double peakGrowthMb = 0;
    double longestGapMs = 0; // only in a watched run
};

std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the playlist load against its floor."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("size"), QStringLiteral("Items (1 to 32767)."));
    const QCommandLineOption sizes(QStringLiteral("sizes"),
                                   QStringLiteral("Several sizes, comma-separated."),
                                   QStringLiteral("list"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per size."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption noFloor(QStringLiteral("no-floor"),
                                     QStringLiteral("Time the panel only, for a profiler."));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Every simulator handles each request MS "
                                                    "after it came (default 0)."),
                                     QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOption(sizes);
    const QCommandLineOption relay(QStringLiteral("relay"),
                                   QStringLiteral("The latency is a relay's between the panel and "
                                                  "its simulator, half of it each way, in place "
                                                  "of the simulator's own."));
    parser.addOption(latency);
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Time the panel alone against a simulator already running there, across "
                       "a network path, started with --big-playlist of the one size given."),
        QStringLiteral("IPv4:PORT"));
    parser.addOption(relay);
    parser.addOption(server);
    const QCommandLineOption hidden(QStringLiteral("hidden"),
                                    QStringLiteral("Never show the window, so that nothing is "
                                                   "painted: the cost of painting is the "
                                                   "difference."));
    parser.addOption(runs);
    parser.addOption(hidden);
    parser.addOption(noFloor);
    parser.process(arguments);

    QStringList texts = parser.positionalArguments();
    if (parser.isSet(sizes))
        texts += parser.value(sizes).split(u',', Qt::SkipEmptyParts);
    if (texts.isEmpty())
        texts << QString::number(kLargestPlaylist);
    Options options;
    for (const QString& text : texts) {
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        if (!ok || size < 1 || size > kLargestPlaylist) {
            std::fprintf(stderr, "playlist_load_bench: size %s is not 1 to %d\n", qPrintable(text),
                         kLargestPlaylist);
            return std::nullopt;
        }
        options.sizes.push_back(size);
    }
    bool ok = false;
    options.runs = parser.value(runs).toInt(&ok);
    if (!ok || options.runs < 1) {
        std::fprintf(stderr, "playlist_load_bench: --runs wants a positive number\n");
        return std::nullopt;
    }
    const std::optional<Latency> parsedLatency =
        parseLatency(parser.value(latency), parser.isSet(relay));
    if (!parsedLatency) {
        std::fprintf(stderr, "playlist_load_bench: --latency wants milliseconds, such as 2\n");
        return std::nullopt;
    }
    options.latency = *parsedLatency;
    if (parser.isSet(server)) {
        options.server = parseRemoteServer(parser.value(server));
        if (!options.server || options.sizes.size() != 1) {
            std::fprintf(stderr, "playlist_load_bench: --server wants IPv4:PORT and one size\n");
            return std::nullopt;
        }
    }
    options.floor = !parser.isSet(noFloor);
    options.shown = parser.isSet(hidden) ? PanelSession::Shown::No : PanelSession::Shown::Yes;
    return options;
}

// The panel's part, as a user makes it; no value when it did not complete.
// With `gaps`, the event loop is watched from the click until the load is done.
std::optional<PanelRun> loadInPanel(PanelSession& panel, int size, EventLoopGaps* gaps = nullptr)
{
    LoadWatch watch;
    watch.gaps = gaps;
    const PlaylistLoadRun load = loadPlaylistInWindow(panel, size, watch);
    if (!load.complete) {
        std::fprintf(stderr, "playlist_load_bench: the grid did not fill (%d of %d rows)\n",
                     load.filledRows, size);
        return std::nullopt;
    }
    return PanelRun{load.totalMs,     load.clickMs,      load.sendMs,      load.deliverMs,
                    load.rssGrowthMb, load.peakGrowthMb, load.longestGapMs};
}

// The requests of one load, in the panel's order; false as soon as one gets no reply.
template <typename Ask> bool askLoadRequests(int size, Ask ask)
{
    using namespace vocabulary;
    if (!ask(kJukeboxPrefix + kPlaylistSize))
        return false;
    for (int i = 1; i <= size; ++i) {
        if (!ask(kJukeboxPrefix + playlist_getitem(i)))
            return false;
    }
    return ask(kJukeboxPrefix + kPlaylistGetPointer);
}

// The floor: each request waits for its reply, and nothing is done with either.
std::optional<double> loadInFloor(quint16 port, int size)
{
    // Connected only while it works: the simulator sends its messages to every client, and one
    // that nobody reads would cost the simulator time in the other measurements.
    BlockingClient client;
    if (!client.connect(port)) {
        std::fprintf(stderr, "playlist_load_bench: the floor client cannot connect\n");
        return std::nullopt;
    }
    warmUp([&client](const QString& text) { client.query(text); });
    QElapsedTimer clock;
    clock.start();
    const bool ok = askLoadRequests(
        size, [&client](const QString& text) { return client.query(text).has_value(); });
    const qint64 ns = clock.nsecsElapsed();
    if (!ok) {
        std::fprintf(stderr, "playlist_load_bench: the floor client lost its connection\n");
        return std::nullopt;
    }
    return ns / 1e6;
}

// The panel's link without the window: the same requests through TcpLink, the items as one
// run as the grid sends them, and its messages delivered to nobody. Between it and the
// floor lies what the link saves or costs; between it and the panel's send stage, what the window
// does per request.
std::optional<double> loadInLink(quint16 simPort, int size, const Latency& latency)
{
    Relay relay(latency.relayDelayEachWay());
    quint16 port = simPort;
    if (latency.viaRelay) {
        if (!relay.start(simPort)) {
            std::fprintf(stderr, "playlist_load_bench: the relay cannot start\n");
            return std::nullopt;
        }
        port = relay.port();
    }
    TcpLink link;
    if (link_calls::connect(link, QStringLiteral("127.0.0.1"), port) != 0) {
        std::fprintf(stderr, "playlist_load_bench: TcpLink cannot connect\n");
        return std::nullopt;
    }
    warmUp([&link](const QString& text) { link_calls::ask(link, text); });
    using namespace vocabulary;
    RequestRun items(
        link, size, [](qsizetype index) { return kJukeboxPrefix + playlist_getitem(index + 1); },
        [](qsizetype, const QString&) {});
    QElapsedTimer clock;
    clock.start();
    const bool ok = link_calls::ask(link, kJukeboxPrefix + kPlaylistSize) &&
                    link_calls::run(items) == size &&
                    link_calls::ask(link, kJukeboxPrefix + kPlaylistGetPointer);
    const qint64 ns = clock.nsecsElapsed();
    runEventsFor(std::chrono::milliseconds(100)); // its messages, to nobody
    if (!ok) {
        std::fprintf(stderr, "playlist_load_bench: TcpLink got no reply\n");
        return std::nullopt;
    }
    return ns / 1e6;
}

std::unique_ptr<PanelSession> openPanel(const RemoteServer& server, PanelSession::Shown shown)
{
    return openPlaylistPanel("playlist_load_bench", server, shown);
}

struct Run {
    PanelRun panel;
    double linkMs = 0;
    double floorMs = 0;
    double floorPeakGrowthMb = 0;
};

bool measureSize(int size, Options options)
{
    // The panel has a simulator of its own; the link and the floor take turns on the other.
    // The simulator sends its messages to every client, so each would cost the others time.
    const QStringList simArguments =
        benchSimArguments(QStringList{QStringLiteral("--big-playlist"), QString::number(size)} +
                          options.latency.simArguments());
    SimProcess panelSim;
    SimProcess floorSim;
    RemoteServer sim{QStringLiteral("127.0.0.1"), 0};
    if (options.server) {
        // Across a real path the latency is what a round trip takes, and only the panel is timed.
        sim = *options.server;
        const std::optional<double> roundTripMs = medianRoundTripMs(sim);
        if (!roundTripMs) {
            std::fprintf(stderr, "playlist_load_bench: no simulator answers at %s:%u\n",
                         qPrintable(sim.host), unsigned(sim.port));
            return false;
        }
        options.latency = Latency{*roundTripMs, false, true};
        options.floor = false;
    } else if (!panelSim.start(simArguments) || !floorSim.start(simArguments)) {
        std::fprintf(stderr, "playlist_load_bench: %s\n",
                     qPrintable(panelSim.error() + floorSim.error()));
        return false;
    } else {
        sim.port = panelSim.port();
    }

    // Declared before the window, so that it outlives the window's connection through it.
    std::unique_ptr<Relay> panelRelay;
    RemoteServer panelServer = sim;
    if (options.latency.viaRelay) {
        panelRelay = std::make_unique<Relay>(options.latency.relayDelayEachWay());
        if (!panelRelay->start(sim.port, qPrintable(sim.host))) {
            std::fprintf(stderr, "playlist_load_bench: the relay cannot start\n");
            return false;
        }
        panelServer = {QStringLiteral("127.0.0.1"), panelRelay->port()};
    }
    std::unique_ptr<PanelSession> panel = openPanel(panelServer, options.shown);
    if (!panel)
        return false;
    if (!options.server) {
        BlockingClient client;
        if (!client.connect(floorSim.port()) ||
            !client.query(vocabulary::kScriptPrefix + vocabulary::loadplaylist(kBenchPlaylist))) {
            std::fprintf(stderr, "playlist_load_bench: cannot reach the second simulator\n");
            return false;
        }
    }

    const double rssAtStart = process_memory::residentMb().value_or(0);
    std::vector<Run> runs;
    for (int number = 1; number <= options.runs; ++number) {
        Run run;
        const std::optional<PanelRun> panelRun = loadInPanel(*panel, size);
        if (!panelRun)
            return false;
        run.panel = *panelRun;
        run.floorMs = options.latency.sequentialFloorMs(size + 2);
        if (options.floor) {
            runEventsFor(kSettleTime);
            const std::optional<double> linkMs = loadInLink(floorSim.port(), size, options.latency);
            if (!linkMs)
                return false;
            run.linkMs = *linkMs;
            if (options.latency.isZero()) {
                runEventsFor(kSettleTime);
                const double rssBeforeFloor = process_memory::residentMb().value_or(0);
                process_memory::resetPeak();
                const std::optional<double> floorMs = loadInFloor(floorSim.port(), size);
                if (!floorMs)
                    return false;
                run.floorMs = *floorMs;
                run.floorPeakGrowthMb =
                    process_memory::peakResidentMb().value_or(0) - rssBeforeFloor;
            }
        }
        runs.push_back(run);
        std::printf("%6d %4d %10.1f %8.1f %9.1f %9.1f %9.1f %9.1f %6.2f %9.1f %9.1f\n", size,
                    number, run.panel.totalMs, run.panel.clickMs, run.panel.sendMs,
                    run.panel.deliverMs, run.linkMs, run.floorMs, run.panel.totalMs / run.floorMs,
                    run.panel.rssGrowthMb, run.panel.peakGrowthMb);
        std::fflush(stdout);
    }
    const double rssHeld = process_memory::residentMb().value_or(0) - rssAtStart;
    runEventsFor(kSettleTime);
    const std::optional<Watched> watched = watchLoad(
        "playlist_load_bench", panel, sim, options.latency,
        [&options](const RemoteServer& server) { return openPanel(server, options.shown); },
        [size](PanelSession& watchedPanel, EventLoopGaps& gaps) -> std::optional<double> {
            const std::optional<PanelRun> run = loadInPanel(watchedPanel, size, &gaps);
            return run ? std::optional(run->longestGapMs) : std::nullopt;
        });
    if (!watched)
        return false;

    const auto medianOf = [&runs](auto field) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(field(run));
        return median(values);
    };
    const auto spreadOf = [&runs](auto field) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(field(run));
        return spreadPercent(values);
    };
    const double panelMs = medianOf([](const Run& r) { return r.panel.totalMs; });
    const double clickMs = medianOf([](const Run& r) { return r.panel.clickMs; });
    const double sendMs = medianOf([](const Run& r) { return r.panel.sendMs; });
    const double deliverMs = medianOf([](const Run& r) { return r.panel.deliverMs; });
    const double linkMs = medianOf([](const Run& r) { return r.linkMs; });
    const double floorMs = medianOf([](const Run& r) { return r.floorMs; });
    const auto ratioOf = [&runs](auto field) {
        std::vector<double> panel;
        std::vector<double> floor;
        for (const Run& run : runs) {
            panel.push_back(field(run));
            floor.push_back(run.floorMs);
        }
        return pairedRatio(panel, floor);
    };
    const double ratio = ratioOf([](const Run& r) { return r.panel.totalMs; });
    const double linkRatio = ratioOf([](const Run& r) { return r.linkMs; });
    // The first run's growth is the one from an empty grid; later loads reuse the rows' room.
    const double rssGrowth = runs.front().panel.rssGrowthMb;
    double peakGrowth = 0;
    double floorPeakGrowth = 0;
    for (const Run& run : runs) {
        peakGrowth = std::max(peakGrowth, run.panel.peakGrowthMb);
        floorPeakGrowth = std::max(floorPeakGrowth, run.floorPeakGrowthMb);
    }
    // One request per item, and the size and the pointer.
    const int queries = size + 2;
    std::printf("%6d  med %10.1f %8.1f %9.1f %9.1f %9.1f %9.1f %6.2f %9.1f %9.1f\n", size, panelMs,
                clickMs, sendMs, deliverMs, linkMs, floorMs, ratio, rssGrowth, peakGrowth);
    std::printf("RESULT name=playlist_load size=%d window=%s runs=%d queries=%d panel_ms=%.1f "
                "floor_ms=%.1f ratio=%.3f panel_us_per_query=%.2f floor_us_per_query=%.2f "
                "link_ms=%.1f link_ratio=%.3f click_ms=%.1f send_ms=%.1f deliver_ms=%.1f "
                "rss_growth_mb=%.1f peak_growth_mb=%.1f floor_peak_growth_mb=%.1f "
                "rss_held_mb=%.1f panel_spread_pct=%.1f floor_spread_pct=%.1f latency_ms=%s "
                "floor=%s path=%s longest_gap_ms=%.1f most_in_flight=%lld click_reached_ms=%.1f\n",
                size, options.shown == PanelSession::Shown::Yes ? "shown" : "hidden", options.runs,
                queries, panelMs, floorMs, ratio, 1e3 * panelMs / queries, 1e3 * floorMs / queries,
                linkMs, linkRatio, clickMs, sendMs, deliverMs, rssGrowth, peakGrowth,
                floorPeakGrowth, rssHeld, spreadOf([](const Run& r) { return r.panel.totalMs; }),
                spreadOf([](const Run& r) { return r.floorMs; }),
                qPrintable(options.latency.text()),
                options.latency.isZero() ? "measured" : "computed", options.latency.path(),
                watched->longestGapMs, static_cast<long long>(watched->mostInFlight),
                watched->clickReachedMs);
    std::printf("%6d  watched: the event loop's longest stall %.1f ms, at most %lld requests in "
                "flight, a click reached the server %.1f ms after it was made\n",
                size, watched->longestGapMs, static_cast<long long>(watched->mostInFlight),
                watched->clickReachedMs);
    std::fflush(stdout);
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

    std::printf("Playlist load: the window on TcpLink vs a blocking client (the floor), each "
                "against tiro-sim --big-playlist SIZE, at a latency of %s (%s).\n"
                "Panel: from the click until every row is filled and the pointer row is "
                "current;\n  click = until the load starts, send = its requests, deliver = the "
                "items into the grid.\n"
                "Link: the same requests through TcpLink alone, no window, the items pipelined.\n"
                "Floor: playlist_size, playlist_getitem[1..SIZE], playlist_getpointer, one after "
                "another, %s.\n"
                "Ratio: panel / floor, the median of the runs' ratios.\n\n",
                options->server ? "its round trip"
                                : qPrintable(options->latency.text() + QStringLiteral(" ms")),
                options->server ? "across a network path, to a simulator already running"
                : options->latency.viaRelay ? "a relay's, half each way"
                                            : "the simulator's",
                options->latency.isZero() && !options->server ? "by a blocking client"
                                                              : "computed: queries x latency");
    std::printf("%6s %4s %10s %8s %9s %9s %9s %9s %6s %9s %9s\n", "size", "run", "panel ms",
                "click", "send", "deliver", "link ms", "floor ms", "ratio", "rss +MB", "peak +MB");
    for (const int size : options->sizes) {
        if (!measureSize(size, *options))
            return 1;
    }
    return 0;
}
