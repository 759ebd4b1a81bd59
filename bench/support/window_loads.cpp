// SPDX-License-Identifier: MIT
#include "window_loads.h"

#include "link_calls.h"
#include "load_devices.h"
#include "playlist_grid.h"
#include "process_memory.h"
#include "vocabulary.h"
#include "warm_up.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

namespace {

qint64 nodeCount(QTreeWidget& tree)
{
    qint64 count = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++count;
    return count;
}

} // namespace

std::unique_ptr<PanelSession> openPlaylistPanel(const char* program, const RemoteServer& server,
                                                PanelSession::Shown shown)
{
    auto panel = std::make_unique<PanelSession>(server.port, shown, server.host);
    if (!panel->error().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(panel->error()));
        return nullptr;
    }
    panel->window().channels().send_cmd(vocabulary::loadplaylist(kBenchPlaylist));
    auto& chooser = *panel->controls().cboPlaylist;
    if (!runEventsUntil([&] { return chooser.currentText() == kBenchPlaylist; },
                        std::chrono::seconds(10))) {
        std::fprintf(stderr, "%s: the jukebox did not take playlist %s\n", program,
                     qPrintable(kBenchPlaylist));
        return nullptr;
    }
    panel->showPageOf(*panel->controls().btnPlaylist);
    return panel;
}

PlaylistLoadRun loadPlaylistInWindow(PanelSession& panel, int size, const LoadWatch& watch)
{
    PlaylistGrid& grid = panel.window().playlistGrid();
    const PlaylistModel& model = grid.model();
    auto& table = *panel.controls().MSFlexGrid1;
    auto& bar = *panel.controls().ProgressBar1;

    // The time box decides whether a load happens; emptied, as a user would, it forces one.
    panel.controls().txtPlaylistTime->clear();
    runEventsFor(kSettleTime);

    QElapsedTimer clock;
    qint64 loadStartedNs = -1;
    qint64 requestsSentNs = -1;
    int pointer = -1;
    PlaylistLoadRun run;
    // Items fill their rows in order, so each row is checked once.
    const auto countFilled = [&] {
        while (run.filledRows < std::min(size, model.rowCount()) &&
               model.data(model.index(run.filledRows, 0)).toString() ==
                   QString::number(run.filledRows + 1))
            ++run.filledRows;
    };
    const auto loaded = [&] {
        if (requestsSentNs < 0 || pointer < 1 || model.rowCount() != size)
            return false;
        countFilled();
        return run.filledRows == size &&
               table.selectionModel()->currentIndex().row() == pointer - 1;
    };
    // The load is done once the window has handled the pointer message, or has said that it was
    // cut short: taken right there, the time leaves out whatever else the event loop's turn does
    // after it, such as painting.
    qint64 endedNs = -1;
    const auto end = [&](bool complete) {
        if (endedNs >= 0)
            return;
        endedNs = clock.nsecsElapsed();
        run.complete = complete;
        countFilled();
        if (watch.gaps)
            run.longestGapMs = watch.gaps->stopMs();
        if (watch.ended)
            watch.ended();
    };
    const auto cutShort = [&] {
        return loadStartedNs >= 0 && !grid.loading() && !grid.loadMessage().isEmpty();
    };
    QObject watcher;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &watcher, [&] {
        loadStartedNs = clock.nsecsElapsed();
        run.filledRows = 0;
    });
    QObject::connect(&panel.link(), &ServerLink::ServerEvent, &watcher,
                     [&](const QString& source, const QString& text) {
                         if (source != QLatin1String("cdjr"))
                             return;
                         if (loadStartedNs >= 0 && requestsSentNs < 0 && !bar.isVisible())
                             requestsSentNs = clock.nsecsElapsed();
                         static const QLatin1String pointerWord("playlist_pointer[");
                         if (text.startsWith(pointerWord) && text.endsWith(u']'))
                             pointer = text.mid(pointerWord.size()).chopped(1).toInt();
                         if (endedNs < 0 && loaded())
                             end(true);
                     });
    QObject::connect(&grid, &PlaylistGrid::loadMessageChanged, &watcher, [&] {
        if (cutShort())
            end(false);
    });

    const double rssBefore = process_memory::residentMb().value_or(0);
    process_memory::resetPeak();
    // Last before the clock, as for the floor: a pause after it lets the simulator doze again.
    warmUp([&panel](const QString& text) { link_calls::ask(panel.link(), text); });
    if (watch.gaps)
        watch.gaps->start();
    if (watch.started)
        watch.started();
    clock.start();
    panel.controls().btnPlaylist->click();
    // A message the same as the last one's is not signalled again; the wait looks too.
    runEventsUntil(
        [&] {
            if (cutShort())
                end(false);
            return endedNs >= 0;
        },
        watch.timeout);
    if (endedNs < 0)
        end(false);
    run.totalMs = endedNs / 1e6;
    run.clickMs = loadStartedNs / 1e6;
    run.sendMs = (requestsSentNs - loadStartedNs) / 1e6;
    run.deliverMs = (endedNs - requestsSentNs) / 1e6;
    run.rssGrowthMb = process_memory::residentMb().value_or(0) - rssBefore;
    run.peakGrowthMb = process_memory::peakResidentMb().value_or(0) - rssBefore;
    return run;
}

std::optional<HouseShape> parseHouseShape(const QString& text)
{
    const QStringList parts = text.split(u',');
    std::vector<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok);
        if (ok && number >= 0)
            numbers.push_back(number);
    }
    if (parts.size() != 3 || numbers.size() != 3 || numbers[0] > 32767)
        return std::nullopt;
    return HouseShape{numbers[0], numbers[1], numbers[2]};
}

std::unique_ptr<PanelSession> openDevicePanel(const char* program, const RemoteServer& server,
                                              PanelSession::Shown shown)
{
    auto panel = std::make_unique<PanelSession>(server.port, shown, server.host);
    if (!panel->error().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(panel->error()));
        return nullptr;
    }
    panel->showPageOf(*panel->controls().btnLoadDevices);
    return panel;
}

DeviceLoadRun loadDevicesInWindow(PanelSession& panel, const HouseShape& house,
                                  const LoadWatch& watch)
{
    auto& tree = *panel.controls().DeviceTree;
    auto& button = *panel.controls().btnLoadDevices;
    DeviceLoader& loader = panel.window().deviceLoader();
    runEventsFor(kSettleTime);
    const double rssBefore = process_memory::residentMb().value_or(0);
    process_memory::resetPeak();
    // Last before the clock, as for the floor: a pause after it lets the simulator doze again.
    warmUp([&panel](const QString& text) { link_calls::ask(panel.link(), text); });
    bool ended = false;
    QObject watcher;
    QObject::connect(&loader, &DeviceLoader::loadEnded, &watcher, [&ended] { ended = true; });
    if (watch.gaps)
        watch.gaps->start();
    if (watch.started)
        watch.started();
    QElapsedTimer clock;
    clock.start();
    button.click();
    const bool done = runEventsUntil([&ended] { return ended; }, watch.timeout);
    const qint64 ns = clock.nsecsElapsed();
    DeviceLoadRun run;
    if (watch.gaps)
        run.longestGapMs = watch.gaps->stopMs();
    if (watch.ended)
        watch.ended();
    run.ms = ns / 1e6;
    run.rssGrowthMb = process_memory::residentMb().value_or(0) - rssBefore;
    run.peakGrowthMb = process_memory::peakResidentMb().value_or(0) - rssBefore;
    run.nodes = nodeCount(tree);
    run.complete = done && run.nodes == house.nodes() && loader.loadMessage().isEmpty();
    return run;
}
