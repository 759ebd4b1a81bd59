// SPDX-License-Identifier: MIT
// Every server input that does not fit its form, message or reply: it is logged, when it is a
// message, and changes nothing else. No control changes, no command goes out, and the panel
// handles the next message as usual.
#include "device_tree.h"
#include "fake_link.h"
#include "load_devices.h"
#include "main_window.h"
#include "playlist_grid.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_on_fake_link.h"
#include "window_start.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

using namespace vocabulary;

namespace {

// Selects the path an input takes through changesNothing(): pushed as a message, or planted as a
// canned reply before the action that asks for it. It also decides which parts of the expected
// state may differ.
enum class Input {
    Message,       // pushed by the jukebox, source "cdjr"
    PlaylistReply, // the reply to the playlist query of the start
    UnitCount,     // the reply to the unit-count query of "Load Devices"
};

// What the user can see, control by control, so that a failing row names what changed.
struct PanelState {
    // One entry per text box, as object name, equals sign and text.
    QStringList boxes;
    // The entries in order, then two more strings, "text=..." and "index=...". The expected list
    // built in changesNothing() relies on this layout.
    QStringList chooser;
    // One tab-joined string per model row, then "current=" with the row of the view's current
    // index, which is -1 when there is none.
    QStringList grid;
    QStringList tree;
    QString bar;
    QString caption;
};

// Walks the tree depth first, parent before children, and indents each node by one space per
// level. The flat list therefore also shows a node that moved to another level, not just one that
// changed its key or text.
void collect(QTreeWidgetItem* item, int depth, QStringList& nodes)
{
    nodes.append(QString(depth, u' ') + item->data(0, DeviceTree::kKeyRole).toString() + u'=' +
                 item->text(0));
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), depth + 1, nodes);
}

struct Panel : WindowOnFakeLink {
    // A panel in mid-use: something plays, a playlist is chosen and loaded into the grid with
    // its current row marked, and the tree holds a small house. Each field differs from what a
    // bad input would leave.
    void bringIntoUse()
    {
        // Has to be in place before startWindow(), because the start itself sends this query.
        link.replies[kGetPlaylists] = QStringLiteral(R"(3,"jazz.m3u","rock.m3u","pop.m3u")");
        QVERIFY(startWindow(window));
        link.push(
            QStringLiteral("cdjr"),
            QStringLiteral(R"(playing["Blue Hours","Ines Marlowe Trio","Night Bus","6:12"])"));
        link.push(QStringLiteral("cdjr"), QStringLiteral("time[1:05]"));
        link.push(QStringLiteral("cdjr"),
                  QStringLiteral(R"(playlist_filename[C:\lists\rock.m3u])"));
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[3,12:00]"));
        // The single arg(i) fills all four %1 places, so item 2 is pushed as "2","Track 2","Artist
        // 2","Album 2". The numbers 1 to 3 match the count in the playlist_size message before
        // them.
        for (int i = 1; i <= 3; ++i) {
            link.push(
                QStringLiteral("cdjr"),
                QStringLiteral(R"(playlist_item["%1","Track %1","Artist %1","Album %1"])").arg(i));
        }
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_pointer[2]"));
        // Replies are looked up by command, so the whole chain is set before the click: one unit,
        // one device "tv", one code "power". That gives the tree nodes below its root, which a bad
        // unit count must later be seen to remove.
        link.replies[kNumDovras] = QStringLiteral("1");
        link.replies[kNumDevices] = QStringLiteral("1");
        link.replies[getDeviceName(1)] = QStringLiteral("tv");
        link.replies[getNumCodes(QStringLiteral("tv"))] = QStringLiteral("1");
        link.replies[getCodeName(QStringLiteral("tv"), 1)] = QStringLiteral("power");
        controls().btnLoadDevices->click();
        QTRY_VERIFY(settled());
    }

    // All three must be at rest before state() is read, otherwise a half-filled tree or grid would
    // be taken as the baseline or as the result.
    bool settled()
    {
        return link.idle() && !window.deviceLoader().loading() && !window.playlistGrid().loading();
    }

    // Reads what the widgets show, not what was sent to them. The log box Text1 is left out on
    // purpose of the comparison, since a bad message is expected to appear there.
    PanelState state()
    {
        PanelState s;
        const PanelControls& c = controls();
        for (const QLineEdit* box :
             {c.txtArtist, c.txtAlbum, c.txtTrack, c.txtCURPLAYTIME, c.txtTOTALTIME,
              c.txtPlaylistTime, c.txtPlayListSize, c.txtAnnounce, c.txtSearch}) {
            s.boxes.append(box->objectName() + u'=' + box->text());
        }
        auto& chooser = *controls().cboPlaylist;
        for (int i = 0; i < chooser.count(); ++i)
            s.chooser.append(chooser.itemText(i));
        // Text and index are kept apart because a combo box can have entries while none is chosen,
        // which reads as an empty text and index -1.
        s.chooser << QStringLiteral("text=") + chooser.currentText()
                  << QStringLiteral("index=%1").arg(chooser.currentIndex());
        const PlaylistModel& model = window.playlistGrid().model();
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells.append(model.index(row, column).data().toString());
            s.grid.append(cells.join(u'\t'));
        }
        s.grid.append(QStringLiteral("current=%1")
                          .arg(controls().MSFlexGrid1->selectionModel()->currentIndex().row()));
        auto& tree = *controls().DeviceTree;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            collect(tree.topLevelItem(i), 0, s.tree);
        // isHidden() tells whether the bar itself was hidden, whether or not its window is on
        // screen.
        const auto& bar = *controls().ProgressBar1;
        s.bar = QStringLiteral("%1 %2..%3 at %4")
                    .arg(bar.isHidden() ? "hidden" : "shown")
                    .arg(bar.minimum())
                    .arg(bar.maximum())
                    .arg(bar.value());
        s.caption = window.windowTitle();
        return s;
    }
};

// QCOMPARE returns at the first mismatch, so one failure names one group of controls. It leaves
// only this function, which is why the caller has to ask whether the test failed.
void compareStates(const PanelState& actual, const PanelState& expected)
{
    QCOMPARE(actual.boxes, expected.boxes);
    QCOMPARE(actual.chooser, expected.chooser);
    QCOMPARE(actual.grid, expected.grid);
    QCOMPARE(actual.tree, expected.tree);
    QCOMPARE(actual.bar, expected.bar);
    QCOMPARE(actual.caption, expected.caption);
}

} // namespace

// Qt Test runs changesNothing() once for each row that changesNothing_data() adds.
class TestBadInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesNothing_data();
    void changesNothing();
};

void TestBadInput::changesNothing_data()
{
    QTest::addColumn<Input>("kind");
    QTest::addColumn<QString>("input");
    // Playlist replies only: the entries the start leaves. A reply that holds some names gives
    // those names, as a short reply of the right form would.
    QTest::addColumn<QStringList>("entries");
    // Every row must fill all three columns, so messages carry an empty entries list that is not
    // read for them.
    const auto message = [](const char* name, const char* text) {
        QTest::newRow(name) << Input::Message << QString::fromUtf8(text) << QStringList();
    };

    message("empty text", "");
    message("first [ is the last character", "playing[");
    message("[ alone", "[");
    message("playing without arguments", "playing");
    message("playing with no fields", "playing[]");
    message("playing with three fields", R"(playing["Album","Artist","Track"])");
    // With quote-comma-quote as the separator, the text after the bracket begins with a separator,
    // so field 0 is empty and the other three are still there.
    message("playing with field 0 empty", R"(playing[","Artist","Track","1:00"])");
    message("time without arguments", "time");
    message("time with an empty list", "time[]");
    message("playlist_filename without arguments", "playlist_filename");
    message("playlist_filename with element 0 empty", R"(playlist_filename[,C:\lists\jazz.m3u])");
    // The last piece, "pop", has three characters, fewer than the extension ".m3u" alone.
    message("playlist_filename with a short last piece", R"(playlist_filename[C:\lists\pop])");
    message("playlist_filename ending in a backslash", R"(playlist_filename[C:\lists\])");
    // The times differ from the one shown, so that the change test cannot be what stops them.
    message("playlist_size without arguments", "playlist_size");
    message("playlist_size with no elements", "playlist_size[]");
    message("playlist_size with one element", "playlist_size[4]");
    message("playlist_size count no number", "playlist_size[four,9:59]");
    // One above 32767, the largest signed 16-bit value.
    message("playlist_size count beyond 16 bits", "playlist_size[32768,9:59]");
    message("playlist_size count 0", "playlist_size[0,9:59]");
    message("playlist_size count negative", "playlist_size[-3,9:59]");
    message("playlist_size cut at its [", "playlist_size[");
    message("playlist_item without arguments", "playlist_item");
    message("playlist_item with three fields", R"(playlist_item["2","x","y"])");
    message("playlist_item field 0 empty", R"(playlist_item[","x","y","z"])");
    // Here the first quote-comma-quote starts at the second character, which leaves a lone quote
    // as field 0. In the row above it starts at the first and leaves nothing.
    message("playlist_item field 0 only its quote", R"(playlist_item["","x","y","z"])");
    message("playlist_item number no number", R"(playlist_item["two","x","y","z"])");
    // 40000 would fit an unsigned 16-bit number, so this row holds the limit to the signed range.
    message("playlist_item number beyond 16 bits", R"(playlist_item["40000","x","y","z"])");
    message("playlist_item number 0", R"(playlist_item["0","x","y","z"])");
    message("playlist_item number negative", R"(playlist_item["-1","x","y","z"])");
    message("playlist_pointer without arguments", "playlist_pointer");
    message("playlist_pointer with no elements", "playlist_pointer[]");
    message("playlist_pointer negative", "playlist_pointer[-1]");
    message("playlist_pointer no number", "playlist_pointer[x]");
    message("playlist_pointer beyond 16 bits", "playlist_pointer[70000]");

    QTest::newRow("playlist reply empty") << Input::PlaylistReply << "" << QStringList();
    QTest::newRow("playlist reply count no number")
        << Input::PlaylistReply << R"(x,"jazz.m3u")" << QStringList();
    // The count is unreadable, so the well-formed name after it is not taken either.
    QTest::newRow("playlist reply count beyond 32 bits")
        << Input::PlaylistReply << R"(9999999999,"jazz.m3u")" << QStringList();
    QTest::newRow("playlist reply with fewer names than its count")
        << Input::PlaylistReply << R"(3,"jazz.m3u")" << QStringList{"jazz"};
    // The element "a.m3 with its opening quote has five characters, while two quotes and .m3u need
    // six. It is skipped, and the name after it is still taken.
    QTest::newRow("playlist reply with a short element")
        << Input::PlaylistReply << R"(2,"a.m3,"rock.m3u")" << QStringList{"rock"};

    QTest::newRow("unit count empty") << Input::UnitCount << "" << QStringList();
    QTest::newRow("unit count no number") << Input::UnitCount << "two" << QStringList();
    QTest::newRow("unit count beyond 16 bits") << Input::UnitCount << "32768" << QStringList();
    // With the row above, this sits one step outside each end of the range -32768 to 32767.
    QTest::newRow("unit count below 16 bits") << Input::UnitCount << "-32769" << QStringList();
}

void TestBadInput::changesNothing()
{
    QFETCH(Input, kind);
    QFETCH(QString, input);
    QFETCH(QStringList, entries);

    Panel panel;
    // Playlist replies are read during the start, so for them the window must still be unstarted
    // here.
    if (kind != Input::PlaylistReply)
        panel.bringIntoUse();
    // Both baselines are taken before the input. Each case below then edits only what its input
    // may change, and everything else must stay equal.
    PanelState expected = panel.state();
    QStringList expectedSent = panel.link.sent;

    switch (kind) {
    case Input::Message:
        panel.link.push(QStringLiteral("cdjr"), input);
        QCoreApplication::processEvents(); // the box shows the log once per turn of the loop
        // The newest entry stands at the top of the log, hence startsWith. The empty message must
        // be logged too, as "cdjr:" and a line break.
        QVERIFY2(panel.controls().Text1->toPlainText().startsWith(QStringLiteral("cdjr:") + input +
                                                                  u'\n'),
                 "the message is not the log's newest entry");
        break;
    case Input::PlaylistReply:
        panel.link.replies[kGetPlaylists] = input;
        QVERIFY(startWindow(panel.window));
        // For the reply 3,"jazz.m3u" this gives jazz, text=, index=-1: the one name is listed and
        // nothing is chosen.
        expected.chooser =
            entries + QStringList{QStringLiteral("text="), QStringLiteral("index=-1")};
        // The start goes on to ask for the current file name even after a bad playlist reply, and
        // does not repeat the query.
        expectedSent << QStringLiteral("<connect>") << kScriptPrefix + kInit << kGetPlaylists
                     << kJukeboxPrefix + kPlaylistGetFilename;
        break;
    case Input::UnitCount:
        // Replaces the good reply "1" that bringIntoUse() used for its own load.
        panel.link.replies[kNumDovras] = input;
        panel.controls().btnLoadDevices->click();
        QTRY_VERIFY(panel.settled());
        // The click empties the old tree, so "tv" and "power" are gone and just the root remains,
        // with dovrax as both key and text.
        expected.tree = QStringList{QStringLiteral("dovrax=dovrax")};
        // The load ends at the unreadable count: no device or code query may follow.
        expectedSent << kNumDovras;
        break;
    }
    compareStates(panel.state(), expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(panel.link.sent, expectedSent);

    // 0:42 differs from the 1:05 of bringIntoUse(), and playlist rows have had no time message at
    // all, so the box can show it only if this message was handled.
    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("time[0:42]"));
    QTRY_COMPARE(panel.controls().txtCURPLAYTIME->text(), QStringLiteral("0:42"));
}

DISC_WIDGET_TEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
