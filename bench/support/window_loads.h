// SPDX-License-Identifier: MIT
#pragma once

#include "event_loop_gaps.h"
#include "panel_session.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The two loads of the window as a user makes them, for the benchmarks that time them: the
// playlist load ("Load Playlist" on tiro-sim --big-playlist N) and the device tree ("Load
// Devices" on tiro-sim --house U,D,C).

// What watches a load beside its time: the event loop's gaps, and whatever a benchmark does
// while it runs (clicks, say). `started` runs right before the click that starts the load,
// `ended` as soon as the load has ended, however it ended.
struct LoadWatch {
    EventLoopGaps* gaps = nullptr;
    std::function<void()> started;
    std::function<void()> ended;
    // A load not ended by then counts as not complete.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
};

struct PlaylistLoadRun {
    double totalMs = 0;   // until the load was complete, or cut short
    double clickMs = 0;   // click until the load starts: the size request and its message
    double sendMs = 0;    // the load's requests, one round trip each
    double deliverMs = 0; // the item messages into the grid, and the pointer
    double rssGrowthMb = 0;
    double peakGrowthMb = 0;
    double longestGapMs = 0; // only with the watch's gaps
    // Every row filled and the pointer row current. False when the load was cut short (the
    // window said so) or did not end in the time allowed.
    bool complete = false;
    int filledRows = 0;
};

// The playlist that the playlist loads load: the simulator's generated one.
inline const QString kBenchPlaylist = QStringLiteral("big");

// The real window as a user has it before the click: connected, playlist "big" chosen, and the
// page with "Load Playlist" shown. No value when it cannot get there; `program` names the
// benchmark in the message why.
std::unique_ptr<PanelSession> openPlaylistPanel(const char* program, const RemoteServer& server,
                                                PanelSession::Shown shown);
// The load of the chosen playlist of `size` items, from the click on "Load Playlist". The
// stages are told apart from outside: the grid's model is reset when the load starts, and the
// bar is hidden once every item request has been answered.
PlaylistLoadRun loadPlaylistInWindow(PanelSession& panel, int size, const LoadWatch& watch = {});

// A generated house: units, devices per unit, codes per device.
struct HouseShape {
    qint64 units = 4;
    qint64 devices = 100;
    qint64 codes = 20;

    qint64 queries() const { return 1 + units * (1 + 2 * devices + devices * codes); }
    qint64 nodes() const { return 1 + units + units * devices + units * devices * codes; }
    QString text() const { return QStringLiteral("%1,%2,%3").arg(units).arg(devices).arg(codes); }
};
// "4,100,20", units at most 32767; no value for anything else.
std::optional<HouseShape> parseHouseShape(const QString& text);

struct DeviceLoadRun {
    double ms = 0; // until the build ended
    double rssGrowthMb = 0;
    double peakGrowthMb = 0;
    double longestGapMs = 0; // only with the watch's gaps
    // The tree holds the whole house and the window said nothing of a build stopped early.
    bool complete = false;
    qint64 nodes = 0;
};

// The window with the page of "Load Devices" shown; no value when it cannot connect.
std::unique_ptr<PanelSession> openDevicePanel(const char* program, const RemoteServer& server,
                                              PanelSession::Shown shown);
// The click on "Load Devices", which runs the whole build, until the build has ended.
DeviceLoadRun loadDevicesInWindow(PanelSession& panel, const HouseShape& house,
                                  const LoadWatch& watch = {});
