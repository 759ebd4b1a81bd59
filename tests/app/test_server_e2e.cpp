// SPDX-License-Identifier: MIT
// The real window on the TCP link against the real tiro-sim: a server changed in the window, a
// server that comes after the panel, and a server restarted in the middle of a session.
#include "cover_recorder.h"
#include "main_window.h"
#include "panel_session.h"
#include "private_home.h"
#include "scripted_peer.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_start.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

using namespace vocabulary;

namespace {

const PrivateHome kHome;

const QString kInitCommand = kScriptPrefix + kInit;
const QString kFilenameCommand = kJukeboxPrefix + kPlaylistGetFilename;
const QString kNotifyCommand = kJukeboxPrefix + kNotifyPlayingItemOn;

// The start's three commands, in order, on the `client`th connection of `sim`.
bool startCommandsArrived(SimProcess& sim, int client = 1)
{
    const QString line = QStringLiteral("client %1: %2\n").arg(client);
    return sim.output().contains(line.arg(kInitCommand) + line.arg(kGetPlaylists) +
                                 line.arg(kFilenameCommand));
}

// A port on which nothing listens, for a server that comes later.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The window on the TCP link, its settings in the test's own home, its cover page on a
// recorder, its warning boxes recorded instead of shown.
struct Panel {
    TcpLink link{quickTimeouts()};
    CoverRecorder cover;
    QStringList warnings;
    std::unique_ptr<MainWindow> window;

    void open(quint16 port)
    {
        if (!cover.listen())
            qFatal("no cover page recorder");
        window = std::make_unique<MainWindow>(
            link, PanelConfig{QStringLiteral("127.0.0.1"), port, cover.url(), kHome.settingsFile()},
            [this](QWidget*, const QString& text, const QString&) { warnings << text; });
        QVERIFY(startWindow(*window));
        window->show();
    }

    const PanelControls& controls() const { return window->controls(); }
};

} // namespace

class TestServerEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QFile::remove(kHome.settingsFile()); }
    void applyMovesToTheNewServer();
    void applyToAPeerThatNeverGreets();
    void laterServerGetsTheStart();
    void stateFollowsTheServer();
    void restartedServerGetsTheSessionAgain_data();
    void restartedServerGetsTheSessionAgain();
};

void TestServerEndToEnd::applyMovesToTheNewServer()
{
    SimProcess first;
    SimProcess second;
    QVERIFY2(first.start(), qPrintable(first.error()));
    QVERIFY2(second.start(), qPrintable(second.error()));
    Panel panel;
    panel.open(first.port());
    QVERIFY(panel.warnings.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(first), 10000);

    CoverRecorder secondCover;
    QVERIFY(secondCover.listen(QHostAddress::LocalHostIPv6));
    // The simulator listens on the IPv6 loopback address too: the new server is another host.
    panel.controls().txtServerHost->setText(QStringLiteral("[::1]"));
    panel.controls().txtServerPort->setText(QString::number(second.port()));
    panel.controls().txtCoverPage->setText(secondCover.url().toString());
    panel.controls().btnApplyServer->click();

    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(second), 10000);
    QVERIFY(second.output().contains(QLatin1String("client 1 connected from ::1")));
    // One connection at a time: the old server is left.
    QTRY_VERIFY_WITH_TIMEOUT(first.output().contains(QLatin1String("client 1 gone")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(secondCover.requests() >= 1, 10000);
    QVERIFY(panel.controls().cboPlaylist->findText(QStringLiteral("rock")) >= 0);
    QVERIFY(panel.warnings.isEmpty());
    QVERIFY(panel.link.isConnected());

    QSettings settings(kHome.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("server/host")).toString(), QStringLiteral("[::1]"));
    QCOMPARE(settings.value(QStringLiteral("server/port")).toString(),
             QString::number(second.port()));
    QCOMPARE(settings.value(QStringLiteral("server/cover_url")).toString(),
             secondCover.url().toString());
}

void TestServerEndToEnd::applyToAPeerThatNeverGreets()
{
    // Apply never waits: the window goes on while the link waits for a greeting that never
    // comes, Connect's outcome comes later without a box, and the user can apply again.
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Panel panel;
    panel.open(sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(sim), 10000);
    ScriptedPeer silent;
    silent.setGreeting({});
    QVERIFY(silent.listen());
    const auto apply = [&panel](quint16 port) {
        panel.controls().txtServerHost->setText(QStringLiteral("127.0.0.1"));
        panel.controls().txtServerPort->setText(QString::number(port));
        panel.controls().btnApplyServer->click();
    };

    QSignalSpy finished(&panel.link, &ServerLink::connectFinished);
    apply(silent.port());
    QCOMPARE(finished.count(), 0); // the click returned before Connect told anything
    auto& state = *panel.controls().lblConnection;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    QTRY_VERIFY_WITH_TIMEOUT(state.toolTip().startsWith(QStringLiteral("Connecting to ") + address),
                             5000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).value<ConnectResult>(), ConnectResult::TimedOut);
    QVERIFY(silent.connections() >= 1);
    QVERIFY(panel.warnings.isEmpty());

    // Back to the server that answers: its second connection gets the session.
    apply(sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(sim, 2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel.link.isConnected(), 10000);
    QVERIFY(panel.warnings.isEmpty());
}

void TestServerEndToEnd::laterServerGetsTheStart()
{
    const quint16 port = freePort();
    Panel panel;
    QSignalSpy restored(&panel.link, &ServerLink::connectionRestored);
    panel.open(port);
    QCOMPARE(panel.warnings.size(), 1); // the start's own box, as before
    auto& chooser = *panel.controls().cboPlaylist;
    QCOMPARE(chooser.count(), 0);

    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QString::number(port)}), qPrintable(sim.error()));
    QTRY_VERIFY_WITH_TIMEOUT(!restored.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(sim), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chooser.findText(QStringLiteral("rock")) >= 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(chooser.currentText(), QStringLiteral("jazz"), 10000);
    QCOMPARE(panel.warnings.size(), 1);
}

void TestServerEndToEnd::stateFollowsTheServer()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const quint16 port = sim.port();
    Panel panel;
    QSignalSpy changes(&panel.link, &ServerLink::statusChanged);
    panel.open(port);
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
    auto& state = *panel.controls().lblConnection;
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1, not encrypted").arg(port);
    QTRY_COMPARE_WITH_TIMEOUT(state.toolTip(), connected, 10000);

    sim.stop();
    const QString connecting = QStringLiteral("Connecting to 127.0.0.1:%1").arg(port);
    QTRY_VERIFY_WITH_TIMEOUT(state.toolTip().startsWith(connecting), 10000);
    QVERIFY2(state.toolTip().contains(u'('), "a wait shows the reason of the failure");

    SimProcess again;
    QVERIFY2(again.start({QStringLiteral("--port"), QString::number(port)}),
             qPrintable(again.error()));
    QTRY_COMPARE_WITH_TIMEOUT(state.toolTip(), connected, 10000);
    QVERIFY(panel.warnings.isEmpty());
}

void TestServerEndToEnd::restartedServerGetsTheSessionAgain_data()
{
    QTest::addColumn<bool>("notify");
    QTest::newRow("notify asked for") << true;
    QTest::newRow("notify never asked for") << false;
}

void TestServerEndToEnd::restartedServerGetsTheSessionAgain()
{
    QFETCH(bool, notify);
    SimProcess first;
    QVERIFY2(first.start(), qPrintable(first.error()));
    const quint16 port = first.port();
    Panel panel;
    QSignalSpy restored(&panel.link, &ServerLink::connectionRestored);
    panel.open(port);
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(first), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel.cover.requests() >= 1, 10000);
    if (notify)
        panel.controls().btnPlayingItem->click();
    first.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!panel.link.isConnected(), 10000);
    const int coverRequests = panel.cover.requests();

    SimProcess second;
    QVERIFY2(second.start({QStringLiteral("--port"), QString::number(port)}),
             qPrintable(second.error()));
    QTRY_VERIFY_WITH_TIMEOUT(!restored.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(second), 10000);
    const QString notifyLine = QStringLiteral("client 1: ") + kNotifyCommand;
    if (notify) {
        QTRY_VERIFY_WITH_TIMEOUT(second.output().contains(notifyLine), 10000);
        // With the subscription back, the new server's playing item reaches the window.
        panel.controls().btn_Playlist[2]->click();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.controls().txtAlbum->text().isEmpty(), 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(panel.cover.requests() > coverRequests, 10000);
    QVERIFY(!second.output().contains(notifyLine) || notify);
    QVERIFY(panel.warnings.isEmpty());
}

DISC_WIDGET_TEST_MAIN(TestServerEndToEnd)
#include "test_server_e2e.moc"
