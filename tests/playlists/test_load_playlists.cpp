// SPDX-License-Identifier: MIT
// The chooser's fill at the start, on a server that answers and on one that does not.
#include "command_channels.h"
#include "fake_link.h"
#include "load_playlists.h"
#include "vocabulary.h"

#include <QComboBox>
#include <QTest>

using namespace vocabulary;

class TestLoadPlaylists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fill_data();
    void fill();
};

void TestLoadPlaylists::fill_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    const QStringList before{"old", "older"};
    QTest::newRow("answered") << true << false << R"(2,"jazz.m3u","rock.m3u")"
                              << QStringList{"jazz", "rock"} << "";
    // An empty reply from a working server is an answer: no playlists.
    QTest::newRow("empty reply") << true << false << "" << QStringList{} << "";
    // A query that got no reply is none: the chooser keeps what it holds.
    QTest::newRow("link down") << false << false << "" << before << "older";
    QTest::newRow("reply lost") << true << true << "" << before << "older";
}

void TestLoadPlaylists::fill()
{
    QFETCH(bool, connected);
    QFETCH(bool, fails);
    QFETCH(QString, reply);
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    FakeLink link;
    CommandChannels channels(link);
    QComboBox chooser;
    chooser.setEditable(true);
    chooser.addItems({"old", "older"});
    chooser.setCurrentIndex(1);
    link.connected = connected;
    link.replies[kGetPlaylists] = reply;
    if (fails)
        link.failFor = [](const QString&) { return true; };

    bool ended = false;
    LoadPlaylists(chooser, channels, [&ended] { ended = true; });
    QVERIFY(!ended); // never inside the call
    QTRY_VERIFY(ended);

    QStringList shown;
    for (int i = 0; i < chooser.count(); ++i)
        shown << chooser.itemText(i);
    QCOMPARE(shown, entries);
    QCOMPARE(chooser.currentText(), text);
    QCOMPARE(link.sent, connected ? QStringList{kGetPlaylists} : QStringList{});
}

QTEST_MAIN(TestLoadPlaylists)
#include "test_load_playlists.moc"
