// SPDX-License-Identifier: MIT
#pragma once

#include "event_loop_gaps.h"
#include "latency.h"
#include "panel_session.h"
#include "relay.h"
#include "warm_up.h"

#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// What a load does to the window and the server beyond its time: the longest the event loop went
// without a turn, the most requests in flight at once, and how long a click in the middle of the
// load took to reach the server.
struct Watched {
    double longestGapMs = 0;
    qint64 mostInFlight = 0;
    double clickReachedMs = -1; // -1 when the load ended before the click
};

// The click made during a watched load: "Vol +", whose command changes nothing the load uses.
inline constexpr std::size_t kClickDuringLoad = 0;
inline const QByteArray kClickMarker = QByteArrayLiteral("vol_plus");
inline constexpr std::chrono::milliseconds kClickAfter{50};

using OpenPanel = std::function<std::unique_ptr<PanelSession>(const RemoteServer&)>;
// Runs the load with the event loop's gaps watched; gives the longest, or no value.
using WatchedRun = std::function<std::optional<double>(PanelSession&, EventLoopGaps&)>;

// One more load, untimed, through a relay that counts the requests in flight, with the event
// loop watched. The timed window goes first, as `panel`: the simulator sends its messages to
// every client.
inline std::optional<Watched> watchLoad(const char* program, std::unique_ptr<PanelSession>& panel,
                                        const RemoteServer& sim, const Latency& latency,
                                        const OpenPanel& open, const WatchedRun& run)
{
    panel.reset();
    Relay proxy(latency.relayDelayEachWay());
    proxy.watchFor(kClickMarker);
    if (!proxy.start(sim.port, qPrintable(sim.host))) {
        std::fprintf(stderr, "%s: the counting relay cannot start\n", program);
        return std::nullopt;
    }
    panel = open({QStringLiteral("127.0.0.1"), proxy.port()});
    if (!panel)
        return std::nullopt;
    EventLoopGaps gaps;
    runEventsFor(kSettleTime);
    proxy.resetMostInFlight();
    // A user's click in the middle of the load, as the event loop takes it.
    qint64 clickedNs = 0;
    QTimer::singleShot(kClickAfter, &panel->window(), [&panel, &clickedNs] {
        clickedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
        panel->controls().btnVol[kClickDuringLoad]->click();
    });
    const std::optional<double> longestGapMs = run(*panel, gaps);
    if (!longestGapMs)
        return std::nullopt;
    Watched watched{*longestGapMs, proxy.mostInFlight()};
    runEventsFor(std::chrono::milliseconds(200)); // a click after a short load still goes out
    if (clickedNs != 0 && proxy.markerReachedNs() != 0)
        watched.clickReachedMs = (proxy.markerReachedNs() - clickedNs) / 1e6;
    // The relay ends with this scope; the window must not outlive its connection unnoticed.
    panel.reset();
    return watched;
}
