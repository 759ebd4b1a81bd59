// SPDX-License-Identifier: MIT
// The real window on the TCP link against the real tiro-sim.
#include "main_window.h"
#include "panel_session.h"
#include "playlist_grid.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "widget_test_main.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

namespace {

// The link's own timeouts: these tests are about the behaviour, not about faults.
struct Session : PanelSession {
    Session() : PanelSession(TcpLink::Timeouts{}) {}
};

} // namespace

// Qt Test runs each private slot as a separate test function, and each one builds its own Session
// on the stack, so no playlist position or window text carries over from one test to the next.
// Q_OBJECT in a .cpp file is why the matching .moc must be included at the bottom.
class TestWindowEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startHoldsTheServersPlaylists();
    void playShowsWhatPlays();
    void searchStartsPlaying();
    void pickAndLoadPlaylist();
    void loadDevices();
};

void TestWindowEndToEnd::startHoldsTheServersPlaylists()
{
    Session session;
    // QVERIFY leaves the test function on failure, so nothing below runs against a window that did
    // not start.
    QVERIFY(session.start());
    auto& chooser = *session.controls().cboPlaylist;
    // Checked once, without waiting: the playlists must already be in the chooser when start()
    // returns.
    QVERIFY(chooser.count() >= 3);
    QCOMPARE(chooser.findText(QStringLiteral("rock")) >= 0, true);
    // The jukebox then reports its current playlist, and the chooser follows it.
    QTRY_VERIFY_WITH_TIMEOUT(chooser.currentIndex() >= 0, 10000);
}

void TestWindowEndToEnd::playShowsWhatPlays()
{
    Session session;
    QVERIFY(session.start());
    session.click(session.controls().btnPlayingItem);
    session.click(session.controls().btn_Playlist[2]);
    auto& album = *session.controls().txtAlbum;
    // Spins the event loop until the reply has reached the window, for at most 10 seconds. The
    // plain comparisons after it look only once, so they rely on the other playing fields and the
    // title being set by the time the album is.
    QTRY_COMPARE_WITH_TIMEOUT(album.text(), QStringLiteral("Blue Hours"), 10000);
    QCOMPARE(session.controls().txtArtist->text(), QStringLiteral("Ines Marlowe Trio"));
    QCOMPARE(session.controls().txtTrack->text(), QStringLiteral("Blue Hours"));
    // The jukebox sends exactly four fields; the quote that closes the last one is not shown.
    QCOMPARE(session.controls().txtTOTALTIME->text(), QStringLiteral("6:12"));
    QCOMPARE(session.window->windowTitle(),
             QStringLiteral("disc_panel - Playing Blue Hours by Ines Marlowe Trio off the Blue "
                            "Hours CD"));
    // The playing message asks for the playlist state, which fills the grid and marks item 1.
    PlaylistGrid& grid = session.window->playlistGrid();
    QTRY_COMPARE_WITH_TIMEOUT(grid.rows(), 8, 10000);
    auto& view = *session.controls().MSFlexGrid1;
    // View rows count from 0, so item 1 is row 0 here, and Next below moves the mark to row 1.
    QTRY_COMPARE_WITH_TIMEOUT(view.selectionModel()->currentIndex().row(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!session.controls().txtCURPLAYTIME->text().isEmpty(), 10000);

    session.click(session.controls().btn_Playlist[3]); // Next, through the server's script
    QTRY_COMPARE_WITH_TIMEOUT(view.selectionModel()->currentIndex().row(), 1, 10000);
}

void TestWindowEndToEnd::searchStartsPlaying()
{
    Session session;
    QVERIFY(session.start({QStringLiteral("--notify")}));
    session.click(session.controls().btnSearch); // the default text: artist = "ZEMLO"
    QTRY_COMPARE_WITH_TIMEOUT(session.controls().txtArtist->text(), QStringLiteral("ZEMLO"), 10000);
    QCOMPARE(session.controls().txtTrack->text(), QStringLiteral("Ignition Street"));
    // The chooser gets its own wait because it may follow the new track later than the text fields
    // do.
    QTRY_COMPARE_WITH_TIMEOUT(session.controls().cboPlaylist->currentText(), QStringLiteral("rock"),
                              10000);
}

void TestWindowEndToEnd::pickAndLoadPlaylist()
{
    Session session;
    QVERIFY(session.start());
    auto& chooser = *session.controls().cboPlaylist;
    // Wait for the jukebox's first report before picking. If it came after the pick, it could move
    // the chooser back to jazz.
    QTRY_COMPARE_WITH_TIMEOUT(chooser.currentText(), QStringLiteral("jazz"), 10000);
    const int rock = chooser.findText(QStringLiteral("rock"));
    chooser.setCurrentIndex(rock);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it to act as the user.
    Q_EMIT chooser.activated(rock);
    session.click(session.controls().btnPlaylist);

    PlaylistGrid& grid = session.window->playlistGrid();
    // rows() is one more than the number of items: 9 rows for the 8 that the size field shows.
    QTRY_COMPARE_WITH_TIMEOUT(grid.rows(), 9, 10000);
    QCOMPARE(session.controls().txtPlayListSize->text(), QStringLiteral("8"));
    QCOMPARE(session.controls().txtPlaylistTime->text(), QStringLiteral("33:02"));
    // Takes grid rows counted from 1 and turns them into model rows counted from 0, so cell(8, 0)
    // reads model row 7. Columns pass through unchanged.
    const auto cell = [&grid](int row, int column) {
        return grid.model().index(row - 1, column).data().toString();
    };
    // Waiting for the last item's number first keeps the single-look loop below from reading rows
    // that are not filled yet.
    QTRY_COMPARE_WITH_TIMEOUT(cell(8, 0), QStringLiteral("8"), 10000);
    for (int row = 1; row <= 8; ++row)
        QCOMPARE(cell(row, 0), QString::number(row));
    QCOMPARE(cell(1, 2), QStringLiteral("The Harlan Quarry"));
    QCOMPARE(cell(1, 3), QStringLiteral("Rust Belt Lullabies"));
    auto& view = *session.controls().MSFlexGrid1;
    QTRY_COMPARE_WITH_TIMEOUT(view.selectionModel()->currentIndex().row(), 0, 10000);
    QCOMPARE(chooser.currentText(), QStringLiteral("rock"));

    // A double-click points the jukebox at that item, and the grid follows.
    session.click(session.controls().btnPlayingItem);
    // The grid row counts from 1, so 5 selects view row 4.
    grid.MSFlexGrid1_DblClick(5);
    QTRY_COMPARE_WITH_TIMEOUT(view.selectionModel()->currentIndex().row(), 4, 10000);
}

void TestWindowEndToEnd::loadDevices()
{
    Session session;
    QVERIFY(session.start());
    session.click(session.controls().btnLoadDevices);
    auto& tree = *session.controls().DeviceTree;
    // No wait here: the test relies on the tree being filled when click() returns.
    QCOMPARE(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("dovrax"));
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(1)->text(0), QStringLiteral("Dovra_2"));
    QTreeWidgetItem* unit = root->child(0);
    QCOMPARE(unit->childCount(), 6);
    QCOMPARE(unit->child(0)->text(0), QStringLiteral("cdj"));
    QCOMPARE(unit->child(3)->text(0), QStringLiteral("Kitchen Radio, DAB"));
    QCOMPARE(unit->child(3)->childCount(), 5);
    int codes = 0;
    for (int d = 0; d < unit->childCount(); ++d)
        codes += unit->child(d)->childCount();
    // Sums the third level over the six devices: 5 under Kitchen Radio, DAB and 26 under the other
    // five.
    QCOMPARE(codes, 31);
}

DISC_WIDGET_TEST_MAIN(TestWindowEndToEnd)
#include "test_window_e2e.moc"
