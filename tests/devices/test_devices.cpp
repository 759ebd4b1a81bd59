// SPDX-License-Identifier: MIT
#include "bar_paint_spy.h"
#include "build_device_tree.h"
#include "command_channels.h"
#include "device_tree.h"
#include "fake_link.h"
#include "load_devices.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <tuple>

using namespace vocabulary;

namespace {

// Every node in the widget's own order, as "key|text|parent key", so that a comparison shows
// structure, order and texts at once.
void dumpItem(const QTreeWidgetItem& item, QStringList& lines)
{
    const QTreeWidgetItem* parent = item.parent();
    lines << item.data(0, DeviceTree::kKeyRole).toString() + u'|' + item.text(0) + u'|' +
                 (parent ? parent->data(0, DeviceTree::kKeyRole).toString() : QString());
    for (int i = 0; i < item.childCount(); ++i)
        dumpItem(*item.child(i), lines);
}

QStringList dump(const QTreeWidget& widget)
{
    QStringList lines;
    for (int i = 0; i < widget.topLevelItemCount(); ++i)
        dumpItem(*widget.topLevelItem(i), lines);
    return lines;
}

struct BarState {
    bool hidden;
    int minimum;
    int maximum;
    int value;
    bool operator==(const BarState&) const = default;
};

BarState stateOf(const QProgressBar& bar)
{
    return {bar.isHidden(), bar.minimum(), bar.maximum(), bar.value()};
}

// The device page as the window holds it: the tree and the shared bar, on a fake server.
struct DevicePage {
    FakeLink link;
    CommandChannels channels{link};
    QWidget window;
    QTreeWidget* widget = new QTreeWidget(&window);
    QProgressBar* bar = new QProgressBar(&window);
    DeviceTree tree{*widget};
    DeviceLoader loader{tree, *bar, channels};

    DevicePage()
    {
        bar->setRange(0, 100);
        bar->hide();
    }

    // A server whose every unit shows devices named `names` (as many as the device count asks
    // for), each with the same code count.
    void setHouse(const QString& units, const QString& devices, const QString& codes,
                  const QStringList& names = {"tv", "amp", "dvd", "vcr", "tuner"})
    {
        link.replies[kNumDovras] = units;
        link.replies[kNumDevices] = devices;
        for (int d = 1; d <= names.size(); ++d) {
            const QString& name = names[d - 1];
            link.replies[getDeviceName(d)] = name;
            link.replies[getNumCodes(name)] = codes;
            for (int c = 1; c <= 5; ++c)
                link.replies[getCodeName(name, c)] =
                    name + QStringLiteral(" code ") + NumberText(c);
        }
    }

    // Starts a load as a click does, and waits until it has ended and the link is quiet.
    bool load()
    {
        loader.load();
        return QTest::qWaitFor([this] { return !loader.loading() && link.idle(); });
    }
};

// Runs a build to its end with the given reports.
DeviceTreeBuild::End build(DevicePage& page, DeviceBuildProgress& progress,
                           qsizetype maxNodes = kMaxTreeNodes, RequestRun::Limits limits = {})
{
    DeviceTreeBuild build(page.tree, page.channels, progress, maxNodes, limits);
    std::optional<DeviceTreeBuild::End> end;
    QObject::connect(&build, &DeviceTreeBuild::ended,
                     [&end](DeviceTreeBuild::End how) { end = how; });
    build.start();
    if (!QTest::qWaitFor([&end] { return end.has_value(); }))
        QTest::qFail("the build never ended", __FILE__, __LINE__);
    return end.value_or(DeviceTreeBuild::End::Stopped);
}

// Records the build's reports as the bar's values would go.
class RecordingProgress : public DeviceBuildProgress {
public:
    void unitStarted(qint32 deviceCount) override
    {
        events << QStringLiteral("unit of ") + NumberText(deviceCount) << QStringLiteral("1");
    }
    void deviceDone(qint32 device) override { events << NumberText(device); }
    void finished() override { events << QStringLiteral("finished"); }

    QStringList events;
};

} // namespace

class TestDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void treeAddsByKeyAndRefusesBadKeys();
    void houseOfTwoUnits();
    void unitCountWithoutUnits_data();
    void unitCountWithoutUnits();
    void counts_data();
    void counts();
    void deviceNameSentUnchanged();
    void emptyNamesKeepNumberKeys();
    void sameDeviceNamesGetTheirOwnCodes();
    void progressPerUnit();
    void hugeCountsStopAtTheNodeLimit();
    void waitingCodesCountTowardTheLimit();
    void treeThatFillsTheLimitExactly_data();
    void treeThatFillsTheLimitExactly();
    void barBetweenUnits_data();
    void barBetweenUnits();
    void barMovesDuringTheBuild();
    void secondLoadGivesSameTree();
    void clickDuringABuildSupersedesIt();
    void queriesLeaveInRuns_data();
    void queriesLeaveInRuns();
    void cutAfterQueries_data();
    void cutAfterQueries();
    void repliesBehindTheQueries_data();
    void repliesBehindTheQueries();
};

void TestDevices::treeAddsByKeyAndRefusesBadKeys()
{
    QTreeWidget widget;
    DeviceTree tree(widget);
    QVERIFY(tree.addRoot("r", "same"));
    QVERIFY(tree.addChild("r", "a", "same"));
    QVERIFY(tree.addChild("a", "b", "leaf"));
    QCOMPARE(tree.find("b")->parent(), tree.find("a"));

    QVERIFY(!tree.addChild("missing", "c", "x"));
    QVERIFY(!tree.addChild("r", "a", "other"));
    QVERIFY(!tree.addChild("r", "r", "other"));
    QVERIFY(!tree.addRoot("r", "again"));
    QCOMPARE(tree.count(), 3);
    // New nodes under a node the widget holds reach it in one batch, at show().
    QCOMPARE(dump(widget), QStringList{"r|same|"});
    tree.show();
    QCOMPARE(dump(widget), (QStringList{"r|same|", "a|same|r", "b|leaf|a"}));

    // Nodes still waiting for show() go with a clear (the sanitizer build sees a leak).
    QVERIFY(tree.addChild("r", "w", "waiting"));
    tree.clear();
    QCOMPARE(tree.count(), 0);
    QCOMPARE(tree.find("a"), nullptr);
    QCOMPARE(widget.topLevelItemCount(), 0);
    QVERIFY(tree.addRoot("r", "again"));
    QCOMPARE(dump(widget), QStringList{"r|again|"});
}

void TestDevices::houseOfTwoUnits()
{
    DevicePage page;
    page.setHouse("2", "3", "1");
    QVERIFY(page.load());

    QStringList expected{"dovrax|dovrax|"};
    for (const QString unit : {"1dovra", "2dovra"}) {
        expected << unit + "|Dovra_" + unit.left(1) + "|dovrax";
        int d = 0;
        for (const QString name : {"tv", "amp", "dvd"}) {
            const QString device = unit + "\\" + NumberText(++d) + "device";
            expected << device + "|" + name + "|" + unit;
            expected << device + ":1code|" + name + " code 1|" + device;
        }
    }
    QCOMPARE(dump(*page.widget), expected);
    QCOMPARE(page.tree.count(), 15);
    QCOMPARE(page.tree.find("2dovra\\3device:1code")->text(0), QString("dvd code 1"));

    const QStringList unitQueries{
        "WS_SS_CMD dovrax NumDevices",        "WS_SS_CMD dovrax GetDeviceName 1",
        "WS_SS_CMD dovrax GetNumCodes tv",    "WS_SS_CMD dovrax GetCodeName tv,1",
        "WS_SS_CMD dovrax GetDeviceName 2",   "WS_SS_CMD dovrax GetNumCodes amp",
        "WS_SS_CMD dovrax GetCodeName amp,1", "WS_SS_CMD dovrax GetDeviceName 3",
        "WS_SS_CMD dovrax GetNumCodes dvd",   "WS_SS_CMD dovrax GetCodeName dvd,1"};
    QCOMPARE(page.link.sent, QStringList{"WS_SS_CMD dovrax NumDovras"} + unitQueries + unitQueries);
    QVERIFY(page.bar->isHidden());
}

void TestDevices::unitCountWithoutUnits_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("hidesBar");
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("negative") << "-4" << true;
    QTest::newRow("not a number") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("number with words after it") << "2 units" << false;
    QTest::newRow("beyond 16 bits") << "40000" << false;
    QTest::newRow("rounds to beyond 16 bits") << "32767.5" << false;
}

void TestDevices::unitCountWithoutUnits()
{
    QFETCH(QString, reply);
    QFETCH(bool, hidesBar);
    DevicePage page;
    page.setHouse(reply, "3", "1");
    page.tree.addRoot("stale", "from an earlier load");
    page.bar->setValue(50);
    page.bar->show();

    QVERIFY(page.load());

    QCOMPARE(dump(*page.widget), QStringList{"dovrax|dovrax|"});
    QCOMPARE(page.link.sent, QStringList{"WS_SS_CMD dovrax NumDovras"});
    QCOMPARE(stateOf(*page.bar), (BarState{hidesBar, 0, 100, 50}));
}

void TestDevices::counts_data()
{
    QTest::addColumn<QString>("unitsReply");
    QTest::addColumn<QString>("devicesReply");
    QTest::addColumn<QString>("codesReply");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("codes");
    QTest::newRow("unit count 2.5 is 2") << "2.5"
                                         << "1"
                                         << "1" << 2 << 1 << 1;
    QTest::newRow("unit count 3.5 is 4") << "3.5"
                                         << "1"
                                         << "1" << 4 << 1 << 1;
    QTest::newRow("device count 2.5 is 2") << "1"
                                           << "2.5"
                                           << "1" << 1 << 2 << 1;
    QTest::newRow("device count 3.5 is 4") << "1"
                                           << "3.5"
                                           << "1" << 1 << 4 << 1;
    QTest::newRow("code count 2.5 is 2") << "1"
                                         << "1"
                                         << "2.5" << 1 << 1 << 2;
    QTest::newRow("code count 3.5 is 4") << "1"
                                         << "1"
                                         << "3.5" << 1 << 1 << 4;
    QTest::newRow("device count with words after it") << "1"
                                                      << "4 devices"
                                                      << "1" << 1 << 4 << 1;
    QTest::newRow("device count without leading number") << "2"
                                                         << "devices: 4"
                                                         << "1" << 2 << 0 << 1;
    QTest::newRow("empty device count") << "2"
                                        << ""
                                        << "1" << 2 << 0 << 1;
    QTest::newRow("negative device count") << "1"
                                           << "-3"
                                           << "1" << 1 << 0 << 1;
    QTest::newRow("device count beyond 32 bits") << "1"
                                                 << "3e9"
                                                 << "1" << 1 << 0 << 1;
    QTest::newRow("code count beyond 32 bits") << "1"
                                               << "2"
                                               << "-3e9" << 1 << 2 << 0;
    QTest::newRow("code count without leading number") << "1"
                                                       << "2"
                                                       << "none" << 1 << 2 << 0;
}

void TestDevices::counts()
{
    QFETCH(QString, unitsReply);
    QFETCH(QString, devicesReply);
    QFETCH(QString, codesReply);
    QFETCH(int, units);
    QFETCH(int, devices);
    QFETCH(int, codes);
    DevicePage page;
    page.setHouse(unitsReply, devicesReply, codesReply);

    QVERIFY(page.load());

    QCOMPARE(page.widget->topLevelItemCount(), 1);
    const QTreeWidgetItem* root = page.widget->topLevelItem(0);
    QCOMPARE(root->childCount(), units);
    for (int n = 0; n < units; ++n) {
        QCOMPARE(root->child(n)->childCount(), devices);
        for (int d = 0; d < devices; ++d)
            QCOMPARE(root->child(n)->child(d)->childCount(), codes);
    }
    QCOMPARE(page.tree.count(), 1 + units * (1 + devices * (1 + codes)));
    QCOMPARE(page.link.sent.size(), 1 + units * (1 + devices * (2 + codes)));
    QVERIFY(page.bar->isHidden());
}

void TestDevices::deviceNameSentUnchanged()
{
    DevicePage page;
    page.setHouse("1", "1", "2", {" tv, living room "});

    QVERIFY(page.load());

    QCOMPARE(page.tree.find("1dovra\\1device")->text(0), QString(" tv, living room "));
    QCOMPARE(page.link.sent.mid(3), (QStringList{
                                        "WS_SS_CMD dovrax GetNumCodes  tv, living room ",
                                        "WS_SS_CMD dovrax GetCodeName  tv, living room ,1",
                                        "WS_SS_CMD dovrax GetCodeName  tv, living room ,2",
                                    }));
}

void TestDevices::emptyNamesKeepNumberKeys()
{
    DevicePage page;
    page.setHouse("1", "1", "1", {""});
    page.link.replies[getCodeName("", 1)] = "";

    QVERIFY(page.load());

    QCOMPARE(dump(*page.widget), (QStringList{
                                     "dovrax|dovrax|",
                                     "1dovra|Dovra_1|dovrax",
                                     "1dovra\\1device||1dovra",
                                     "1dovra\\1device:1code||1dovra\\1device",
                                 }));
    QCOMPARE(page.link.sent.mid(3),
             (QStringList{"WS_SS_CMD dovrax GetNumCodes ", "WS_SS_CMD dovrax GetCodeName ,1"}));
}

void TestDevices::sameDeviceNamesGetTheirOwnCodes()
{
    DevicePage page;
    page.setHouse("1", "2", "2", {"tv", "tv"});

    QVERIFY(page.load());

    QCOMPARE(dump(*page.widget), (QStringList{
                                     "dovrax|dovrax|",
                                     "1dovra|Dovra_1|dovrax",
                                     "1dovra\\1device|tv|1dovra",
                                     "1dovra\\1device:1code|tv code 1|1dovra\\1device",
                                     "1dovra\\1device:2code|tv code 2|1dovra\\1device",
                                     "1dovra\\2device|tv|1dovra",
                                     "1dovra\\2device:1code|tv code 1|1dovra\\2device",
                                     "1dovra\\2device:2code|tv code 2|1dovra\\2device",
                                 }));
}

void TestDevices::progressPerUnit()
{
    DevicePage page;
    page.setHouse("2", "3", "2");
    RecordingProgress progress;

    QCOMPARE(build(page, progress), DeviceTreeBuild::End::Complete);

    const QStringList unit{"unit of 3", "1", "1", "2", "3"};
    QCOMPARE(progress.events, unit + unit + QStringList{"finished"});
}

void TestDevices::hugeCountsStopAtTheNodeLimit()
{
    // A server that answers every count with the 32-bit maximum, even while its link is down and
    // every other reply is empty, would have the build add nodes until memory runs out.
    DevicePage page;
    page.link.replyFor = [](const QString& query) {
        return query.contains(QLatin1String("GetDeviceName")) ||
                       query.contains(QLatin1String("GetCodeName"))
                   ? QString()
                   : QStringLiteral("2147483647");
    };
    page.link.replies[kNumDovras] = QStringLiteral("32767");
    RecordingProgress progress;
    QCOMPARE(build(page, progress, 500), DeviceTreeBuild::End::NodeLimit);
    QCOMPARE(page.tree.count(), 500);
    QCOMPARE(progress.events.last(), QStringLiteral("finished"));
    QCOMPARE(page.link.sent.size(), 1 + 1 + 1 + 1 + 497); // units, devices, name, codes, codes
}

void TestDevices::waitingCodesCountTowardTheLimit()
{
    // The first device's five code queries wait to go out with the next query. With them the tree
    // is full: the root, the unit, the device and its five codes make eight nodes, so no query
    // for the second device may go out, though the tree holds only three nodes when it is asked.
    DevicePage page;
    page.setHouse(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"));
    RecordingProgress progress;
    QCOMPARE(build(page, progress, 8), DeviceTreeBuild::End::NodeLimit);
    QCOMPARE(page.tree.count(), 8);
    QVERIFY(!page.link.sent.contains(getDeviceName(2)));
    QCOMPARE(page.link.sent.last(), getCodeName(QStringLiteral("tv"), 5));
}

void TestDevices::treeThatFillsTheLimitExactly_data()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("devices");
    QTest::addColumn<int>("maxNodes");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("nodes");

    // The root, then per unit its node, and per device its node and its five codes.
    const int complete = int(DeviceTreeBuild::End::Complete);
    const int limit = int(DeviceTreeBuild::End::NodeLimit);
    QTest::newRow("one device's codes fill it") << "1" << "1" << 8 << complete << 8;
    QTest::newRow("one node short") << "1" << "1" << 7 << limit << 7;
    QTest::newRow("one node to spare") << "1" << "1" << 9 << complete << 8;
    QTest::newRow("the last device's codes fill it") << "1" << "3" << 20 << complete << 20;
    QTest::newRow("the last unit's last codes fill it") << "2" << "2" << 27 << complete << 27;
    QTest::newRow("one code more than fits") << "2" << "2" << 26 << limit << 26;
}

void TestDevices::treeThatFillsTheLimitExactly()
{
    // A tree that the server's counts fill to the last node is whole: it is not incomplete.
    QFETCH(QString, units);
    QFETCH(QString, devices);
    QFETCH(int, maxNodes);
    QFETCH(int, end);
    QFETCH(int, nodes);
    DevicePage page;
    page.setHouse(units, devices, QStringLiteral("5"));
    RecordingProgress progress;
    QCOMPARE(int(build(page, progress, maxNodes)), end);
    QCOMPARE(page.tree.count(), nodes);
    QCOMPARE(progress.events.last(), QStringLiteral("finished"));
}

void TestDevices::barBetweenUnits_data()
{
    QTest::addColumn<QString>("devicesReply");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("lastValue");
    QTest::newRow("three devices") << "3" << 3 << 3;
    // A range of 1..0 or 1..1 has no room to move; the bar then stands full at 1 of 1.
    QTest::newRow("one device") << "1" << 1 << 1;
    QTest::newRow("no device") << "0" << 1 << 1;
}

void TestDevices::barBetweenUnits()
{
    QFETCH(QString, devicesReply);
    QFETCH(int, maximum);
    QFETCH(int, lastValue);
    DevicePage page;
    page.setHouse("2", devicesReply, "1");
    page.link.replies.remove(kNumDevices);
    QList<BarState> atDeviceCount;
    page.link.replyFor = [&](const QString& text) {
        if (text == kNumDevices)
            atDeviceCount << stateOf(*page.bar);
        return devicesReply;
    };

    QVERIFY(page.load());

    QCOMPARE(atDeviceCount.size(), 2);
    QCOMPARE(stateOf(*page.bar), (BarState{true, 1, maximum, lastValue}));

    // Between the units: the second unit's device count leaves with the first unit's last codes,
    // so its reply is where the bar stands at the first unit's last device. A build that ends
    // there shows it.
    int counts = 0;
    page.link.failFor = [&counts](const QString& text) {
        return text == kNumDevices && ++counts == 2;
    };
    page.link.failWith = RequestFailure::Overdue;
    page.bar->setRange(0, 100);
    QVERIFY(page.load());
    QCOMPARE(stateOf(*page.bar), (BarState{true, 1, maximum, lastValue}));
}

void TestDevices::barMovesDuringTheBuild()
{
    // The build proceeds while the window paints: the user sees the bar move.
    DevicePage page;
    page.setHouse("1", "5", "1");
    // A server that takes its time over every code name: a repaint every second device or so.
    for (const char* name : {"tv", "amp", "dvd", "vcr", "tuner"})
        page.link.replies.remove(getCodeName(QString::fromLatin1(name), 1));
    page.link.replyFor = [](const QString&) {
        QThread::msleep(25);
        return QStringLiteral("code");
    };
    BarPaintSpy spy(*page.bar);
    page.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    spy.values.clear();
    const QList<int>& painted = spy.values;

    QVERIFY(page.load());

    QVERIFY2(painted.size() >= 2, qPrintable(QString::number(painted.size())));
    QVERIFY(std::is_sorted(painted.begin(), painted.end()));
    QVERIFY(painted.first() >= 1 && painted.last() <= 5);
    QVERIFY(painted.first() < painted.last());
    QCOMPARE(stateOf(*page.bar), (BarState{true, 1, 5, 5}));
}

void TestDevices::secondLoadGivesSameTree()
{
    DevicePage page;
    // Shown, so that the build's repaints run on real widgets.
    page.window.show();
    page.setHouse("2", "3", "1");
    QVERIFY(page.load());
    const QStringList first = dump(*page.widget);

    QVERIFY(page.load());

    QCOMPARE(dump(*page.widget), first);
    QCOMPARE(page.tree.count(), 15);
    QCOMPARE(page.link.sent.size(), 42);
}

void TestDevices::clickDuringABuildSupersedesIt()
{
    // A second click during a build: the first sends nothing more and its late replies change
    // nothing; the tree and the queries after the first's are those of a single build.
    DevicePage single;
    single.setHouse("2", "3", "1");
    QVERIFY(single.load());

    DevicePage page;
    page.setHouse("2", "3", "1");
    page.link.pace = std::chrono::milliseconds(1);
    page.loader.load();
    QTRY_VERIFY(page.link.sent.size() >= 4);
    const qsizetype firstSent = page.link.sent.size();
    QVERIFY(page.load());

    QCOMPARE(page.link.sent.mid(firstSent), single.link.sent);
    QCOMPARE(dump(*page.widget), dump(*single.widget));
    QVERIFY(page.bar->isHidden());
}

void TestDevices::queriesLeaveInRuns_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("codes");
    // The runs after the unit count, each about one round trip on a pipelining link: a
    // device's codes leave together with the query that follows them.
    QTest::addColumn<QList<qsizetype>>("runs");
    QTest::newRow("2,3,1") << 2 << 3 << 1
                           << QList<qsizetype>{1, 1, 1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 2, 1, 1};
    QTest::newRow("1,2,4") << 1 << 2 << 4 << QList<qsizetype>{1, 1, 1, 5, 1, 4};
    QTest::newRow("codeless devices") << 1 << 2 << 0 << QList<qsizetype>{1, 1, 1, 1, 1};
    QTest::newRow("deviceless units") << 3 << 0 << 1 << QList<qsizetype>{1, 1, 1};
    QTest::newRow("no unit") << 0 << 3 << 1 << QList<qsizetype>{};
}

void TestDevices::queriesLeaveInRuns()
{
    QFETCH(int, units);
    QFETCH(int, devices);
    QFETCH(int, codes);
    QFETCH(QList<qsizetype>, runs);
    DevicePage page;
    page.setHouse(NumberText(units), NumberText(devices), NumberText(codes));

    QVERIFY(page.load());

    // Exactly the queries of a loop that waits for every reply, in its order.
    const QStringList names{"tv", "amp", "dvd", "vcr", "tuner"};
    QStringList oneAtATime{kNumDovras};
    for (int n = 1; n <= units; ++n) {
        oneAtATime << kNumDevices;
        for (int d = 1; d <= devices; ++d) {
            oneAtATime << getDeviceName(d) << getNumCodes(names[d - 1]);
            for (int c = 1; c <= codes; ++c)
                oneAtATime << getCodeName(names[d - 1], c);
        }
    }
    QCOMPARE(page.link.sent, oneAtATime);
    QCOMPARE(page.link.rounds.mid(1), runs);
    QCOMPARE(page.tree.count(), 1 + units * (1 + devices * (1 + codes)));
}

void TestDevices::cutAfterQueries_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("nodes");
    // House 2,3,1: its 21 queries; the one numbered `failing` gets no reply (0: the link is
    // down before the first). `nodes` is how many of the full tree's 15 were answered, counted
    // in the order they are added; each unit's node comes just before its device count query.
    QTest::newRow("link down") << 0 << -1;
    QTest::newRow("unit count") << 1 << -1;
    QTest::newRow("first device count") << 2 << 2;
    QTest::newRow("first device name") << 3 << 2;
    QTest::newRow("first code count") << 4 << 3;
    QTest::newRow("a code name") << 5 << 3;
    QTest::newRow("the name after codes") << 6 << 4;
    QTest::newRow("the unit's last code") << 11 << 7;
    QTest::newRow("the count after the unit's codes") << 12 << 9;
    QTest::newRow("the last query") << 21 << 14;
}

void TestDevices::cutAfterQueries()
{
    QFETCH(int, failing);
    QFETCH(int, nodes);
    DevicePage page;
    page.setHouse("2", "3", "1");
    QVERIFY(page.load());
    const QStringList full = dump(*page.widget);
    const QStringList allQueries = page.link.sent;
    QCOMPARE(allQueries.size(), 21);
    page.bar->setRange(0, 100);
    page.bar->setValue(40);
    page.bar->show();
    const BarState barBefore = stateOf(*page.bar);

    page.link.sent.clear();
    int asked = 0;
    page.link.failFor = [&](const QString&) { return ++asked == failing; };
    page.link.connected = failing > 0;
    QVERIFY(page.load());

    // Nothing is sent after the query that failed.
    QCOMPARE(page.link.sent, allQueries.mid(0, failing));
    if (nodes < 0) {
        // No reply to the unit count: the tree and the bar stay as they were.
        QCOMPARE(dump(*page.widget), full);
        QCOMPARE(stateOf(*page.bar), barBefore);
        return;
    }
    // Exactly the nodes that were answered: none of an empty name the server never sent.
    QCOMPARE(dump(*page.widget), full.mid(0, nodes));
    QVERIFY(page.bar->isHidden());
}

void TestDevices::repliesBehindTheQueries_data()
{
    QTest::addColumn<int>("ahead");
    QTest::addColumn<int>("failing");
    // With requests in flight, a run's later queries leave before the earlier replies are handed
    // on; the queries and the tree must not depend on how many. `failing` as in
    // cutAfterQueries, on house 2,3,2 (27 queries); 0: none fails.
    QTest::newRow("two in flight") << 2 << 0;
    QTest::newRow("five in flight") << 5 << 0;
    QTest::newRow("all in flight") << 100 << 0;
    QTest::newRow("five in flight, a code name fails") << 5 << 6;
    QTest::newRow("five in flight, the name after codes fails") << 5 << 8;
    QTest::newRow("all in flight, the last query fails") << 100 << 27;
}

void TestDevices::repliesBehindTheQueries()
{
    QFETCH(int, ahead);
    QFETCH(int, failing);
    const auto buildWith = [failing](qsizetype inFlight) {
        DevicePage page;
        page.setHouse("2", "3", "2");
        int asked = 0;
        page.link.failFor = [&asked, failing](const QString&) { return ++asked == failing; };
        RecordingProgress progress;
        RequestRun::Limits limits;
        limits.inFlight = inFlight;
        const auto end = build(page, progress, kMaxTreeNodes, limits);
        return std::tuple{page.link.sent, dump(*page.widget), end};
    };
    const auto oneAtATime = buildWith(1);
    QCOMPARE(std::get<0>(oneAtATime).size(), failing > 0 ? failing : 27);
    QCOMPARE(std::get<2>(oneAtATime),
             failing > 0 ? DeviceTreeBuild::End::CutShort : DeviceTreeBuild::End::Complete);

    const auto inFlight = buildWith(ahead);

    QCOMPARE(inFlight, oneAtATime);
}

QTEST_MAIN(TestDevices)
#include "test_devices.moc"
