// SPDX-License-Identifier: MIT
#pragma once

#include "event_loop_gaps.h"
#include "latency.h"
#include "panel_session.h"
#include "relay.h"
#include "warm_up.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// What a load does to the window and the server beyond its time: the longest the event loop went
// without a turn, and the most requests in flight at once.
struct Watched {
    double longestGapMs = 0;
    qint64 mostInFlight = 0;
};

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
    const std::optional<double> longestGapMs = run(*panel, gaps);
    if (!longestGapMs)
        return std::nullopt;
    const Watched watched{*longestGapMs, proxy.mostInFlight()};
    // The relay ends with this scope; the window must not outlive its connection unnoticed.
    panel.reset();
    return watched;
}
