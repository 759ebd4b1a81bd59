// SPDX-License-Identifier: MIT
// The Options page's Find and the lookup by id, with the real window, inside namespaces of the
// test's own with the simulator announcing itself.
#include "fake_link.h"
#include "main_window.h"
#include "mdns_namespace.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "web_engine_setup.h"
#include "window_on_fake_link.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

struct Panel : WindowOnFakeLink {
    explicit Panel(const QString& settingsFile, const QString& host = QStringLiteral("localhost"),
                   quint16 port = 12112, const QString& id = {}, bool idIsKey = false)
        : WindowOnFakeLink(PanelConfig{host, port,
                                       QUrl(QStringLiteral("http://127.0.0.1:1/cover.asp")),
                                       settingsFile, id, idIsKey})
    {
    }
    QString message() { return controls().lblServerMessage->toolTip(); }
};

// Waits up to 10 s for the simulator to print its announcement, running the event loop meanwhile.
// False means it never came, so callers verify the result before they search.
bool announced(const SimProcess& sim)
{
    return QTest::qWaitFor([&] { return sim.output().contains(QLatin1String("announced \"")); },
                           10000);
}

// Starts the simulator with the state folder `state` under `dir`, so that each folder is one
// server's key; its id, with --tls, or empty.
QString startIn(SimProcess& sim, const QTemporaryDir& dir, const QString& state,
                const QStringList& arguments)
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(state)));
    if (!sim.start(arguments) || !arguments.contains(QLatin1String("--tls")))
        return {};
    if (!QTest::qWaitFor([&] { return !sim.tlsId().isEmpty(); }, 5000))
        return {};
    return sim.tlsId();
}

// A panel that was at 127.0.0.3:1, where nothing answers any more.
void useGoneServer(Panel& panel)
{
    panel.link.connectResult = ConnectResult::Refused;
    panel.link.connected = false;
    panel.link.currentStatus = {LinkStatus::State::Connecting, QStringLiteral("connection refused"),
                                std::chrono::milliseconds(500)};
}

} // namespace

class TestDiscoveryWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<MdnsDaemons> m_daemons;
    QTemporaryDir m_dir;

    // One path for the whole run: what the first test saves is still in the file when the last
    // test opens its panel on it.
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("disc_panel.conf")); }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void findListsServersAndAPickIsApplied_data();
    void findListsServersAndAPickIsApplied();
    void foundAgainByIdAtANewAddress_data();
    void foundAgainByIdAtANewAddress();
    void impostorWithTheSavedIdGetsNothing_data();
    void impostorWithTheSavedIdGetsNothing();
    void foundAgainWhileTheStartsBoxIsOpen();
    void foundAgainWithTheRealLink();
    void withoutAvahiTheMessageLineSaysSo();
};

void TestDiscoveryWindow::initTestCase()
{
    // A skip here skips every test of the class, but cleanupTestCase() still runs, with m_daemons
    // null.
    if (!mdns_namespace::skipReason().isEmpty())
        QSKIP(qPrintable(mdns_namespace::skipReason()));
    // Set before the daemons and any window exist, so that whatever follows this variable keeps
    // its state in the temporary directory and not in the user's home.
    qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toLocal8Bit());
    m_daemons = std::make_unique<MdnsDaemons>();
    // Avahi is reached over D-Bus, so the bus comes first; if it fails, Avahi is not tried.
    QVERIFY2(m_daemons->startBus() && m_daemons->startAvahi(), qPrintable(m_daemons->error()));
}

void TestDiscoveryWindow::cleanupTestCase()
{
    if (!m_daemons)
        return;
    m_daemons.reset();
    // Processes may take a moment to go, hence the wait. Comparing with an empty list lets a
    // failure name the ones still running.
    QTRY_COMPARE_WITH_TIMEOUT(mdns_namespace::runningHere(mdns_namespace::kStarted), QStringList(),
                              5000);
}

void TestDiscoveryWindow::findListsServersAndAPickIsApplied_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("a plain server: its id proves nothing") << false;
    QTest::newRow("a TLS server: its id is its key's") << true;
}

void TestDiscoveryWindow::findListsServersAndAPickIsApplied()
{
    QFETCH(bool, tls);
    QFile::remove(settingsFile());
    auto sim = std::make_unique<SimProcess>();
    const QStringList arguments =
        tls ? QStringList{"--announce", "Living room", "--tls"}
            : QStringList{"--announce", "Living room", "--server-id", "living"};
    startIn(*sim, m_dir, QStringLiteral("found"), arguments);
    QVERIFY2(sim->port() != 0, qPrintable(sim->error()));
    QVERIFY(announced(*sim));
    const QString id = tls ? sim->tlsId() : QStringLiteral("living");
    Panel panel(settingsFile());
    panel.window.load();
    panel.window.show();
    panel.controls().SSTab1->setCurrentIndex(3);
    auto& list = *panel.controls().lstFoundServers;
    auto& host = *panel.controls().txtServerHost;
    auto& port = *panel.controls().txtServerPort;
    QCOMPARE(list.accessibleName(), QStringLiteral("Found servers"));
    QCOMPARE(panel.controls().btnFindServers->accessibleName(), QStringLiteral("Find servers"));
    QVERIFY(list.focusPolicy() & Qt::TabFocus);
    // Nothing is looked for until Find is pressed.
    QTest::qWait(1500);
    QCOMPARE(list.topLevelItemCount(), 0);

    QTest::mouseClick(panel.controls().btnFindServers, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(list.topLevelItemCount(), 1, 10000);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(sim->port());
    QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("Living room"));
    QCOMPARE(list.topLevelItem(0)->text(1), address);

    // Picked with the keyboard alone.
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(host.text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(port.text(), QString::number(sim->port()));
    QTest::mouseClick(panel.controls().btnApplyServer, Qt::LeftButton);
    QCOMPARE(panel.link.connectedHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(panel.link.connectedPort, sim->port());
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("server/id")).toString(), id);
        QCOMPARE(settings.value(QStringLiteral("server/id_from")).toString(),
                 tls ? QStringLiteral("key") : QString());
    }
    QVERIFY(panel.controls().lblServerId->toolTip().contains(id));
    // A server typed in by hand is no longer the one found: its id goes.
    host.setText(QStringLiteral("tiro.lan"));
    QTest::mouseClick(panel.controls().btnApplyServer, Qt::LeftButton);
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("server/id")));
        QVERIFY(!settings.contains(QStringLiteral("server/id_from")));
        QCOMPARE(settings.value(QStringLiteral("server/host")).toString(),
                 QStringLiteral("tiro.lan"));
    }

    // The server goes away, and so does its row.
    sim.reset();
    QTRY_COMPARE_WITH_TIMEOUT(list.topLevelItemCount(), 0, 10000);
}

void TestDiscoveryWindow::foundAgainByIdAtANewAddress_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("idIsKey");
    QTest::addColumn<bool>("moves");
    // "real" stands for the id of the server's own key.
    QTest::newRow("the key id that the server proves") << "real" << true << true;
    QTest::newRow("the same id, saved as a plain one: never followed") << "real" << false << false;
    QTest::newRow("another server's id") << "GHNUE4W-TWISKDR-TCO4ZBS-NV744FQ" << true << false;
    QTest::newRow("no id") << "" << false << false;
}

void TestDiscoveryWindow::foundAgainByIdAtANewAddress()
{
    QFETCH(QString, id);
    QFETCH(bool, idIsKey);
    QFETCH(bool, moves);
    // The server was at 127.0.0.3:1 and is now at 127.0.0.2, on another port.
    SimProcess sim;
    const QString real = startIn(sim, m_dir, QStringLiteral("moved"),
                                 {"--tls", "--listen", "127.0.0.2", "--announce", "Moved"});
    QVERIFY2(!real.isEmpty(), qPrintable(sim.error()));
    QVERIFY(announced(sim));
    Panel panel({}, QStringLiteral("127.0.0.3"), 1, id == u"real" ? real : id, idIsKey);
    useGoneServer(panel);
    panel.window.load();
    if (!moves) {
        QTest::qWait(3000);
        QCOMPARE(panel.link.connectCalls, 1);
        QCOMPARE(panel.link.connectedHost, QStringLiteral("127.0.0.3"));
        QVERIFY(sim.commandsOf(1).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.link.connectedHost, QStringLiteral("127.0.0.2"), 10000);
    QCOMPARE(panel.link.connectedPort, sim.port());
    QCOMPARE(panel.controls().txtServerHost->text(), QStringLiteral("127.0.0.2"));
    const QString strip = panel.controls().lblConnection->toolTip();
    QVERIFY2(strip.contains(QStringLiteral("127.0.0.2:%1").arg(sim.port())), qPrintable(strip));
    QVERIFY2(strip.contains(QLatin1String("found \"Moved\" again")), qPrintable(strip));
    // The proof was a handshake alone: the server got no command before the link moved.
    QVERIFY(sim.commandsOf(1).isEmpty());
}

// While the real server is down, another machine announces its id, as a TLS server: in plain
// text, or with a key of its own. Asked for the proof, it fails, gets nothing, and the panel
// stays where it was, the id as it was saved.
void TestDiscoveryWindow::impostorWithTheSavedIdGetsNothing_data()
{
    QTest::addColumn<QStringList>("impostor");
    // On loopback, where avahi-publish announces the machine's own addresses.
    QTest::newRow("in plain text") << QStringList{};
    QTest::newRow("with TLS and another key") << QStringList{"--tls"};
}

void TestDiscoveryWindow::impostorWithTheSavedIdGetsNothing()
{
    QFETCH(QStringList, impostor);
    SimProcess realServer;
    const QString real = startIn(realServer, m_dir, QStringLiteral("real"), {"--tls"});
    QVERIFY(!real.isEmpty());
    realServer.stop();

    SimProcess other;
    startIn(other, m_dir, QStringLiteral("impostor"), impostor);
    QVERIFY2(other.port() != 0, qPrintable(other.error()));
    Published announcement;
    QVERIFY(announcement.start({"Living room", "_tiro._tcp", QString::number(other.port()),
                                "proto=2", "tls=1", "id=" + real}));
    const QString settings = m_dir.filePath(QStringLiteral("impostor.conf"));
    Panel panel(settings, QStringLiteral("127.0.0.3"), 1, real, true);
    useGoneServer(panel);
    panel.window.load();
    // Asked, and refused.
    QTRY_VERIFY_WITH_TIMEOUT(other.output().contains(QLatin1String("client 1 gone")), 10000);
    QTest::qWait(1000);
    QCOMPARE(panel.link.connectCalls, 1);
    QCOMPARE(panel.link.connectedHost, QStringLiteral("127.0.0.3"));
    QCOMPARE(panel.window.config().serverId, real);
    QVERIFY(panel.window.config().idIsKey);
    QCOMPARE(other.commandsOf(1), QStringList());
    QVERIFY(!QFile::exists(settings));
}

void TestDiscoveryWindow::foundAgainWhileTheStartsBoxIsOpen()
{
    SimProcess sim;
    const QString id = startIn(sim, m_dir, QStringLiteral("moved"),
                               {"--tls", "--listen", "127.0.0.2", "--announce", "Moved"});
    QVERIFY2(!id.isEmpty(), qPrintable(sim.error()));
    QVERIFY(announced(sim));
    FakeLink link;
    link.connectResult = ConnectResult::Refused;
    link.currentStatus = {LinkStatus::State::Connecting, QStringLiteral("connection refused"),
                          std::chrono::milliseconds(500)};
    bool moved = false;
    // The box stays open, as a user's would, until the server has been found again.
    MainWindow window(
        link,
        PanelConfig{QStringLiteral("127.0.0.3"), 1,
                    QUrl(QStringLiteral("http://127.0.0.1:1/cover.asp")), QString(), id, true},
        [&](QWidget*, const QString&, const QString&) {
            link.connectResult = ConnectResult::Connected;
            // Closed once the panel is connected there, as a user would see it.
            moved = QTest::qWaitFor(
                [&] {
                    return link.connectedHost == QLatin1String("127.0.0.2") && link.isConnected();
                },
                10000);
        });
    QSignalSpy loaded(&window, &MainWindow::loaded);
    window.load();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 15000);
    QVERIFY(moved);
    // The session is started once, on the server found, after the box.
    QCOMPARE(link.sent.count(QStringLiteral("WS_TIRO_CMD disc_panel:init")), 1);
    QCOMPARE(link.sent.lastIndexOf(QStringLiteral("<connect>")) <
                 link.sent.indexOf(QStringLiteral("WS_TIRO_CMD disc_panel:init")),
             true);
}

void TestDiscoveryWindow::foundAgainWithTheRealLink()
{
    SimProcess sim;
    const QString id = startIn(sim, m_dir, QStringLiteral("moved"),
                               {"--tls", "--listen", "127.0.0.2", "--announce", "Moved"});
    QVERIFY2(!id.isEmpty(), qPrintable(sim.error()));
    QVERIFY(announced(sim));
    TcpLink link;
    MainWindow window(link,
                      PanelConfig{QStringLiteral("127.0.0.3"), 1,
                                  QUrl(QStringLiteral("http://127.0.0.1:1/cover.asp")), QString(),
                                  id, true},
                      [](QWidget*, const QString&, const QString&) {});
    window.load();
    QTRY_VERIFY_WITH_TIMEOUT(link.status().state == LinkStatus::State::Connected, 15000);
    QCOMPARE(window.config().host, QStringLiteral("127.0.0.2"));
    QCOMPARE(window.config().port, sim.port());
    QVERIFY(link.status().encrypted);
    QCOMPARE(link.status().keyId, id);
    // The session was started on the server found, inside TLS, after the proof's own
    // connection, which got nothing.
    QVERIFY(sim.commandsOf(1).isEmpty());
    QTRY_VERIFY(!sim.commandsOf(2).isEmpty());
}

void TestDiscoveryWindow::withoutAvahiTheMessageLineSaysSo()
{
    m_daemons->stopAvahi();
    Panel panel(settingsFile());
    panel.window.load();
    QTest::mouseClick(panel.controls().btnFindServers, Qt::LeftButton);
    // Read straight after the click, with no wait: the search has to report that it cannot run
    // before the click returns.
    QVERIFY2(panel.message().contains(QLatin1String("DNS-SD is not available")),
             qPrintable(panel.message()));
    QCOMPARE(panel.controls().lstFoundServers->topLevelItemCount(), 0);
}

// Written out instead of using QTEST_MAIN, because two steps have to come before the application
// object.
int main(int argc, char* argv[])
{
    // Before any thread: a process with threads cannot enter a mount namespace.
    mdns_namespace::enter();
    // Qt WebEngine needs some of its setup done before the QApplication is constructed.
    prepareWebEngine();
    QApplication app(argc, argv);
    TestDiscoveryWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery_window.moc"
