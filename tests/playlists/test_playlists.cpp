// SPDX-License-Identifier: MIT
#include "bar_paint_spy.h"
#include "command_channels.h"
#include "fake_link.h"
#include "playlist_chooser.h"
#include "playlist_decoding.h"
#include "playlist_grid.h"
#include "vocabulary.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

using namespace vocabulary;
using Args = std::optional<QStringList>;

// Drives the playlist chooser and the playlist grid with server messages and user input, and
// checks the commands that leave on a fake link against what the widgets show. Most grid tests
// follow one path: a size message starts a load, the load's requests are recorded in the link, the
// test hands over the item messages itself, and then rows, boxes, bar and current row are
// compared. Since the link records everything sent, tests clear that list after their preparation
// so that they compare their own commands alone. Grid rows count from 1 here, with 0 standing for
// the header row.
Q_DECLARE_METATYPE(Args)

namespace {

// Jukebox commands are expected with this prefix, while loading a playlist from the chooser goes
// out under the script prefix instead.
const QString kJukebox = kJukeboxPrefix;

// Renders one grid row as text so that whole rows compare in one line. Grid row 1 is model row 0,
// hence the subtraction. A filled row reads like "1|c|b|a", and a row that has no item yet reads
// "|||", four empty columns with three bars between them.
QString cells(const PlaylistModel& model, int gridRow)
{
    QStringList texts;
    for (int column = 0; column < PlaylistModel::kColumns; ++column)
        texts << model.index(gridRow - 1, column).data().toString();
    return texts.join(u'|');
}

// The playlist page's controls on a fake link, with the bar's values recorded.
struct Page {
    // The order of these members matters, because they are built from top to bottom and destroyed
    // in reverse: the channels need the link, and the grid object needs both the widgets and the
    // channels.
    FakeLink link;
    CommandChannels channels{link};
    QTableView grid;
    QLineEdit size;
    QLineEdit time;
    QPushButton button;
    QProgressBar bar;
    PlaylistGrid playlist{{grid, size, time, button, bar}, channels};
    QList<int> barValues;
    // Comes after the playlist member because it takes the model that the view holds by then. From
    // here on it checks the model at each change and reports a broken rule as a failure of the
    // running test.
    QAbstractItemModelTester tester{grid.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest};

    Page()
    {
        // Hidden explicitly, so that showing a parent window later does not show the bar along
        // with it. The tests can then tell whether a load has hidden it again.
        bar.hide();
        QObject::connect(&bar, &QProgressBar::valueChanged, [this](int v) { barValues << v; });
    }

    // Hands over an item message as the server would send it. Answered item requests do not fill
    // the grid on the fake link, so a test that wants texts in the rows has to call this for each
    // item.
    void item(const QString& arg_text) { playlist.onPlaylistItem(arg_text); }
    // A playlist_size message, and whatever load it starts run to its end.
    bool announce(const std::optional<QStringList>& args)
    {
        playlist.onPlaylistSize(args);
        return settle();
    }
    // Runs the event loop until the load is over and the link has nothing left to do, and returns
    // false if that takes longer than the wait's time limit. It returns true at once when the
    // message started no load, so it serves both outcomes.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !playlist.loading() && link.idle(); });
    }

    // The count from rows() includes the header row, so a playlist of three items gives 4 and the
    // loop visits grid rows 1 to 3.
    QStringList rowsShown() const
    {
        QStringList shown;
        for (int row = 1; row < playlist.rows(); ++row)
            shown << cells(playlist.model(), row);
        return shown;
    }

    // Turns the view's row, which counts from 0, into a grid row. With no current index it returns
    // 0, the header row, which is also what a pointer of 0 must lead to.
    int currentRow() const
    {
        const QModelIndex current = grid.selectionModel()->currentIndex();
        return current.isValid() ? current.row() + 1 : 0;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test builds its own link and widgets, so
// none depends on what another left behind.
class TestPlaylists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followJukebox_data();
    void followJukebox();
    void pickSendsLoad();
    void changeTest();
    void load_data();
    void load();
    void barMovesDuringTheLoad();
    void items_data();
    void items();
    void closingQuote_data();
    void closingQuote();
    void unfinishedLoadDoesNotBlockTheNext_data();
    void unfinishedLoadDoesNotBlockTheNext();
    void cutLoadSaysSo();
    void supersededLoad();
    void loadCutByAFault();
    void loadWithRepliesBehind_data();
    void loadWithRepliesBehind();
    void loadWhileTheLinkIsDown();
    void secondLoadReplacesFirst();
    void pointer_data();
    void pointer();
    void doubleClick_data();
    void doubleClick();
    void enterOnARow_data();
    void enterOnARow();
    void columnsResizable();
    void undefinedInputsChangeNothing_data();
    void undefinedInputsChangeNothing();
};

void TestPlaylists::followJukebox_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selectedBefore");
    // The optional separates a message without an argument list from one whose list is empty: the
    // first must change nothing, the second clears the selection. The metatype declaration lets
    // the type be used as a test column.
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("selected");
    const QStringList jrp{"jazz", "rock", "pop"};
    // The entry sought is the part after the last backslash without its last four characters:
    // "rock.m3u" gives "rock". The cut goes by length and not by the dot, so "rock.list" gives
    // "rock." and "x.m3" gives an empty name.
    const Args rock = QStringList{R"(C:\Playlists\rock.m3u)"};
    QTest::newRow("found") << jrp << -1 << rock << 1;
    // The expected index 1 is "pop", the last entry, since "rock" is not in this list. A failed
    // search therefore moves the selection instead of keeping the earlier one.
    QTest::newRow("no match leaves the last") << QStringList{"jazz", "pop"} << 0 << rock << 1;
    QTest::newRow("empty argument text clears") << jrp << 2 << Args(QStringList{}) << -1;
    QTest::newRow("path without backslash") << jrp << -1 << Args(QStringList{"rock.m3u"}) << 1;
    QTest::newRow("four characters give an empty name")
        << QStringList{"jazz", "", "pop"} << -1 << Args(QStringList{R"(C:\x.m3)"}) << 1;
    QTest::newRow("rock.list is rock.") << jrp << 0 << Args(QStringList{"rock.list"}) << 2;
    QTest::newRow("case counts") << jrp << 0 << Args(QStringList{"Rock.m3u"}) << 2;
    QTest::newRow("first of two equal entries")
        << QStringList{"jazz", "rock", "rock"} << -1 << rock << 1;
    QTest::newRow("empty chooser keeps no selection") << QStringList{} << -1 << rock << -1;
    // Paths the name cannot be formed from change nothing.
    QTest::newRow("no argument list") << jrp << 2 << Args() << 2;
    QTest::newRow("empty element 0") << jrp << 2 << Args(QStringList{""}) << 2;
    // "abc" has three characters, fewer than the four to be cut off, so no name can be formed and
    // the selection stays at 2.
    QTest::newRow("last piece too short") << jrp << 2 << Args(QStringList{R"(C:\abc)"}) << 2;
}

void TestPlaylists::followJukebox()
{
    QFETCH(QStringList, entries);
    QFETCH(int, selectedBefore);
    QFETCH(Args, args);
    QFETCH(int, selected);
    FakeLink link;
    CommandChannels channels(link);
    QComboBox chooser;
    chooser.setEditable(true);
    chooser.addItems(entries);
    // Set after the entries are added, because a combo box selects its first entry by itself when
    // an empty one is filled. Without this the rows that start at -1 would start at 0.
    chooser.setCurrentIndex(selectedBefore);
    PlaylistChooser follower(chooser, channels);

    follower.onPlaylistFilename(args);
    QCOMPARE(chooser.currentIndex(), selected);
    QCOMPARE(chooser.currentText(), selected < 0 ? QString() : entries.at(selected));
    // Following the jukebox must not send anything: a selection moved by the server's own message
    // would otherwise ask the server to load that playlist again.
    QVERIFY(link.sent.isEmpty());
}

void TestPlaylists::pickSendsLoad()
{
    FakeLink link;
    CommandChannels channels(link);
    QComboBox chooser;
    chooser.addItems({"jazz", "rock", "pop"});
    PlaylistChooser follower(chooser, channels);
    // Changing the index from code does not emit activated(), which Qt keeps for a choice by the
    // user. The two steps together show that the load hangs on the user's pick and not on the
    // change of index.
    chooser.setCurrentIndex(1);
    QVERIFY(link.sent.isEmpty());
    Q_EMIT chooser.activated(1);
    QCOMPARE(link.sent, QStringList{kScriptPrefix + "loadplaylist[rock]"});
}

void TestPlaylists::changeTest()
{
    Page page;
    // At start both boxes are empty: an empty time is no change.
    QVERIFY(page.announce(QStringList{"3", ""}));
    QVERIFY(page.link.sent.isEmpty());
    QCOMPARE(page.size.text(), QString());

    // The time differs from the empty box, so this one loads: two item requests and one pointer
    // request make the three commands.
    QVERIFY(page.announce(QStringList{"2", "7:30"}));
    QCOMPARE(page.link.sent.size(), 3);
    page.item(R"("1","a","b","c")");
    page.item(R"("2","a","b","c")");
    page.link.sent.clear();
    page.barValues.clear();
    // The count changes from 2 to 5 but the time does not, and the time alone decides whether a
    // playlist is new. Nothing is requested, and the size box keeps the "2" of the last load.
    QVERIFY(page.announce(QStringList{"5", "7:30"}));
    QVERIFY(page.link.sent.isEmpty());
    QVERIFY(page.barValues.isEmpty());
    QCOMPARE(page.size.text(), QStringLiteral("2"));

    // The button sends just the question for the size. Any load follows from the server's answer,
    // through the same message handler as an unasked announcement.
    page.button.click();
    QCOMPARE(page.link.sent, QStringList{kJukebox + "playlist_size"});
}

void TestPlaylists::load_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("requests");
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("03") << "03" << 3;
    // A half goes to the even neighbour, so 2.5 gives two requests and not three. The size box
    // still shows the text as received, "2.5", just as "03" stays "03".
    QTest::newRow("2.5 rounds to even") << "2.5" << 2;
}

void TestPlaylists::load()
{
    QFETCH(QString, count);
    QFETCH(int, requests);
    Page page;
    QVERIFY(page.announce(QStringList{count, "12:04", "ignored"}));

    QCOMPARE(page.size.text(), count);
    QCOMPARE(page.time.text(), QStringLiteral("12:04"));
    QStringList expected;
    for (int i = 1; i <= requests; ++i)
        expected << kJukebox + playlist_getitem(i);
    // The pointer is asked for last, when every item request has been answered. For a count of 3
    // the list is items 1, 2, 3 and then the pointer.
    expected << kJukebox + "playlist_getpointer";
    QCOMPARE(page.link.sent, expected);
    QCOMPARE(page.bar.value(), requests);
    // The bar starts at 1 and ends at the count, rising in between as it is repainted.
    QCOMPARE(page.barValues.first(), 1);
    // Reading the last recorded value as well as the current one shows that the bar reached the
    // count through a change, and the sorted check that it did not step back on the way.
    QCOMPARE(page.barValues.last(), requests);
    QVERIFY(std::is_sorted(page.barValues.begin(), page.barValues.end()));
    QCOMPARE(page.bar.maximum(), requests);
    QVERIFY(page.bar.isHidden());
    QCOMPARE(page.playlist.rows(), requests + 1);
    // The item requests leave in one run, several in flight; the pointer request after them.
    QCOMPARE(page.link.rounds, (QList<qsizetype>{requests, 1}));
}

void TestPlaylists::barMovesDuringTheLoad()
{
    // The load proceeds while the window paints: the user sees the bar move.
    Page page;
    // The spy records what is really painted. The values set on the bar would not show whether the
    // window got a chance to repaint while the load ran.
    BarPaintSpy spy(page.bar);
    const QList<int>& painted = spy.values;
    QWidget window; // only a bar on a shown window can be painted
    page.bar.setParent(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Spreads the replies over time. Qt merges repaint requests that come close together, so
    // replies arriving all at once could leave too few paints to see a movement. For the same
    // reason the test asks for three paints and not for a hundred.
    page.link.pace = std::chrono::milliseconds(3); // a server that takes its time
    QVERIFY(page.announce(QStringList{"100", "5:00"}));
    QVERIFY2(painted.size() >= 3, qPrintable(QString::number(painted.size())));
    QVERIFY(painted.first() < painted.last());
    QVERIFY(std::is_sorted(painted.begin(), painted.end()));
    // The bar is a member of the page, not a heap object, and the window is destroyed before the
    // page. A window deletes its children, so the bar has to leave it first.
    page.bar.setParent(nullptr);
}

void TestPlaylists::items_data()
{
    QTest::addColumn<QStringList>("argTexts");
    QTest::addColumn<QStringList>("rows");
    // The text fields land in reverse: after the number come field 3, field 2 and field 1, so
    // "A1","B1","C1" shows as C1, B1, A1.
    QTest::newRow("in order") << QStringList{R"("1","A1","B1","C1")", R"("2","A2","B2","C2")"}
                              << QStringList{"1|C1|B1|A1", "2|C2|B2|A2"};
    // The number is parsed before it is shown, so "07" appears as 7. The load announced one row,
    // and rows 2 to 6 come into being empty on the way to row 7.
    QTest::newRow("07 goes to row 7, growing the grid")
        << QStringList{R"("07","a","b","c")"}
        << QStringList{"|||", "|||", "|||", "|||", "|||", "|||", "7|c|b|a"};
    QTest::newRow("five fields") << QStringList{R"("1","a","b","c","d")"} << QStringList{"1|c|b|a"};
    // Items are placed by their number and not by their arrival, and the second message for item 2
    // replaces all of its texts.
    QTest::newRow("out of order and repeated")
        << QStringList{R"("2","x","y","z")", R"("1","a","b","c")", R"("2","X","Y","Z")"}
        << QStringList{"1|c|b|a", "2|Z|Y|X"};
}

void TestPlaylists::items()
{
    QFETCH(QStringList, argTexts);
    QFETCH(QStringList, rows);
    Page page;
    // A count of 1 gives the grid a single empty row, so every case that brings a higher number
    // also tests that the grid grows.
    QVERIFY(page.announce(QStringList{"1", "0:10"}));
    for (const QString& argText : argTexts)
        page.item(argText);
    QCOMPARE(page.rowsShown(), rows);
}

void TestPlaylists::closingQuote_data()
{
    QTest::addColumn<QString>("argText");
    QTest::addColumn<QString>("row");
    // Four fields: field 3 is the message's last, and its closing quote is framing.
    QTest::newRow("four fields") << R"("1","a","b","c")"
                                 << "1|c|b|a";
    // The text ends in two quotes. The last one closes the message and goes, the other belongs to
    // the field, which leaves c with one quote.
    QTest::newRow("four fields, only one quote goes") << R"("1","a","b","c"")"
                                                      << "1|c\"|b|a";
    QTest::newRow("four fields, quotes inside stay") << R"("1","a","b","say "hi" now")"
                                                     << "1|say \"hi\" now|b|a";
    QTest::newRow("four fields, empty last field") << R"("1","a","b","")"
                                                   << "1||b|a";
    QTest::newRow("four fields, no closing quote") << R"("1","a","b","c)"
                                                   << "1|c|b|a";
    // Five or more: field 3 is not the last, and stays as it stands.
    QTest::newRow("five fields") << R"("1","a","b","c","d")"
                                 << "1|c|b|a";
    // Of the two quotes after c, the second closes the field in front of the comma and the first
    // is part of its text. Taking another one off, as for a last field, would lose it.
    QTest::newRow("five fields, field 3 keeps its quote") << R"("1","a","b","c"","d")"
                                                          << "1|c\"|b|a";
    QTest::newRow("six fields") << R"("1","a","b","c"","d","e")"
                                << "1|c\"|b|a";
}

void TestPlaylists::closingQuote()
{
    QFETCH(QString, argText);
    QFETCH(QString, row);
    Page page;
    QVERIFY(page.announce(QStringList{"1", "0:10"}));
    page.item(argText);
    QCOMPARE(page.rowsShown(), QStringList{row});
}

void TestPlaylists::unfinishedLoadDoesNotBlockTheNext_data()
{
    QTest::addColumn<QList<int>>("arrived");
    QTest::addColumn<bool>("cut");
    // A load of three items; then the same time again, as after a "Load Playlist" or with
    // every "playing". Only a load that a fault cut short loads again: one that the server
    // answered whole but whose items did not all come would otherwise load for every track.
    QTest::newRow("answered, none arrived") << QList<int>{} << false;
    QTest::newRow("answered, two of three") << QList<int>{1, 3} << false;
    QTest::newRow("answered, one item three times") << QList<int>{2, 2, 2} << false;
    QTest::newRow("answered, only beyond the count") << QList<int>{4, 5, 6} << false;
    QTest::newRow("answered, all three") << QList<int>{3, 1, 2} << false;
    QTest::newRow("cut, two of three") << QList<int>{1, 2} << true;
    // All three items are there, yet the load counts as cut, because the judgement rests on the
    // answered requests and not on the rows that were filled.
    QTest::newRow("cut, all three arrived") << QList<int>{1, 2, 3} << true;
}

void TestPlaylists::unfinishedLoadDoesNotBlockTheNext()
{
    QFETCH(QList<int>, arrived);
    QFETCH(bool, cut);
    Page page;
    // An overdue reply cuts the load and leaves the connection up.
    page.link.failWith = RequestFailure::Overdue;
    // When cut is set, the request for item 3 fails, the last of the three. The pointer request is
    // then not sent either, so the load ends without having completed.
    page.link.failFor = [cut](const QString& text) {
        return cut && text == kJukebox + playlist_getitem(3);
    };
    QVERIFY(page.announce(QStringList{"3", "8:00"}));
    for (int number : arrived)
        page.item(QStringLiteral(R"("%1","a","b","c")").arg(number));
    // The fault has to be gone before the second announcement, or the repeated load would be cut
    // at the same item again.
    page.link.failFor = nullptr;
    page.link.sent.clear();

    QVERIFY(page.announce(QStringList{"3", "8:00"}));

    QStringList again;
    if (cut) {
        again = QStringList{kJukebox + playlist_getitem(1), kJukebox + playlist_getitem(2),
                            kJukebox + playlist_getitem(3), kJukebox + "playlist_getpointer"};
    }
    QCOMPARE(page.link.sent, again);
    // A second load starts afresh, and once answered blocks the next one.
    if (cut) {
        // The new load empties the rows, including those that had been filled before the cut, and
        // its own items have not been handed over yet.
        QCOMPARE(page.rowsShown(), QStringList(3, "|||"));
        page.link.sent.clear();
        // The same time for the third time: the load before it was answered whole, so it now
        // blocks another one.
        QVERIFY(page.announce(QStringList{"3", "8:00"}));
        QVERIFY(page.link.sent.isEmpty());
    }
}

void TestPlaylists::cutLoadSaysSo()
{
    // The window tells how far a cut load got, until the next load that completes.
    Page page;
    QSignalSpy messages(&page.playlist, &PlaylistGrid::loadMessageChanged);
    page.link.failWith = RequestFailure::Overdue;
    page.link.failFor = [](const QString& text) {
        // Item 1235 fails, so 1234 items have been answered, and this is the number the message
        // must give, with its thousands separated.
        return text == kJukebox + playlist_getitem(1235);
    };
    QVERIFY(page.announce(QStringList{"2000", "9:00"}));
    QCOMPARE(page.playlist.loadMessage(),
             QStringLiteral("Playlist load cut short: 1,234 of 2,000 items"));
    // A load superseded by another says nothing of its own; the one that completes clears it.
    page.link.failFor = nullptr;
    QVERIFY(page.announce(QStringList{"3", "1:00"}));
    QCOMPARE(page.playlist.loadMessage(), QString());
    // One change when the cut sets the text and one when the completed load clears it. A signal at
    // the start of the second load, or a repeated one, would make the count larger.
    QCOMPARE(messages.size(), 2);
}

void TestPlaylists::supersededLoad()
{
    // A new playlist announced during a load: the first sends nothing more and its late
    // replies change nothing; the result is that of the second load alone.
    Page page;
    // With the replies held back, the first load cannot end, so the second announcement is sure to
    // arrive in the middle of it.
    page.link.holdReplies();
    page.playlist.onPlaylistSize(QStringList{"500", "9:00"});
    QVERIFY(page.playlist.loading());
    // Marks where the first load's requests end in the list. Anything it sent after being replaced
    // would appear behind this mark and break the comparison below.
    const qsizetype firstSent = page.link.sent.size();
    // Fills a row during the first load, so that the final comparison also shows that the second
    // load cleared it.
    page.item(R"("1","old","old","old")");
    page.playlist.onPlaylistSize(QStringList{"3", "1:00"});
    page.link.releaseReplies();
    QVERIFY(page.settle());

    // A page of its own runs the second playlist alone and serves as the yardstick for requests
    // and rows.
    Page single;
    QVERIFY(single.announce(QStringList{"3", "1:00"}));
    // The first load's requests, then the second's whole; one pointer request, the second's.
    QCOMPARE(page.link.sent.mid(firstSent), single.link.sent);
    QCOMPARE(page.link.sent.count(kJukebox + "playlist_getpointer"), 1);
    QCOMPARE(page.rowsShown(), single.rowsShown());
    QCOMPARE(page.size.text(), QStringLiteral("3"));
    QCOMPARE(page.bar.value(), 3);
    QVERIFY(page.bar.isHidden());
}

void TestPlaylists::loadCutByAFault()
{
    Page page;
    // The link's way of failing is left as it stands here, and this fault takes the connection
    // down, which is why the test has to restore it before loading again.
    page.link.failFor = [](const QString& text) { return text == kJukebox + playlist_getitem(3); };
    QVERIFY(page.announce(QStringList{"5", "9:00"}));

    // The run ends at the failed request: nothing after it, not even the pointer request.
    QCOMPARE(page.link.sent,
             (QStringList{kJukebox + playlist_getitem(1), kJukebox + playlist_getitem(2),
                          kJukebox + playlist_getitem(3)}));
    QVERIFY(page.bar.isHidden());
    // The bar counts answered items: 1 and 2 came back, the third request failed. The size box and
    // the five rows still stand for the whole playlist.
    QCOMPARE(page.bar.value(), 2);
    QCOMPARE(page.size.text(), QStringLiteral("5"));
    // Items that come in after the cut are still put in their rows, and the rest stay empty.
    page.item(R"("1","a","b","one")");
    page.item(R"("2","a","b","two")");
    QCOMPARE(page.rowsShown(), (QStringList{"1|one|b|a", "2|two|b|a", "|||", "|||", "|||"}));

    // Back on a new connection, the same playlist loads again, whole.
    page.link.failFor = nullptr;
    page.link.restore();
    QTRY_VERIFY(page.link.connected);
    page.link.sent.clear();
    QVERIFY(page.announce(QStringList{"5", "9:00"}));
    // Five items and the pointer request. The time is the same as before, so this load takes place
    // just because the earlier one was cut.
    QCOMPARE(page.link.sent.size(), 6);
    QCOMPARE(page.link.sent.last(), kJukebox + "playlist_getpointer");
    QStringList whole;
    for (int number = 1; number <= 5; ++number) {
        page.item(QStringLiteral(R"("%1","a","b","c")").arg(number));
        whole << QString::number(number) + "|c|b|a";
    }
    QCOMPARE(page.rowsShown(), whole);
}

void TestPlaylists::loadWithRepliesBehind_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("failing"); // the item request that fails; 0: none
    QTest::newRow("replies as they come") << false << 0;
    QTest::newRow("replies behind every request") << true << 0;
    QTest::newRow("replies behind, item 5 fails") << true << 5;
}

void TestPlaylists::loadWithRepliesBehind()
{
    // With requests in flight, later item requests leave before the earlier replies are handed
    // on: the same requests go out, and the bar counts the replies.
    QFETCH(bool, held);
    QFETCH(int, failing);
    Page page;
    if (held)
        page.link.holdReplies();
    // With failing at 0 the text compared is that of item 0, which is not requested since items
    // start at 1, so nothing fails in those rows.
    page.link.failFor = [failing](const QString& text) {
        return text == kJukebox + playlist_getitem(failing);
    };
    // Sent directly and not through announce(), which would wait for the load to end while its
    // replies are still held.
    page.playlist.onPlaylistSize(QStringList{"20", "1:00:00"});
    page.link.releaseReplies();
    QVERIFY(page.settle());

    QStringList expected;
    // With item 5 failing, requests 1 to 5 are expected, no pointer request, and a bar at 4.
    // Without a failure it is all 20, the pointer request, and a bar at 20.
    for (int i = 1; i <= (failing > 0 ? failing : 20); ++i)
        expected << kJukebox + playlist_getitem(i);
    if (failing == 0)
        expected << kJukebox + "playlist_getpointer";
    QCOMPARE(page.link.sent, expected);
    QCOMPARE(page.bar.value(), failing > 0 ? failing - 1 : 20);
    QVERIFY(page.bar.isHidden());
}

void TestPlaylists::loadWhileTheLinkIsDown()
{
    Page page;
    QVERIFY(page.announce(QStringList{"2", "5:00"}));
    page.item(R"("1","a","b","c")");
    page.playlist.onPlaylistPointer(QStringList{"1"});
    const QStringList rows = page.rowsShown();
    page.link.connected = false;
    page.link.sent.clear();
    page.barValues.clear();

    page.button.click();
    // The new time would normally start a load. With the link down it must not, because a load
    // first empties the grid and no items could come to fill it again. The old rows, boxes and
    // current row therefore stay.
    QVERIFY(page.announce(QStringList{"7", "1:23:00"}));

    QVERIFY(page.link.sent.isEmpty());
    QCOMPARE(page.rowsShown(), rows);
    QCOMPARE(page.size.text(), QStringLiteral("2"));
    QCOMPARE(page.time.text(), QStringLiteral("5:00"));
    QCOMPARE(page.currentRow(), 1);
    QVERIFY(page.barValues.isEmpty());
    QVERIFY(page.bar.isHidden());
}

void TestPlaylists::secondLoadReplacesFirst()
{
    Page page;
    QCOMPARE(page.rowsShown(), QStringList{"|||"}); // the empty starting row
    QVERIFY(page.announce(QStringList{"3", "9:00"}));
    for (int i = 1; i <= 3; ++i)
        page.item(QStringLiteral(R"("%1","old","old","old%1")").arg(i));
    // A shorter playlist must also drop the surplus row: three old rows become two, with none of
    // the old texts left.
    QVERIFY(page.announce(QStringList{"2", "4:00"}));
    page.item(R"("1","a","b","new1","")");
    page.item(R"("2","a","b","new2","")");
    QCOMPARE(page.rowsShown(), (QStringList{"1|new1|b|a", "2|new2|b|a"}));
}

void TestPlaylists::pointer_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<int>("current");
    // Three items: grid rows 0 (header) to 3; row 2 is current before each message.
    QTest::newRow("row count less 1 is the last row") << "3" << 3;
    // Three items and the header make a row count of 4, so the valid pointers run from 0 to 3 and
    // 4 is the first one outside.
    QTest::newRow("row count is ignored") << "4" << 2;
    QTest::newRow("0 is the header row") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("negative is ignored") << "-1" << 2;
    QTest::newRow("no number is ignored") << "x" << 2;
    QTest::newRow("beyond 16 bits is ignored") << "40000" << 2;
}

void TestPlaylists::pointer()
{
    QFETCH(QString, pointer);
    QFETCH(int, current);
    Page page;
    QVERIFY(page.announce(QStringList{"3", "1:00"}));
    // Makes row 2 current first, so that an ignored pointer, which leaves 2, can be told from a
    // pointer of 0, which leaves none.
    page.playlist.onPlaylistPointer(QStringList{"2"});
    page.link.sent.clear();
    page.playlist.onPlaylistPointer(QStringList{pointer});
    QCOMPARE(page.currentRow(), current);
    const QModelIndexList selected = page.grid.selectionModel()->selectedIndexes();
    // The whole row is selected, one index for each column, and with no current row nothing stays
    // selected.
    QCOMPARE(selected.size(), current == 0 ? 0 : PlaylistModel::kColumns);
    for (const QModelIndex& index : selected)
        QCOMPARE(index.row() + 1, current);
    QVERIFY(page.link.sent.isEmpty());
}

void TestPlaylists::doubleClick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("header row") << 0 << QStringList{};
    QTest::newRow("row 2") << 2 << QStringList{kJukebox + "playlist_pointer[2]"};
    QTest::newRow("last row") << 3 << QStringList{kJukebox + "playlist_pointer[3]"};
    // Row 4 is one past the last of the three items. Like the header row it stands for no item, so
    // no pointer command may go out.
    QTest::newRow("below the last row") << 4 << QStringList{};
}

void TestPlaylists::doubleClick()
{
    QFETCH(int, row);
    QFETCH(QStringList, sent);
    Page page;
    QVERIFY(page.announce(QStringList{"3", "1:00"}));
    page.link.sent.clear();
    page.playlist.MSFlexGrid1_DblClick(row);
    QCOMPARE(page.link.sent, sent);
}

void TestPlaylists::enterOnARow_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("sent");
    const int none = Qt::NoModifier;
    QTest::newRow("Return on row 2")
        << 2 << int(Qt::Key_Return) << none << QStringList{kJukebox + "playlist_pointer[2]"};
    // The keypad's Enter key carries the keypad modifier, which must not count as a modifier that
    // turns the key into something else, as Ctrl does.
    QTest::newRow("keypad Enter on the last row")
        << 3 << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
        << QStringList{kJukebox + "playlist_pointer[3]"};
    QTest::newRow("no current row") << 0 << int(Qt::Key_Return) << none << QStringList{};
    QTest::newRow("Ctrl+Return is not Enter")
        << 2 << int(Qt::Key_Return) << int(Qt::ControlModifier) << QStringList{};
    QTest::newRow("Space is not Enter") << 2 << int(Qt::Key_Space) << none << QStringList{};
}

void TestPlaylists::enterOnARow()
{
    QFETCH(int, current);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, sent);
    Page page;
    QVERIFY(page.announce(QStringList{"3", "1:00"}));
    // Sets the current row the way the server would. A pointer of 0 leaves no current row, so that
    // Enter has nothing to act on.
    page.playlist.onPlaylistPointer(QStringList{QString::number(current)});
    page.link.sent.clear();
    QTest::keyClick(&page.grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(page.link.sent, sent);
}

void TestPlaylists::columnsResizable()
{
    Page page;
    page.grid.resize(350, 270);
    page.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.grid));
    QHeaderView& header = *page.grid.horizontalHeader();
    const auto widths = [&header] {
        QList<int> list;
        for (int column = 0; column < PlaylistModel::kColumns; ++column)
            list << header.sectionSize(column);
        return list;
    };
    // A narrow number column, the three text columns in equal shares of the rest.
    const QList<int> start = widths();
    QVERIFY(start[0] < start[1]);
    QCOMPARE(start[1], start[2]);
    // The rest of the width need not divide evenly by three, so the last column may differ from
    // the others by a few pixels.
    QVERIFY(std::abs(start[3] - start[1]) <= 3);

    // The user drags the border between columns 1 and 2 to the right.
    const int border = header.sectionViewportPosition(2) - 1;
    const int y = header.height() / 2;
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(header.viewport(), QPoint(border + 30, y));
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(border + 30, y));
    QCOMPARE(widths()[1], start[1] + 30);

    // A load keeps the user's widths.
    QVERIFY(page.announce(QStringList{"40", "1:00"}));
    QCOMPARE(widths()[1], start[1] + 30);
    QCOMPARE(widths()[0], start[0]);
}

void TestPlaylists::undefinedInputsChangeNothing_data()
{
    QTest::addColumn<QString>("name");
    // Size and pointer cases use the argument list, item cases the raw text, and the name chooses
    // the handler. The column a case does not use stays empty.
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("argText");
    const Args none;
    QTest::newRow("size without arguments") << "size" << none << "";
    QTest::newRow("size with one element") << "size" << Args(QStringList{"3"}) << "";
    QTest::newRow("size count no number") << "size" << Args(QStringList{"x", "2:00"}) << "";
    // 32768 is one more than a signed 16-bit number can hold, so the count is refused and not
    // wrapped round to a negative one.
    QTest::newRow("size count beyond 16 bits")
        << "size" << Args(QStringList{"32768", "2:00"}) << "";
    QTest::newRow("size count 0") << "size" << Args(QStringList{"0", "2:00"}) << "";
    QTest::newRow("size count negative") << "size" << Args(QStringList{"-3", "2:00"}) << "";
    QTest::newRow("item with three fields") << "item" << none << R"("1","a","b")";
    QTest::newRow("item field 0 too short") << "item" << none << R"(",1","a","b","c")";
    QTest::newRow("item number 0") << "item" << none << R"("0","a","b","c")";
    QTest::newRow("item number negative") << "item" << none << R"("-2","a","b","c")";
    QTest::newRow("item number no number") << "item" << none << R"("x","a","b","c")";
    QTest::newRow("pointer without elements") << "pointer" << Args(QStringList{}) << "";
    QTest::newRow("pointer without arguments") << "pointer" << none << "";
}

void TestPlaylists::undefinedInputsChangeNothing()
{
    QFETCH(QString, name);
    QFETCH(Args, args);
    QFETCH(QString, argText);
    Page page;
    // Every size case that carries a time uses 2:00, unlike the 5:00 set here. If nothing happens,
    // it is because of the bad count and not because the time is unchanged.
    QVERIFY(page.announce(QStringList{"2", "5:00"}));
    page.item(R"("1","a","b","c")");
    page.playlist.onPlaylistPointer(QStringList{"1"});
    page.link.sent.clear();
    page.barValues.clear();
    const QStringList rows = page.rowsShown();

    if (name == QLatin1String("size"))
        QVERIFY(page.announce(args));
    else if (name == QLatin1String("item"))
        page.item(argText);
    else
        page.playlist.onPlaylistPointer(args);

    QCOMPARE(page.rowsShown(), rows);
    QCOMPARE(page.size.text(), QStringLiteral("2"));
    QCOMPARE(page.time.text(), QStringLiteral("5:00"));
    QCOMPARE(page.currentRow(), 1);
    QVERIFY(page.link.sent.isEmpty());
    // Checked besides the hidden bar, because a load that started and ended at once would also
    // leave the bar hidden, but not without moving it.
    QVERIFY(page.barValues.isEmpty());
    QVERIFY(page.bar.isHidden());
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the test class is defined in this source file and not in a header.
QTEST_MAIN(TestPlaylists)
#include "test_playlists.moc"
