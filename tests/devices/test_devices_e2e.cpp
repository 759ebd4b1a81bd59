// SPDX-License-Identifier: MIT
// "Load Devices" in the real window on the TCP link against tiro-sim: what the server receives,
// and what the tree shows when the server goes away or the connection is cut during the build.
#include "device_tree.h"
#include "panel_session.h"
#include "vocabulary.h"
#include "widget_test_main.h"

#include <QProgressBar>
#include <QTreeWidget>

using namespace vocabulary;

namespace {

// The start's commands on a connection, before any click: init, the chooser fill and the
// request for the current playlist's file name.
constexpr int kStartCommands = 3;

void dumpItem(const QTreeWidgetItem& item, QStringList& lines)
{
    lines << item.data(0, DeviceTree::kKeyRole).toString() + u'|' + item.text(0);
    for (int i = 0; i < item.childCount(); ++i)
        dumpItem(*item.child(i), lines);
}

// Every node as "key|text", parents before their children: the order the build adds them.
QStringList dump(const QTreeWidget& tree)
{
    QStringList lines;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        dumpItem(*tree.topLevelItem(i), lines);
    return lines;
}

// The queries that a build asking one at a time sends for the tree shown, in its order.
QStringList queriesOfTree(const QTreeWidget& tree)
{
    QStringList queries{kNumDovras};
    const QTreeWidgetItem* root = tree.topLevelItem(0);
    for (int n = 0; n < root->childCount(); ++n) {
        queries << kNumDevices;
        const QTreeWidgetItem* unit = root->child(n);
        for (int d = 0; d < unit->childCount(); ++d) {
            const QString name = unit->child(d)->text(0);
            queries << getDeviceName(d + 1) << getNumCodes(name);
            for (int c = 0; c < unit->child(d)->childCount(); ++c)
                queries << getCodeName(name, c + 1);
        }
    }
    return queries;
}

} // namespace

class TestDevicesEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverReceivesTheQueriesInOrder();
    void loadWhileTheServerIsDown();
    void cutAfterQueries_data();
    void cutAfterQueries();
};

void TestDevicesEndToEnd::serverReceivesTheQueriesInOrder()
{
    PanelSession session;
    QVERIFY(session.start());
    session.click(session.controls().btnLoadDevices);
    auto& tree = *session.controls().DeviceTree;
    QCOMPARE(dump(tree).size(), 1 + 2 * (1 + 6 + 31)); // the built-in house

    const QStringList received = session.sim.commandsOf(1).mid(kStartCommands);
    QCOMPARE(received, queriesOfTree(tree));
    QVERIFY(session.controls().ProgressBar1->isHidden());
}

void TestDevicesEndToEnd::loadWhileTheServerIsDown()
{
    PanelSession session;
    QVERIFY(session.start());
    session.click(session.controls().btnLoadDevices);
    auto& tree = *session.controls().DeviceTree;
    const QStringList built = dump(tree);
    QVERIFY(built.size() > 1);

    session.sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!session.link.isConnected(), 10000);
    session.click(session.controls().btnLoadDevices);
    QCoreApplication::processEvents();

    QCOMPARE(dump(tree), built);
    QVERIFY(session.controls().ProgressBar1->isHidden());
}

void TestDevicesEndToEnd::cutAfterQueries_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("nodes");
    // House 1,2,2 asks 10 queries: the unit count, the device count, then per device its name,
    // its code count and two code names. The connection is cut inside the reply after
    // `answered` of them; `nodes` of the full tree's 8 were answered by then.
    QTest::newRow("inside the unit count") << 0 << 0;
    QTest::newRow("inside the device count") << 1 << 2;
    QTest::newRow("inside a device name") << 2 << 2;
    QTest::newRow("between two code names") << 5 << 4;
    QTest::newRow("inside the second device's first code") << 8 << 6;
    QTest::newRow("inside the last code") << 9 << 7;
}

void TestDevicesEndToEnd::cutAfterQueries()
{
    QFETCH(int, answered);
    QFETCH(int, nodes);
    const QStringList house{QStringLiteral("--house"), QStringLiteral("1,2,2")};
    PanelSession whole;
    QVERIFY(whole.start(house));
    whole.click(whole.controls().btnLoadDevices);
    const QStringList full = dump(*whole.controls().DeviceTree);
    QCOMPARE(full.size(), 8);

    PanelSession cut;
    QVERIFY(cut.start(house + QStringList{QStringLiteral("--drop-after"),
                                          QString::number(kStartCommands + answered)}));
    cut.click(cut.controls().btnLoadDevices);

    // Exactly the nodes that were answered; none of an empty name the server never sent.
    QCOMPARE(dump(*cut.controls().DeviceTree), full.mid(0, nodes));
    QVERIFY(cut.controls().ProgressBar1->isHidden());
    // The queries that reached the server are the whole build's first ones, in its order.
    const QStringList sent = cut.sim.commandsOf(1).mid(kStartCommands);
    QVERIFY(sent.size() > answered);
    QCOMPARE(sent, whole.sim.commandsOf(1).mid(kStartCommands, sent.size()));
}

DISC_WIDGET_TEST_MAIN(TestDevicesEndToEnd)
#include "test_devices_e2e.moc"
