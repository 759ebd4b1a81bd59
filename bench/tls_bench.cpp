// SPDX-License-Identifier: MIT
// What TLS costs the panel, against plain text, in one run on loopback: the real window's
// 32,767-item playlist load and its device tree of the house 4,100,20, the round trip of one
// query through TcpLink, and the connection's set-up (from Connect until it is connected: TCP,
// the invitation and the handshake, and the greeting). Two simulators, one plain and one with
// --tls, and the runs of each measurement alternate between them, so that a slow spell of the
// machine falls on both. Then the set-up again, against a third simulator with --tls
// --require-pairing that has paired the benchmark's own key: what the panel's key, asked for
// and checked in each handshake, adds; in turns of 20 with the TLS one.
//
//   tls_bench [--runs 3] [--round-trips 2000] [--setups 200]
#include "pairing_request.h"
#include "panel_session.h"
#include "run_stats.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "window_loads.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kItems = 32767;
const HouseShape kHouse{4, 100, 20};

struct Side {
    const char* name;
    SimProcess sim;
    std::vector<double> loadMs, treeMs, roundTripUs, setupMs;
};

// Connect to connected, `count` times, each a connection afresh, with the panel's own key in
// `keyFile` (none when empty).
bool timeSetups(quint16 port, int count, std::vector<double>& ms, const QString& keyFile = {})
{
    TcpLink link;
    link.setClientKeyFile(keyFile);
    for (int i = 0; i < count; ++i) {
        bool done = false;
        ConnectResult result = ConnectResult::SocketError;
        const auto connection =
            QObject::connect(&link, &ServerLink::connectFinished, [&](ConnectResult r) {
                result = r;
                done = true;
            });
        QElapsedTimer timer;
        timer.start();
        link.Connect(QStringLiteral("127.0.0.1"), port);
        const bool came = runEventsUntil([&] { return done; }, std::chrono::seconds(10));
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        QObject::disconnect(connection);
        if (!came || result != ConnectResult::Connected)
            return false;
        ms.push_back(elapsed);
    }
    return true;
}

// One query at a time, each waiting for the one before it.
bool timeRoundTrips(quint16 port, int count, std::vector<double>& us)
{
    TcpLink link;
    bool connected = false;
    QObject::connect(&link, &ServerLink::connectFinished,
                     [&](ConnectResult r) { connected = r == ConnectResult::Connected; });
    link.Connect(QStringLiteral("127.0.0.1"), port);
    if (!runEventsUntil([&] { return connected; }, std::chrono::seconds(10)))
        return false;
    QObject context;
    for (int i = 0; i < count; ++i) {
        bool answered = false;
        QElapsedTimer timer;
        timer.start();
        link.request(QStringLiteral("WS_SS_CMD dovrax NumDovras"), &context,
                     [&](const RequestOutcome& outcome) { answered = outcome.answered(); });
        if (!runEventsUntil([&] { return answered; }, std::chrono::seconds(10)))
            return false;
        us.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    return true;
}

bool measure(Side& side, int round, int roundTrips, int setups)
{
    const RemoteServer server{QStringLiteral("127.0.0.1"), side.sim.port()};
    {
        auto panel = openPlaylistPanel("tls_bench", server, PanelSession::Shown::No);
        if (!panel)
            return false;
        const PlaylistLoadRun run = loadPlaylistInWindow(*panel, kItems);
        if (!run.complete)
            return false;
        side.loadMs.push_back(run.totalMs);
    }
    {
        auto panel = openDevicePanel("tls_bench", server, PanelSession::Shown::No);
        if (!panel)
            return false;
        const DeviceLoadRun run = loadDevicesInWindow(*panel, kHouse);
        if (!run.complete)
            return false;
        side.treeMs.push_back(run.ms);
    }
    // The short measurements once, on the first round: their own counts make their medians.
    if (round == 0)
        return timeRoundTrips(server.port, roundTrips, side.roundTripUs) &&
               timeSetups(server.port, setups, side.setupMs);
    return true;
}

// One line for the reader, and one RESULT line for bench/report.py under the name `key`.
void report(const char* what, const char* key, const char* unit, const Side& plain, const Side& tls,
            const std::vector<double> Side::*values)
{
    const double p = median(plain.*values);
    const double t = median(tls.*values);
    const double more = p > 0 ? 100 * (t - p) / p : 0;
    const double plainSpread = spreadPercent(plain.*values);
    const double tlsSpread = spreadPercent(tls.*values);
    std::printf("%-34s %10.3f %10.3f %8.1f %%   spread %.0f %% / %.0f %%\n", what, p, t, more,
                plainSpread, tlsSpread);
    std::printf("RESULT name=tls case=%s unit=%s runs=%zu plain=%.3f tls=%.3f more_pct=%.1f "
                "plain_spread_pct=%.0f tls_spread_pct=%.0f\n",
                key, unit, (plain.*values).size(), p, t, more, plainSpread, tlsSpread);
}

// The key in `keyFile` paired with the simulator, by the code it printed.
bool pair(const SimProcess& sim, const QString& keyFile)
{
    if (!runEventsUntil([&] { return !sim.pairingCode().isEmpty(); }, std::chrono::seconds(10)))
        return false;
    PairingRequest request(QStringLiteral("127.0.0.1"), sim.port(), sim.tlsId(), keyFile,
                           sim.pairingCode(), std::chrono::seconds(10));
    bool paired = false;
    bool done = false;
    QObject::connect(&request, &PairingRequest::finished,
                     [&](PairingRequest::Outcome outcome, const QString&) {
                         paired = outcome == PairingRequest::Outcome::Paired;
                         done = true;
                     });
    request.start();
    return runEventsUntil([&] { return done; }, std::chrono::seconds(15)) && paired;
}

// The set-up of a TLS connection, and of one whose server asks for the panel's key and knows
// it, in turns.
bool timePairedSetups(quint16 tlsPort, const SimProcess& paired, const QString& keyFile, int setups)
{
    std::vector<double> tlsMs, pairedMs;
    for (int done = 0; done < setups; done += 20) {
        if (!timeSetups(tlsPort, 20, tlsMs) || !timeSetups(paired.port(), 20, pairedMs, keyFile))
            return false;
    }
    const double t = median(tlsMs);
    const double p = median(pairedMs);
    const double more = t > 0 ? 100 * (p - t) / t : 0;
    std::printf("%-34s %10.3f %10.3f %8.1f %%   spread %.0f %% / %.0f %%\n",
                "set-up, TLS / paired panel (ms)", t, p, more, spreadPercent(tlsMs),
                spreadPercent(pairedMs));
    std::printf("RESULT name=tls_paired case=setup unit=ms runs=%zu tls=%.3f paired=%.3f "
                "more_pct=%.1f tls_spread_pct=%.0f paired_spread_pct=%.0f\n",
                pairedMs.size(), t, p, more, spreadPercent(tlsMs), spreadPercent(pairedMs));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    prepareBenchApplication();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"runs", "Runs of each load (default 3).", "N", "3"},
                       {"round-trips", "Round trips timed (default 2000).", "N", "2000"},
                       {"setups", "Connection set-ups timed (default 200).", "N", "200"}});
    parser.process(app);
    const int runs = parser.value("runs").toInt();
    const int roundTrips = parser.value("round-trips").toInt();
    const int setups = parser.value("setups").toInt();

    // The TLS simulator's key in a folder of the benchmark's own, made before the runs.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QStringList arguments =
        benchSimArguments({"--big-playlist", QString::number(kItems), "--house", kHouse.text()});
    Side plain{"plain", {}, {}, {}, {}, {}};
    Side tls{"TLS", {}, {}, {}, {}, {}};
    if (!plain.sim.start(arguments) || !tls.sim.start(arguments + QStringList{"--tls"})) {
        std::fprintf(stderr, "tls_bench: %s\n", qPrintable(plain.sim.error() + tls.sim.error()));
        return 1;
    }
    for (int round = 0; round < runs; ++round) {
        for (Side* side : {&plain, &tls}) {
            if (!measure(*side, round, roundTrips, setups)) {
                std::fprintf(stderr, "tls_bench: a measurement of the %s server failed\n",
                             side->name);
                return 1;
            }
        }
    }
    std::printf("tls_bench: medians on loopback, %d runs of each load\n", runs);
    std::printf("%-34s %10s %10s %10s\n", "", "plain", "TLS", "TLS more");
    report("playlist load, 32,767 items (ms)", "playlist_load", "ms", plain, tls, &Side::loadMs);
    report("device tree, house 4,100,20 (ms)", "device_tree", "ms", plain, tls, &Side::treeMs);
    report("round trip of one query (us)", "round_trip", "us", plain, tls, &Side::roundTripUs);
    report("connection set-up (ms)", "setup", "ms", plain, tls, &Side::setupMs);

    SimProcess paired;
    const QString keyFile = state.filePath(QStringLiteral("panel/tls-key.pem"));
    if (!paired.start(arguments + QStringList{"--tls", "--require-pairing"}) ||
        !pair(paired, keyFile) || !timePairedSetups(tls.sim.port(), paired, keyFile, setups)) {
        std::fprintf(stderr, "tls_bench: the paired panel's set-up could not be measured: %s\n",
                     qPrintable(paired.error()));
        return 1;
    }
    return 0;
}
