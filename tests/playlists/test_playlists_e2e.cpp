// SPDX-License-Identifier: MIT
// "Load Playlist" in the real window on the TCP link against tiro-sim: what the server receives,
// and what the grid shows when the server goes away or the connection is cut during the load.
#include "panel_session.h"
#include "playlist_grid.h"
#include "vocabulary.h"
#include "widget_test_main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

using namespace vocabulary;

namespace {

const QString kJukebox = kJukeboxPrefix;

QStringList gridRows(const PlaylistGrid& grid)
{
    QStringList rows;
    for (int row = 0; row < grid.model().rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < PlaylistModel::kColumns; ++column)
            cells << grid.model().index(row, column).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Rows 1 to `count` hold items 1 to `count`.
bool holdsItems(const PlaylistGrid& grid, int count)
{
    if (grid.rows() != count + 1)
        return false;
    for (int row = 0; row < count; ++row) {
        if (grid.model().index(row, 0).data().toString() != QString::number(row + 1))
            return false;
    }
    return true;
}

void pick(PanelSession& session, const QString& playlist)
{
    auto& chooser = *session.controls().cboPlaylist;
    const int index = chooser.findText(playlist);
    QVERIFY(index >= 0);
    chooser.setCurrentIndex(index);
    Q_EMIT chooser.activated(index);
}

} // namespace

class TestPlaylistsEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverReceivesTheRequestsInOrder();
    void loadWhileTheServerIsDown();
    void cutLoadIsRepairedByTheNextClick();
};

void TestPlaylistsEndToEnd::serverReceivesTheRequestsInOrder()
{
    PanelSession session;
    QVERIFY(session.start({QStringLiteral("--big-playlist"), QStringLiteral("300")}));
    pick(session, QStringLiteral("big"));
    // The pick goes out without waiting for its reply: counted once the server has it.
    QTRY_VERIFY_WITH_TIMEOUT(
        session.sim.commandsOf(1).contains(kScriptPrefix + loadplaylist(QStringLiteral("big"))),
        10000);
    const qsizetype before = session.sim.commandsOf(1).size();
    session.click(session.controls().btnPlaylist);
    PlaylistGrid& grid = session.window->playlistGrid();
    QTRY_VERIFY_WITH_TIMEOUT(holdsItems(grid, 300), 10000);

    QStringList expected{kJukebox + kPlaylistSize};
    for (int i = 1; i <= 300; ++i)
        expected << kJukebox + playlist_getitem(i);
    expected << kJukebox + kPlaylistGetPointer;
    QTRY_COMPARE_WITH_TIMEOUT(session.sim.commandsOf(1).mid(before), expected, 10000);
    QVERIFY(session.controls().ProgressBar1->isHidden());
}

void TestPlaylistsEndToEnd::loadWhileTheServerIsDown()
{
    PanelSession session;
    QVERIFY(session.start());
    pick(session, QStringLiteral("rock"));
    session.click(session.controls().btnPlaylist);
    PlaylistGrid& grid = session.window->playlistGrid();
    QTRY_VERIFY_WITH_TIMEOUT(holdsItems(grid, 8), 10000);
    const QStringList rows = gridRows(grid);
    auto& size = *session.controls().txtPlayListSize;
    auto& time = *session.controls().txtPlaylistTime;
    const QString sizeShown = size.text();
    const QString timeShown = time.text();

    session.sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!session.link.isConnected(), 10000);
    session.click(session.controls().btnPlaylist);
    QVERIFY(linkDrained(session.link));

    QCOMPARE(gridRows(grid), rows);
    QCOMPARE(size.text(), sizeShown);
    QCOMPARE(time.text(), timeShown);
    QVERIFY(session.controls().ProgressBar1->isHidden());
}

void TestPlaylistsEndToEnd::cutLoadIsRepairedByTheNextClick()
{
    // The start's three commands, the pick and "Load Playlist" are the first five; the
    // connection is then cut inside the reply to the 46th of 300 item requests.
    const QStringList big{QStringLiteral("--big-playlist"), QStringLiteral("300")};
    PanelSession session(quickTimeouts(1000ms, 100ms, 200ms));
    QVERIFY(session.start(big + QStringList{QStringLiteral("--drop-after"), QStringLiteral("50")}));
    pick(session, QStringLiteral("big"));
    session.click(session.controls().btnPlaylist);
    PlaylistGrid& grid = session.window->playlistGrid();
    auto& time = *session.controls().txtPlaylistTime;
    // The load runs inside the handler that shows the time, and is cut there.
    QTRY_VERIFY_WITH_TIMEOUT(!time.text().isEmpty(), 10000);
    // The run ends cut short once the lost connection is told, after every item that came
    // before the cut.
    QTRY_VERIFY_WITH_TIMEOUT(grid.loadMessage().startsWith("Playlist load cut short"), 10000);
    QVERIFY(grid.model().index(0, 0).data().toString() == QStringLiteral("1"));
    QVERIFY(!holdsItems(grid, 300));
    QVERIFY(session.controls().ProgressBar1->isHidden());
    const QString timeOfCutLoad = time.text();

    // The same server without the fault, on the same port, with the same playlist current.
    const quint16 port = session.sim.port();
    session.sim.stop();
    SimProcess clean;
    QVERIFY(clean.start(big + QStringList{QStringLiteral("--port"), QString::number(port)}));
    // Connected to the clean server, and told so: its session is restored. A connection the
    // link made to the faulty server before it stopped would pass for it otherwise.
    QTRY_VERIFY_WITH_TIMEOUT(receivedCount(clean, 1, kGetPlaylists) == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    pick(session, QStringLiteral("big"));
    session.click(session.controls().btnPlaylist);

    // The same time as the cut load's, yet the grid was not whole: it loads again, whole.
    QTRY_VERIFY_WITH_TIMEOUT(holdsItems(grid, 300), 10000);
    QCOMPARE(time.text(), timeOfCutLoad);
    QVERIFY(session.controls().ProgressBar1->isHidden());
}

DISC_WIDGET_TEST_MAIN(TestPlaylistsEndToEnd)
#include "test_playlists_e2e.moc"
