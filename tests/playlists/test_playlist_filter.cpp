// SPDX-License-Identifier: MIT
// The playlist grid's filter: which rows it shows, what stays the panel's own, and that the
// current item and the commands keep to the item's own number whatever the filter hides.
#include "command_channels.h"
#include "fake_link.h"
#include "playlist_filter.h"
#include "playlist_grid.h"
#include "vocabulary.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <optional>

using namespace vocabulary;

namespace {

const QString kJukebox = kJukeboxPrefix;

// The playlist page's controls on a fake link, the filter box attached as the window does.
struct Page {
    FakeLink link;
    CommandChannels channels{link};
    QTableView grid;
    QLineEdit size;
    QLineEdit time;
    QPushButton button;
    QProgressBar bar;
    QLineEdit box;
    QLabel countLabel;
    PlaylistGrid playlist{{grid, size, time, button, bar}, channels};
    std::optional<QAbstractItemModelTester> tester;

    // The model tester checks the filter from the start, or for a long playlist once it is
    // loaded: it checks every row at each change, which would take minutes over the load.
    explicit Page(int count)
    {
        const auto test = [this] {
            tester.emplace(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        };
        if (count <= 100)
            test();
        playlist.filter().attachBox(box);
        countLabel.setAccessibleName(QStringLiteral("Filter count"));
        playlist.filter().attachCount(countLabel);
        playlist.onPlaylistSize(QStringList{QString::number(count), "1:00:00"});
        for (int n = 1; n <= count; ++n)
            playlist.onPlaylistItem(itemText(n));
        // The load's requests go out as the replies come: all of them, before the test's own.
        if (!QTest::qWaitFor([this] { return !playlist.loading(); }, 60'000))
            qFatal("the playlist load never ended");
        link.sent.clear();
        if (!tester)
            test();
    }

    // Fields 3, 2 and 1 go to columns 1 to 3; a few items carry accents and mixed case.
    static QString itemText(int n)
    {
        QString track = QStringLiteral("Track %1").arg(n);
        if (n == 7)
            track = QStringLiteral("Été indien");
        else if (n == 23)
            track = QStringLiteral("Naïve Café");
        else if (n == 41)
            track = QStringLiteral("CAFE NOIR");
        return QStringLiteral(R"("%1","Album %2","Artist %3","%4")")
            .arg(n)
            .arg(n % 7)
            .arg(n % 5)
            .arg(track);
    }

    // The item numbers of the rows the grid shows, in order.
    QList<int> shown() const
    {
        QList<int> numbers;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            numbers << grid.model()->index(row, 0).data().toInt();
        return numbers;
    }

    // The item number of the grid's current row, 0 for none.
    int current() const
    {
        const QModelIndex index = grid.selectionModel()->currentIndex();
        return index.isValid() ? grid.model()->index(index.row(), 0).data().toInt() : 0;
    }
};

QList<int> range(int first, int last)
{
    QList<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

} // namespace

class TestPlaylistFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folding_data();
    void folding();
    void rowsShown_data();
    void rowsShown();
    void escapeClears();
    void currentItemUnderAFilter();
    void commandsUseTheItemsNumber_data();
    void commandsUseTheItemsNumber();
    void rowsArrivingUnderAFilter();
    void loadUnderAFilter();
    void wholePlaylist();
};

void TestPlaylistFilter::folding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("plain") << "Blue Hours"
                           << "blue hours";
    QTest::newRow("accents") << "Été Naïve"
                             << "ete naive";
    QTest::newRow("ASCII, then accents") << "CAFE Naïve ÉTÉ"
                                         << "cafe naive ete";
    QTest::newRow("ligature decomposes") << "ﬁne"
                                         << "fine";
    QTest::newRow("Greek with tonos") << "Ώρα"
                                      << "ωρα";
    // A character beyond 16 bits folds whole: the bold A is an A, the emoji stays itself.
    QTest::newRow("beyond 16 bits") << "𝐀b😀"
                                    << "ab😀";
}

void TestPlaylistFilter::folding()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(foldedForMatch(text), folded);
}

void TestPlaylistFilter::rowsShown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QString>("count");
    QTest::newRow("nothing typed") << "" << range(1, 50) << "";
    QTest::newRow("case ignored") << "TRACK 1" << (QList<int>{1} + range(10, 19)) << "11 of 50";
    QTest::newRow("accents ignored in the row") << "ete" << QList<int>{7} << "1 of 50";
    QTest::newRow("accents ignored in the text typed") << "CAFÉ" << QList<int>{23, 41} << "2 of 50";
    QTest::newRow("another column")
        << "artist 4" << QList<int>{4, 9, 14, 19, 24, 29, 34, 39, 44, 49} << "10 of 50";
    QTest::newRow("no match") << "zz" << QList<int>{} << "no match";
    // A match never runs from one column into the next.
    QTest::newRow("across columns") << "4album" << QList<int>{} << "no match";
    QTest::newRow("blank kept") << "k 5" << QList<int>{5, 50} << "2 of 50";
    QTest::newRow("every item") << "a" << range(1, 50) << "50 of 50";
}

void TestPlaylistFilter::rowsShown()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, shown);
    QFETCH(QString, count);
    Page page(50);
    QTest::keyClicks(&page.box, typed);
    QCOMPARE(page.shown(), shown);
    // Said at once, and named for screen readers by what it says.
    QCOMPARE(page.countLabel.text(), count);
    QCOMPARE(page.countLabel.accessibleName(),
             count.isEmpty() ? QStringLiteral("Filter count") : "Filter count: " + count);
    // Local only: nothing goes to the server while the user types.
    QCOMPARE(page.link.sent, QStringList());
    page.box.clear();
    QCOMPARE(page.shown(), range(1, 50));
    QCOMPARE(page.countLabel.text(), QString());
}

void TestPlaylistFilter::escapeClears()
{
    Page page(50);
    QTest::keyClicks(&page.box, QStringLiteral("cafe"));
    QCOMPARE(page.shown().size(), 2);
    QTest::keyClick(&page.box, Qt::Key_Escape);
    QCOMPARE(page.box.text(), QString());
    QCOMPARE(page.shown().size(), 50);
}

void TestPlaylistFilter::currentItemUnderAFilter()
{
    Page page(50);
    page.playlist.onPlaylistPointer(QStringList{"23"});
    QCOMPARE(page.current(), 23);
    page.box.setText(QStringLiteral("cafe"));
    QCOMPARE(page.current(), 23);
    QCOMPARE(page.grid.selectionModel()->currentIndex().row(), 0);
    // Hidden by the filter, the item is still the current one, and is marked again once shown.
    page.box.setText(QStringLiteral("ete"));
    QCOMPARE(page.current(), 0);
    QVERIFY(page.grid.selectionModel()->selectedIndexes().isEmpty());
    page.box.clear();
    QCOMPARE(page.current(), 23);
    // A pointer to a hidden item marks it for when the filter shows it.
    page.box.setText(QStringLiteral("cafe"));
    page.playlist.onPlaylistPointer(QStringList{"7"});
    QCOMPARE(page.current(), 0);
    page.box.setText(QStringLiteral("été"));
    QCOMPARE(page.current(), 7);
    // Pointer 0 leaves no current item under any filter.
    page.playlist.onPlaylistPointer(QStringList{"0"});
    page.box.clear();
    QCOMPARE(page.current(), 0);
    QCOMPARE(page.link.sent, QStringList());
}

void TestPlaylistFilter::commandsUseTheItemsNumber_data()
{
    QTest::addColumn<bool>("enter");
    QTest::newRow("double-click") << false;
    QTest::newRow("Enter") << true;
}

void TestPlaylistFilter::commandsUseTheItemsNumber()
{
    QFETCH(bool, enter);
    Page page(50);
    page.grid.resize(400, 300);
    page.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.grid));
    page.box.setText(QStringLiteral("cafe"));
    // The grid's second row is item 41.
    const QModelIndex second = page.grid.model()->index(1, 1);
    if (enter) {
        page.grid.selectionModel()->setCurrentIndex(second, QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(&page.grid, Qt::Key_Return);
    } else {
        const QPoint centre = page.grid.visualRect(second).center();
        QTest::mouseClick(page.grid.viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(page.grid.viewport(), Qt::LeftButton, {}, centre);
    }
    QCOMPARE(page.link.sent, QStringList{kJukebox + playlist_pointer(41)});
}

void TestPlaylistFilter::rowsArrivingUnderAFilter()
{
    Page page(50);
    page.box.setText(QStringLiteral("late"));
    QCOMPARE(page.shown(), QList<int>{});
    // An item that changes or comes later is matched with its new texts.
    page.playlist.onPlaylistItem(QStringLiteral(R"("12","A","B","Late Show")"));
    page.playlist.onPlaylistItem(QStringLiteral(R"("51","A","B","Latest")"));
    QCOMPARE(page.shown(), (QList<int>{12, 51}));
    page.playlist.onPlaylistItem(QStringLiteral(R"("12","A","B","Early")"));
    QCOMPARE(page.shown(), QList<int>{51});
}

void TestPlaylistFilter::loadUnderAFilter()
{
    Page page(50);
    page.box.setText(QStringLiteral("track 1"));
    QCOMPARE(page.shown().size(), 11);
    // A new playlist starts with every row waiting for its item: none of them matches, and each
    // item is matched with its own texts as it comes, in any order; the rows left waiting and an
    // item whose texts are empty show again with the filter cleared.
    page.playlist.onPlaylistSize(QStringList{"30", "2:00:00"});
    QCOMPARE(page.shown(), QList<int>{});
    QTRY_COMPARE(page.countLabel.text(), QStringLiteral("no match"));
    for (int n = 20; n >= 1; --n)
        page.playlist.onPlaylistItem(Page::itemText(n));
    page.playlist.onPlaylistItem(QStringLiteral(R"("25","","","")"));
    QCOMPARE(page.shown(), (QList<int>{1} + range(10, 19)));
    // The count follows the rows as they come, once a turn of the event loop.
    QTRY_COMPARE(page.countLabel.text(), QStringLiteral("11 of 30"));
    page.box.setText(QStringLiteral("track 2"));
    QCOMPARE(page.shown(), (QList<int>{2, 20}));
    page.box.clear();
    QCOMPARE(page.grid.model()->rowCount(), 30);
    QCOMPARE(page.shown(), (range(1, 20) + QList<int>{0, 0, 0, 0, 25, 0, 0, 0, 0, 0}));
}

void TestPlaylistFilter::wholePlaylist()
{
    Page page(32767);
    page.playlist.onPlaylistPointer(QStringList{"32767"});
    QTest::keyClicks(&page.box, QStringLiteral("track 3276"));
    QCOMPARE(page.shown(), QList<int>{3276} + range(32760, 32767));
    QCOMPARE(page.current(), 32767);
    QTest::keyClick(&page.box, Qt::Key_0);
    QCOMPARE(page.shown(), QList<int>{32760});
    QCOMPARE(page.current(), 0);
    QTest::keyClick(&page.box, Qt::Key_Escape);
    QCOMPARE(page.grid.model()->rowCount(), 32767);
    QCOMPARE(page.current(), 32767);
    QCOMPARE(page.link.sent, QStringList());
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TestPlaylistFilter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_playlist_filter.moc"
