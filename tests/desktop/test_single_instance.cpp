// SPDX-License-Identifier: MIT
// The real disc_panel program started twice, and without a bus, on a private session bus with
// tiro-sim on the panel's fixed port.
#include "bus_tools.h"
#include "panel_process.h"
#include "private_bus_main.h"
#include "sim_process.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>

namespace {

// A panel that holds the media control's name, as a running disc_panel does, and counts the
// Raise calls it gets.
class FakeRunningPanel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
public:
    // Constructing only opens a second, separately named connection to the session bus. The bus
    // name is claimed in publish(), so a test can hold this object without a running panel being
    // visible.
    FakeRunningPanel()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-running-panel")))
    {
    }
    ~FakeRunningPanel() override
    {
        // Destroying a QDBusConnection does not close the named connection, so a name left
        // registered here would still be taken in the next data row.
        m_bus.unregisterService(kMprisServiceName);
        m_bus.unregisterObject(kMprisObjectPath);
    }
    bool publish()
    {
        // The object goes first, so that a caller who sees the name can already reach Raise. If
        // registering it fails, the name is never requested.
        return m_bus.registerObject(kMprisObjectPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(kMprisServiceName);
    }

    int raises = 0;

public Q_SLOTS:
    void Raise() { ++raises; }

private:
    QDBusConnection m_bus;
};

} // namespace

// Qt Test runs initTestCase() first and skips the test functions if it fails. They all share one
// settings folder and one simulator.
class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void secondStart_data();
    void secondStart();
    void secondRealPanelRaisesTheFirstAndQuitEndsIt();
    void withoutSessionBusThePanelRunsAndSaysSo();

private:
    QTemporaryDir m_home;
    SimProcess m_sim;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private session bus");
    // A server for the panels keeps the connect error's modal box out of the way.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.error()));
}

void TestSingleInstance::secondStart_data()
{
    QTest::addColumn<bool>("panelRuns");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("raises");
    // "": the program ends at once; "main" or "instance": it runs under that name.
    QTest::addColumn<QString>("name");

    QTest::newRow("a running panel is raised") << true << QStringList{} << 1 << "";
    QTest::newRow("a new instance starts beside it")
        << true << QStringList{"--new-instance"} << 0 << "instance";
    // With panelRuns false nothing is published, so the started program finds the name free.
    QTest::newRow("the first panel takes the name") << false << QStringList{} << 0 << "main";
    QTest::newRow("a first new instance takes the name too")
        << false << QStringList{"--new-instance"} << 0 << "main";
}

void TestSingleInstance::secondStart()
{
    QFETCH(bool, panelRuns);
    QFETCH(QStringList, arguments);
    QFETCH(int, raises);
    QFETCH(QString, name);
    FakeRunningPanel running;
    if (panelRuns)
        QVERIFY(running.publish());

    PanelProcess panel(m_home, m_sim.port(), arguments);
    if (name.isEmpty()) {
        QVERIFY(panel.finishes());
        QVERIFY2(panel.exitedWithSuccess(), qPrintable(panel.errorOutput()));
    } else {
        // The instance name is built from the process id, so it can be worked out only once the
        // panel has been started.
        const QString expected =
            name == "main" ? kMprisServiceName : mprisInstanceServiceName(panel.pid());
        QTRY_VERIFY2_WITH_TIMEOUT(nameOnBus(expected), qPrintable(panel.errorOutput()), 30000);
        QVERIFY(panel.running());
    }
    // In the row with --new-instance beside a running panel, 0 shows that the running one was left
    // alone.
    QCOMPARE(running.raises, raises);
}

void TestSingleInstance::secondRealPanelRaisesTheFirstAndQuitEndsIt()
{
    PanelProcess first(m_home, m_sim.port());
    // The second panel may start only once the first owns the name; otherwise either of them could
    // become the first.
    QTRY_VERIFY2_WITH_TIMEOUT(nameOnBus(kMprisServiceName), qPrintable(first.errorOutput()), 30000);
    PanelProcess second(m_home, m_sim.port());
    QVERIFY(second.finishes());
    QVERIFY2(second.exitedWithSuccess(), qPrintable(second.errorOutput()));
    QVERIFY(first.running());

    QCOMPARE(callPanel(kMprisRootInterface, "Quit").type(), QDBusMessage::ReplyMessage);
    QVERIFY(first.finishes());
    QVERIFY2(first.exitedWithSuccess(), qPrintable(first.errorOutput()));
}

void TestSingleInstance::withoutSessionBusThePanelRunsAndSaysSo()
{
    const QString greeting = QStringLiteral(": WS_TIRO_CMD disc_panel:init\n");
    // The simulator's output also holds greetings from panels of earlier tests, so only growth
    // counts: with 4 before, the wait ends at 5.
    const qsizetype greetingsBefore = m_sim.output().count(greeting);
    PanelProcess panel(m_home, m_sim.port(), {},
                       QStringLiteral("unix:path=") + m_home.filePath("no-bus"));
    // The greeting reaching the simulator shows that the panel connected to its server although it
    // had no bus.
    QTRY_VERIFY2_WITH_TIMEOUT(m_sim.output().count(greeting) > greetingsBefore,
                              qPrintable(panel.errorOutput()), 30000);
    QVERIFY(panel.running());
    // Its standard error is a pipe of its own, read as the event loop gets to it.
    QTRY_COMPARE_WITH_TIMEOUT(panel.errorOutput().count(QStringLiteral("no media control")), 1,
                              10000);
}

DISC_PRIVATE_BUS_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
