// SPDX-License-Identifier: MIT
// "Load Devices" as a user sees it: the click runs the whole build, one query at a time, in the
// real window on the TCP link against tiro-sim's generated house. Beside it the floor: the same
// queries, in the same order and with the same texts, made by a blocking client that keeps only
// what the next query needs, each waiting for the one before it.
//
//   device_tree_bench [--house U,D,C, default 4,100,20] [--runs 3]
//                     [--latency MS: every simulator answers MS later, as across a network]
//                     [--relay: the latency is a relay's between the panel and the simulator]
//                     [--server IPv4:PORT: a simulator already running across a network path]
//                     [--hidden: never show the window]
//
// At a latency above zero the floor is computed, not timed (see latency.h), and so is not the
// link's sequential side. After the timed runs one more build is watched: how long the window's
// event loop stalls, and how many queries the panel has in flight at most, as a relay between it
// and the simulator counts them.
#include "blocking_client.h"
#include "event_loop_gaps.h"
#include "latency.h"
#include "link_calls.h"
#include "panel_session.h"
#include "process_memory.h"
#include "relay.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "text_helpers.h"
#include "vocabulary.h"
#include "warm_up.h"
#include "watched_load.h"
#include "window_loads.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Options {
    HouseShape house;
    int runs = 3;
    PanelSession::Shown shown = PanelSession::Shown::Yes;
    Latency latency;
    // Empty unless --server was given; main then starts two simulators of its own.
    std::optional<RemoteServer> server;
};

// One timed click. Both growths are measured from the resident size just before the warm-up, and a
// reading the platform does not give counts as 0.
struct PanelRun {
    double ms = 0;
    double rssGrowthMb = 0;
    double peakGrowthMb = 0;
    double longestGapMs = 0; // only in a watched run
};

std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times Load Devices against its floor."));
    parser.addHelpOption();
    const QCommandLineOption house(QStringLiteral("house"),
                                   QStringLiteral("Units, devices per unit, codes per device."),
                                   QStringLiteral("U,D,C"), QStringLiteral("4,100,20"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption latency(QStringLiteral("latency"),
                                     QStringLiteral("Every simulator handles each query MS after "
                                                    "it came (default 0)."),
                                     QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOption(house);
    const QCommandLineOption relay(QStringLiteral("relay"),
                                   QStringLiteral("The latency is a relay's between the panel and "
                                                  "its simulator, half of it each way, in place "
                                                  "of the simulator's own."));
    parser.addOption(latency);
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("Time the panel alone against a simulator already running there, across "
                       "a network path, started with the same --house."),
        QStringLiteral("IPv4:PORT"));
    parser.addOption(relay);
    parser.addOption(server);
    const QCommandLineOption hidden(QStringLiteral("hidden"),
                                    QStringLiteral("Never show the window, so that nothing is "
                                                   "painted: the cost of painting is the "
                                                   "difference."));
    parser.addOption(runs);
    parser.addOption(hidden);
    parser.process(arguments);

    Options options;
    const std::optional<HouseShape> shape = parseHouseShape(parser.value(house));
    if (!shape) {
        std::fprintf(stderr, "device_tree_bench: --house wants U,D,C (U at most 32767)\n");
        return std::nullopt;
    }
    options.house = *shape;
    bool ok = false;
    options.runs = parser.value(runs).toInt(&ok);
    if (!ok || options.runs < 1) {
        std::fprintf(stderr, "device_tree_bench: --runs wants a positive number\n");
        return std::nullopt;
    }
    const std::optional<Latency> parsedLatency =
        parseLatency(parser.value(latency), parser.isSet(relay));
    if (!parsedLatency) {
        std::fprintf(stderr, "device_tree_bench: --latency wants milliseconds, such as 2\n");
        return std::nullopt;
    }
    options.latency = *parsedLatency;
    if (parser.isSet(server)) {
        options.server = parseRemoteServer(parser.value(server));
        if (!options.server) {
            std::fprintf(stderr, "device_tree_bench: --server wants IPv4:PORT\n");
            return std::nullopt;
        }
    }
    options.shown = parser.isSet(hidden) ? PanelSession::Shown::No : PanelSession::Shown::Yes;
    return options;
}

// With `gaps`, the event loop is watched from the click until the tree is whole; no value when
// it is not.
std::optional<PanelRun> loadInPanel(PanelSession& panel, const HouseShape& house,
                                    EventLoopGaps* gaps = nullptr)
{
    LoadWatch watch;
    watch.gaps = gaps;
    watch.timeout = std::chrono::minutes(10);
    const DeviceLoadRun load = loadDevicesInWindow(panel, house, watch);
    if (!load.complete) {
        std::fprintf(stderr, "device_tree_bench: the tree holds %lld nodes, not %lld\n",
                     static_cast<long long>(load.nodes), static_cast<long long>(house.nodes()));
        return std::nullopt;
    }
    return PanelRun{load.ms, load.rssGrowthMb, load.peakGrowthMb, load.longestGapMs};
}

// Keeps two cases apart: no reply gives no value and ends the walk, while a reply without a usable
// number gives 0, so that the loop over it runs no rounds.
std::optional<qint32> countFromReply(const std::optional<QString>& reply)
{
    if (!reply)
        return std::nullopt;
    return RoundToInt32(LeadingNumber(*reply)).value_or(0);
}

// The build's queries without the tree, in its order; each text depends on the replies before
// it. No value as soon as one gets no reply.
template <typename Ask> std::optional<qint64> askBuildQueries(Ask ask)
{
    using namespace vocabulary;
    // Counts each query as it is asked. Callers compare the total with House::queries(), which
    // catches a walk that got replies but followed a different house.
    qint64 queries = 0;
    const auto counted = [&](const QString& text) {
        ++queries;
        return ask(text);
    };
    const std::optional<QString> unitsReply = counted(kNumDovras);
    // Unlike the other counts, a unit count that cannot be read ends the walk instead of counting
    // as 0.
    const std::optional<qint16> units = unitsReply ? TextToInt16(*unitsReply) : std::nullopt;
    if (!units)
        return std::nullopt;
    // The loop variables are wider than the counts they run to, so `<=` ends even at the largest
    // count. The unit's number is in none of the texts: every unit asks the same device count and
    // starts again at device 1.
    for (qint64 n = 1; n <= *units; ++n) {
        const std::optional<qint32> devices = countFromReply(counted(kNumDevices));
        if (!devices)
            return std::nullopt;
        for (qint64 d = 1; d <= *devices; ++d) {
            // The name is needed, not just its arrival: the number of codes and every code name
            // are asked for by it.
            const std::optional<QString> deviceName = counted(getDeviceName(d));
            if (!deviceName)
                return std::nullopt;
            const std::optional<qint32> codes = countFromReply(counted(getNumCodes(*deviceName)));
            if (!codes)
                return std::nullopt;
            for (qint64 c = 1; c <= *codes; ++c) {
                // The code name itself is dropped, since no later query depends on it.
                if (!counted(getCodeName(*deviceName, c)))
                    return std::nullopt;
            }
        }
    }
    return queries;
}

// Both the floor and the link are connected only while they work, so that neither meets the
// other's traffic.
std::optional<double> loadInFloor(quint16 port, const HouseShape& house)
{
    BlockingClient client;
    if (!client.connect(port)) {
        std::fprintf(stderr, "device_tree_bench: the floor client cannot connect\n");
        return std::nullopt;
    }
    warmUp([&client](const QString& text) { client.query(text); });
    QElapsedTimer clock;
    clock.start();
    const std::optional<qint64> queries =
        askBuildQueries([&client](const QString& text) { return client.query(text); });
    const qint64 ns = clock.nsecsElapsed();
    if (queries != house.queries()) {
        std::fprintf(stderr, "device_tree_bench: the floor client failed\n");
        return std::nullopt;
    }
    return ns / 1e6;
}

// The panel's link without the window and its tree.
std::optional<double> loadInLink(quint16 port, const HouseShape& house)
{
    TcpLink link;
    if (link_calls::connect(link, QStringLiteral("127.0.0.1"), port) != 0) {
        std::fprintf(stderr, "device_tree_bench: TcpLink cannot connect\n");
        return std::nullopt;
    }
    warmUp([&link](const QString& text) { link_calls::ask(link, text); });
    QElapsedTimer clock;
    clock.start();
    const std::optional<qint64> queries =
        askBuildQueries([&link](const QString& text) { return link_calls::ask(link, text); });
    const qint64 ns = clock.nsecsElapsed();
    if (queries != house.queries()) {
        std::fprintf(stderr, "device_tree_bench: TcpLink got no reply\n");
        return std::nullopt;
    }
    return ns / 1e6;
}

std::unique_ptr<PanelSession> openPanel(const RemoteServer& server, PanelSession::Shown shown)
{
    return openDevicePanel("device_tree_bench", server, shown);
}

} // namespace

int main(int argc, char** argv)
{
    prepareBenchApplication();
    QApplication app(argc, argv);
    std::optional<Options> options = parseOptions(app.arguments());
    if (!options)
        return 2;
    const HouseShape& house = options->house;

    // Each side has a simulator of its own, so that neither waits for the other's traffic.
    const QStringList simArguments = benchSimArguments(
        QStringList{QStringLiteral("--house"), house.text()} + options->latency.simArguments());
    SimProcess panelSim;
    SimProcess floorSim;
    RemoteServer sim{QStringLiteral("127.0.0.1"), 0};
    if (options->server) {
        // Across a real path the latency is what a round trip takes, and only the panel is timed.
        sim = *options->server;
        const std::optional<double> roundTripMs = medianRoundTripMs(sim);
        if (!roundTripMs) {
            std::fprintf(stderr, "device_tree_bench: no simulator answers at %s:%u\n",
                         qPrintable(sim.host), unsigned(sim.port));
            return 1;
        }
        options->latency = Latency{*roundTripMs, false, true};
    } else if (!panelSim.start(simArguments) || !floorSim.start(simArguments)) {
        std::fprintf(stderr, "device_tree_bench: %s\n",
                     qPrintable(panelSim.error() + floorSim.error()));
        return 1;
    } else {
        sim.port = panelSim.port();
    }
    // Declared before the window, so that it outlives the window's connection through it.
    std::unique_ptr<Relay> panelRelay;
    RemoteServer panelServer = sim;
    if (options->latency.viaRelay) {
        panelRelay = std::make_unique<Relay>(options->latency.relayDelayEachWay());
        if (!panelRelay->start(sim.port, qPrintable(sim.host))) {
            std::fprintf(stderr, "device_tree_bench: the relay cannot start\n");
            return 1;
        }
        panelServer = {QStringLiteral("127.0.0.1"), panelRelay->port()};
    }
    std::unique_ptr<PanelSession> panel = openPanel(panelServer, options->shown);
    if (!panel)
        return 1;
    const Latency& latency = options->latency;
    std::printf("Load Devices: the window on TcpLink vs a blocking client (the floor), each "
                "against tiro-sim --house %s, at a latency of %s (%s):\n%lld queries, %lld "
                "nodes. Panel: the "
                "click, which runs the whole build.\nLink: the same queries one after another "
                "through TcpLink alone, no window%s.\nFloor: %s. Ratio: panel / floor, the "
                "median of the runs' ratios.\n\n",
                qPrintable(house.text()), qPrintable(latency.text() + QStringLiteral(" ms")),
                latency.acrossNetwork ? "a network path's round trip"
                : latency.viaRelay    ? "a relay's, half each way"
                                      : "the simulator's",
                static_cast<long long>(house.queries()), static_cast<long long>(house.nodes()),
                latency.isZero() ? "" : " (not timed at this latency)",
                latency.isZero() ? "the same queries by a blocking client"
                                 : "computed, queries x latency");
    std::printf("%4s %10s %10s %10s %6s %11s %9s %9s\n", "run", "panel ms", "link ms", "floor ms",
                "ratio", "floor us/q", "rss +MB", "peak +MB");
    std::vector<double> panelMs;
    std::vector<double> linkMs;
    std::vector<double> floorMs;
    std::vector<PanelRun> panelRuns;
    double floorPeakGrowth = 0;
    for (int run = 1; run <= options->runs; ++run) {
        const std::optional<PanelRun> panelRun = loadInPanel(*panel, house);
        if (!panelRun)
            return 1;
        std::optional<double> linkRun = 0.0;
        std::optional<double> floorRun = latency.sequentialFloorMs(house.queries());
        if (latency.isZero()) {
            runEventsFor(kSettleTime);
            linkRun = loadInLink(floorSim.port(), house);
            runEventsFor(kSettleTime);
            const double rssBeforeFloor = process_memory::residentMb().value_or(0);
            process_memory::resetPeak();
            floorRun = linkRun ? loadInFloor(floorSim.port(), house) : std::nullopt;
            if (!floorRun)
                return 1;
            floorPeakGrowth = std::max(
                floorPeakGrowth, process_memory::peakResidentMb().value_or(0) - rssBeforeFloor);
        }
        panelMs.push_back(panelRun->ms);
        linkMs.push_back(*linkRun);
        floorMs.push_back(*floorRun);
        panelRuns.push_back(*panelRun);
        std::printf("%4d %10.1f %10.1f %10.1f %6.2f %11.2f %9.1f %9.1f\n", run, panelRun->ms,
                    *linkRun, *floorRun, panelRun->ms / *floorRun,
                    1e3 * *floorRun / house.queries(), panelRun->rssGrowthMb,
                    panelRun->peakGrowthMb);
        std::fflush(stdout);
    }
    const double panelMedian = median(panelMs);
    const double linkMedian = median(linkMs);
    const double floorMedian = median(floorMs);
    double peakGrowth = 0;
    for (const PanelRun& run : panelRuns)
        peakGrowth = std::max(peakGrowth, run.peakGrowthMb);
    const double ratio = pairedRatio(panelMs, floorMs);
    std::printf(" med %10.1f %10.1f %10.1f %6.2f %11.2f %9.1f %9.1f\n", panelMedian, linkMedian,
                floorMedian, ratio, 1e3 * floorMedian / house.queries(),
                panelRuns.front().rssGrowthMb, peakGrowth);
    const double queries = double(house.queries());
    runEventsFor(kSettleTime);
    const std::optional<Watched> watched = watchLoad(
        "device_tree_bench", panel, sim, options->latency,
        [&options](const RemoteServer& server) { return openPanel(server, options->shown); },
        [&house](PanelSession& watchedPanel, EventLoopGaps& gaps) -> std::optional<double> {
            const std::optional<PanelRun> run = loadInPanel(watchedPanel, house, &gaps);
            return run ? std::optional(run->longestGapMs) : std::nullopt;
        });
    if (!watched)
        return 1;
    std::printf(
        "RESULT name=device_tree house=%s window=%s queries=%lld nodes=%lld runs=%d "
        "panel_ms=%.1f floor_ms=%.1f ratio=%.3f panel_us_per_query=%.2f floor_us_per_query=%.2f "
        "link_ms=%.1f link_ratio=%.3f rss_growth_mb=%.1f peak_growth_mb=%.1f "
        "floor_peak_growth_mb=%.1f panel_spread_pct=%.1f floor_spread_pct=%.1f latency_ms=%s "
        "floor=%s path=%s longest_gap_ms=%.1f most_in_flight=%lld click_reached_ms=%.1f\n",
        qPrintable(house.text()), options->shown == PanelSession::Shown::Yes ? "shown" : "hidden",
        static_cast<long long>(house.queries()), static_cast<long long>(house.nodes()),
        options->runs, panelMedian, floorMedian, ratio, 1e3 * panelMedian / queries,
        1e3 * floorMedian / queries, linkMedian, pairedRatio(linkMs, floorMs),
        panelRuns.front().rssGrowthMb, peakGrowth, floorPeakGrowth, spreadPercent(panelMs),
        spreadPercent(floorMs), qPrintable(latency.text()),
        latency.isZero() ? "measured" : "computed", latency.path(), watched->longestGapMs,
        static_cast<long long>(watched->mostInFlight), watched->clickReachedMs);
    std::printf("watched: the event loop's longest stall %.1f ms, at most %lld queries in flight, "
                "a click reached the server %.1f ms after it was made\n",
                watched->longestGapMs, static_cast<long long>(watched->mostInFlight),
                watched->clickReachedMs);
    return 0;
}
