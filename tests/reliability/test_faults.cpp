// SPDX-License-Identifier: MIT
// The real window on the TCP link against a server that misbehaves: it stalls, trickles, drops
// the connection inside a frame, sends garbage, floods, or goes away and comes back. Bounds on
// time are about behaviour (a handler that waits once, not once per command) and are generous.
#include "device_tree.h"
#include "panel_session.h"
#include "playlist_grid.h"
#include "scripted_peer.h"
#include "vocabulary.h"
#include "widget_test_main.h"

#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr qint64 kReplyMs = 1000; // quickTimeouts()' reply timeout

const QString kVolPlus = vocabulary::kScriptPrefix + vocabulary::kVolPlus;
const QString kVolMinus = vocabulary::kScriptPrefix + vocabulary::kVolMinus;

struct Node {
    QString key;
    QString text;
    bool operator==(const Node&) const = default;
};

void collect(QTreeWidgetItem* item, QList<Node>& nodes)
{
    nodes.append({item->data(0, DeviceTree::kKeyRole).toString(), item->text(0)});
    for (int i = 0; i < item->childCount(); ++i)
        collect(item->child(i), nodes);
}

// Every node, parents before their children, in the order the build added them.
QList<Node> nodesInOrder(QTreeWidget& tree)
{
    QList<Node> nodes;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        collect(tree.topLevelItem(i), nodes);
    return nodes;
}

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentMiB()
{
    return statusKiB("VmRSS:") / 1024;
}

qint64 peakResidentMiB()
{
    return statusKiB("VmHWM:") / 1024;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stalledReplyCostsOneTimeout();
    void trickledRepliesStillWork();
    void playlistLoadCutInsideAFrame();
    void deviceBuildCutInsideAFrame();
    void garbageFromTheServer();
    void frameOverTheLimit();
    void floodArrivesWholeInOrder();
    void serverRestartIsRejoinedUnasked();
};

void TestFaults::stalledReplyCostsOneTimeout()
{
    // The start takes three commands; the device build then stalls after seven of its 89
    // queries. The overdue query fails alone: the build ends there, cut short, and the
    // connection stays up while the server says nothing more.
    PanelSession session(quickTimeouts(1000ms, 2000ms, 2000ms));
    QVERIFY(session.start({QStringLiteral("--stall-after"), QStringLiteral("10")}));

    const qint64 build = session.click(session.controls().btnLoadDevices);
    qInfo("stalled device build: the click returned after %lld ms", build);
    QVERIFY2(build < kReplyMs, qPrintable(QString::number(build)));
    QVERIFY(!session.window->deviceLoader().loading());
    QVERIFY(session.link.isConnected());
    auto& tree = *session.controls().DeviceTree;
    QVERIFY(nodesInOrder(tree).size() >= 3); // root, unit 1 and what came before the stall
    QVERIFY(session.controls().ProgressBar1->isHidden());
    QVERIFY2(session.controls().lblLoadMessage->text().startsWith(
                 QStringLiteral("Device tree incomplete: stopped at ")),
             qPrintable(session.controls().lblLoadMessage->text()));
    QTRY_VERIFY(
        session.controls().lblConnection->toolTip().endsWith(QStringLiteral(", not answering")));

    // Commands leave at once instead of each waiting on the silent server.
    QElapsedTimer tenClicks;
    tenClicks.start();
    for (int i = 0; i < 10; ++i)
        session.click(session.controls().btnVol[0]);
    qInfo("10 clicks on the silent server took %lld ms", tenClicks.elapsed());
    QVERIFY(tenClicks.elapsed() < kReplyMs);
    QVERIFY(session.link.isConnected());
}

void TestFaults::trickledRepliesStillWork()
{
    // A byte at a time with pauses between: slow, but every frame arrives whole in time.
    PanelSession session(quickTimeouts(5000ms));
    QElapsedTimer start;
    start.start();
    QVERIFY(session.start({QStringLiteral("--trickle")}));
    qInfo("start with trickled replies took %lld ms", start.elapsed());
    auto& chooser = *session.controls().cboPlaylist;
    QVERIFY(chooser.findText(QStringLiteral("rock")) >= 0);
    QVERIFY(chooser.count() >= 3);
    QTRY_VERIFY_WITH_TIMEOUT(chooser.currentIndex() >= 0, 10000);
    QVERIFY(session.link.isConnected());
}

void TestFaults::playlistLoadCutInsideAFrame()
{
    // Replies 1 to 5 are the start's three commands, the pick and "Load Playlist"; the
    // connection then dies inside the reply to the 96th item request of 2000.
    PanelSession session;
    QVERIFY(session.start({QStringLiteral("--big-playlist"), QStringLiteral("2000"),
                           QStringLiteral("--drop-after"), QStringLiteral("100")}));
    auto& chooser = *session.controls().cboPlaylist;
    const int big = chooser.findText(QStringLiteral("big"));
    QVERIFY(big >= 0);
    chooser.setCurrentIndex(big);
    Q_EMIT chooser.activated(big);

    QElapsedTimer sinceClick;
    qint64 loadDone = -1;
    // Connected after the window's own handler, so this runs when the load has returned.
    connect(&session.link, &ServerLink::ServerEvent, this,
            [&](const QString&, const QString& text) {
                if (loadDone < 0 && text.startsWith(QLatin1String("playlist_size[2000,")))
                    loadDone = sinceClick.elapsed();
            });
    sinceClick.start();
    session.click(session.controls().btnPlaylist);
    QTRY_VERIFY_WITH_TIMEOUT(loadDone >= 0, 10000);
    qInfo("playlist load cut inside a frame returned %lld ms after the click", loadDone);
    QVERIFY2(loadDone < 3 * kReplyMs, qPrintable(QString::number(loadDone)));

    // The load ends cut short, and says so; the items that arrived whole before the cut were
    // delivered before the cut, in order.
    PlaylistGrid& grid = session.window->playlistGrid();
    QTRY_VERIFY_WITH_TIMEOUT(!grid.loading() && !grid.loadMessage().isEmpty(), 10000);
    QVERIFY(session.controls().ProgressBar1->isHidden());
    // The items that arrived whole before the cut fill their rows, in order; no other row.
    const auto number = [&grid](int row) {
        return grid.model().index(row - 1, 0).data().toString();
    };
    int filled = 0;
    while (filled + 1 < grid.rows() && !number(filled + 1).isEmpty())
        ++filled;
    qInfo("%d of 2000 items arrived before the cut", filled);
    // The requests go out without waiting for their replies, so how many of the server's items
    // precede the cut depends on how far it got with its messages, not on the replies.
    QVERIFY2(filled > 0 && filled < 100, qPrintable(QString::number(filled)));
    for (int row = 1; row <= filled; ++row)
        QCOMPARE(number(row), QString::number(row));
    for (int row = filled + 1; row < grid.rows(); ++row)
        QVERIFY2(number(row).isEmpty(), qPrintable(QString::number(row)));

    // Back on a new connection, a double-click plays item 5 and the grid marks it. That mark
    // comes after every item of the first connection, which are delivered in order before it.
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    session.click(session.controls().btnPlayingItem);
    grid.MSFlexGrid1_DblClick(5);
    auto& view = *session.controls().MSFlexGrid1;
    QTRY_COMPARE_WITH_TIMEOUT(view.selectionModel()->currentIndex().row(), 4, 10000);
}

void TestFaults::deviceBuildCutInsideAFrame()
{
    // 423 queries in all; the connection dies inside the reply to the 98th.
    const QStringList house{QStringLiteral("--house"), QStringLiteral("2,30,5")};
    PanelSession session;
    QVERIFY(
        session.start(house + QStringList{QStringLiteral("--drop-after"), QStringLiteral("100")}));
    const qint64 build = session.click(session.controls().btnLoadDevices);
    qInfo("device build cut inside a frame returned after %lld ms", build);
    QVERIFY2(build < 3 * kReplyMs, qPrintable(QString::number(build)));
    auto& tree = *session.controls().DeviceTree;
    const QList<Node> cut = nodesInOrder(tree);
    QVERIFY(session.controls().ProgressBar1->isHidden());

    // The same server without the fault, on the same port: the link finds it on its own.
    const quint16 port = session.sim.port();
    session.sim.stop();
    SimProcess clean;
    QVERIFY(clean.start(house + QStringList{QStringLiteral("--port"), QString::number(port)}));
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    session.click(session.controls().btnLoadDevices);
    const QList<Node> full = nodesInOrder(tree);
    QCOMPARE(full.size(), 1 + 2 + 2 * 30 + 2 * 30 * 5);
    QCOMPARE(full.last().key, QStringLiteral("2dovra\\30device:5code"));

    // The cut tree is the full one as far as the answers came, and nothing more: the build
    // stopped at the first query that got no reply, and made no node of an answer it never had.
    QVERIFY2(cut.size() > 50, qPrintable(QString::number(cut.size())));
    QVERIFY(cut.size() < full.size());
    QCOMPARE(cut, full.mid(0, cut.size()));
}

void TestFaults::garbageFromTheServer()
{
    // After the start, the reply to the next command is a line that is no frame.
    PanelSession session;
    QVERIFY(session.start({QStringLiteral("--garbage-after"), QStringLiteral("3")}));
    QSignalSpy restored(&session.link, &ServerLink::connectionRestored);
    const qint64 faulted = session.click(session.controls().btnVol[0]);
    qInfo("command answered with garbage returned after %lld ms", faulted);
    QVERIFY(faulted < 3 * kReplyMs);
    // The click does not wait for the garbage: the new connection is what shows it was met.
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 10000);
    QVERIFY(session.link.isConnected());
    QVERIFY(session.click(session.controls().btnVol[1]) < kReplyMs);
    QTRY_COMPARE_WITH_TIMEOUT(receivedCount(session.sim, 2, kVolMinus), 1, 10000);
}

void TestFaults::frameOverTheLimit()
{
    // A peer that answers "Vol +" with a message, then a frame one byte over 1 MiB.
    ScriptedPeer peer;
    peer.setScript([](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
        if (command.command != kVolPlus) {
            connection.reply(command.id, QString());
            return;
        }
        connection.event(QStringLiteral("peer"), QStringLiteral("whole[1]"));
        const QByteArray head = R"({"source":"peer","text":")";
        const QByteArray tail = "\"}";
        connection.raw(head +
                       QByteArray(wire::kMaxFrameBytes + 1 - head.size() - tail.size(), 'x') +
                       tail + '\n');
    });
    QVERIFY(peer.listen());
    PanelSession session;
    session.open(peer.port());
    QVERIFY(session.warnings.isEmpty());

    const qint64 faulted = session.click(session.controls().btnVol[0]);
    QVERIFY(faulted < 3 * kReplyMs);
    // What arrived whole before the fault is still delivered.
    auto& log = *session.controls().Text1;
    QTRY_VERIFY_WITH_TIMEOUT(log.toPlainText().startsWith(QLatin1String("peer:whole[1]\n")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    QVERIFY(session.click(session.controls().btnVol[1]) < kReplyMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer.commands().last(), kVolMinus, 10000);
}

void TestFaults::floodArrivesWholeInOrder()
{
    constexpr int kFlood = 200000;
    const qint64 rssBefore = residentMiB();
    PanelSession session;
    QVERIFY(session.sim.start({QStringLiteral("--flood"), QString::number(kFlood)}));

    int seen = 0;
    int firstOutOfOrder = 0;
    QElapsedTimer sinceFirst;
    connect(&session.link, &ServerLink::ServerEvent, this,
            [&](const QString& source, const QString& text) {
                if (source != QLatin1String("flood"))
                    return;
                if (seen == 0)
                    sinceFirst.start();
                ++seen;
                if (firstOutOfOrder == 0 && text != QStringLiteral("flood[%1]").arg(seen))
                    firstOutOfOrder = seen;
            });
    session.open(session.sim.port());
    QVERIFY(session.warnings.isEmpty());
    const qint64 rssOpen = residentMiB(); // the window's own share, and the flood's first part

    // The window keeps its turn while the flood is delivered.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, this,
            [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(seen, kFlood, 90000);
    const qint64 floodMs = sinceFirst.elapsed();
    ticker.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());

    const qint64 rssAfter = residentMiB();
    qInfo("flood of %d: %lld ms, %lld messages/s; longest gap between ticks %lld ms; "
          "RSS %lld MiB before the window, %lld MiB with it open, %lld MiB after, peak %lld MiB",
          kFlood, floodMs, floodMs > 0 ? kFlood * 1000LL / floodMs : 0LL, longestGap, rssBefore,
          rssOpen, rssAfter, peakResidentMiB());
    QCOMPARE(firstOutOfOrder, 0);
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory in quarantine, so resident memory says nothing here.
    qInfo("memory bound not checked under AddressSanitizer");
#else
    QVERIFY2(rssAfter - rssBefore < 200, qPrintable(QString::number(rssAfter - rssBefore)));
#endif

    // The log's newest flood entries are the flood's last messages, newest first. The replies
    // to the start-up's commands may be logged after the flood, on a loaded machine.
    QCoreApplication::processEvents();
    const QStringList lines = session.controls()
                                  .Text1->toPlainText()
                                  .split(u'\n')
                                  .filter(QRegularExpression(QStringLiteral("^flood:")))
                                  .mid(0, 20);
    QCOMPARE(lines.size(), 20);
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), QStringLiteral("flood:flood[%1]").arg(kFlood - i));
    QVERIFY(session.link.isConnected());
}

void TestFaults::serverRestartIsRejoinedUnasked()
{
    PanelSession session;
    QVERIFY(session.start());
    const quint16 port = session.sim.port();
    session.sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!session.link.isConnected(), 10000);

    SimProcess restarted;
    QVERIFY(restarted.start({QStringLiteral("--port"), QString::number(port)}));
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    const qint64 rejoined = sinceRestart.elapsed();
    qInfo("link back %lld ms after the restarted server listened", rejoined);
    // The reconnect delay is at most 1 s here; the rest is margin for a loaded machine.
    QVERIFY2(rejoined < 5000, qPrintable(QString::number(rejoined)));
    QVERIFY(restarted.output().contains(QLatin1String("client 1 connected")));

    QVERIFY(session.click(session.controls().btnVol[0]) < kReplyMs);
    QTRY_COMPARE_WITH_TIMEOUT(receivedCount(restarted, 1, kVolPlus), 1, 10000);
}

DISC_WIDGET_TEST_MAIN(TestFaults)
#include "test_faults.moc"
