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
#include <QTest>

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
    QStringList codes; // what the user types for "Pair…", one a click
    std::unique_ptr<MainWindow> window;

    // `keyFile`: the panel's own TLS key; none when empty.
    void open(quint16 port, const QString& keyFile = {})
    {
        if (!cover.listen())
            qFatal("no cover page recorder");
        PanelConfig config{QStringLiteral("127.0.0.1"), port, cover.url(), kHome.settingsFile()};
        config.keyFile = keyFile;
        window = std::make_unique<MainWindow>(
            link, config,
            [this](QWidget*, const QString& text, const QString&) { warnings << text; });
        window->setCodePrompt([this](QWidget*) -> std::optional<QString> {
            if (codes.isEmpty())
                return std::nullopt;
            return codes.takeFirst();
        });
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
    void keyIsPinnedOnFirstUseAndHeldToIt();
    void pairedThroughOptions();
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

// A sim of the state folder `state` (one key per folder) on `port`, 0 for a free one.
bool startSim(SimProcess& sim, const QString& state, quint16 port, bool tls = true)
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(kHome.home() + u'/' + state));
    QStringList arguments{QStringLiteral("--port"), QString::number(port)};
    if (tls)
        arguments << QStringLiteral("--tls");
    return sim.start(arguments) &&
           (!tls || QTest::qWaitFor([&] { return !sim.tlsId().isEmpty(); }));
}

QString savedId()
{
    QSettings settings(kHome.settingsFile(), QSettings::IniFormat);
    const QString from = settings.value(QStringLiteral("server/id_from")).toString();
    return settings.value(QStringLiteral("server/id")).toString() + u' ' + from;
}

// Trusted on first use and saved within seconds; then another key and plain text at that
// address get nothing, and the strip says why, until the user forgets the id.
void TestServerEndToEnd::keyIsPinnedOnFirstUseAndHeldToIt()
{
    SimProcess real;
    QVERIFY2(startSim(real, QStringLiteral("real"), 0), qPrintable(real.error()));
    const quint16 port = real.port();
    Panel panel;
    panel.open(port);
    auto& state = *panel.controls().lblConnection;
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(port);
    QTRY_COMPARE_WITH_TIMEOUT(state.toolTip(), connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(savedId(), real.tlsId() + QStringLiteral(" key"), 5000);
    QVERIFY(panel.controls().lblServerId->toolTip().contains(real.tlsId()));
    QVERIFY(panel.controls().btnForgetServerId->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(startCommandsArrived(real), 10000);
    real.stop();

    SimProcess other;
    QVERIFY2(startSim(other, QStringLiteral("other"), port), qPrintable(other.error()));
    QTRY_VERIFY_WITH_TIMEOUT(state.toolTip().contains(QLatin1String("another identity")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(other.output().contains(QLatin1String("client 2 gone")), 10000);
    QVERIFY2(state.toolTip().contains(QLatin1String("identity")), qPrintable(state.toolTip()));
    QCOMPARE(other.commandsOf(1) + other.commandsOf(2), QStringList());
    other.stop();

    SimProcess plain;
    QVERIFY2(startSim(plain, QStringLiteral("plain"), port, false), qPrintable(plain.error()));
    QTRY_VERIFY_WITH_TIMEOUT(state.toolTip().contains(QLatin1String("does not encrypt")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(plain.output().contains(QLatin1String("client 2 gone")), 10000);
    QCOMPARE(plain.commandsOf(1) + plain.commandsOf(2), QStringList());
    QCOMPARE(savedId(), real.tlsId() + QStringLiteral(" key"));
    plain.stop();

    // Forgotten: the next key is trusted anew, and saved in place of the old one.
    QVERIFY2(startSim(other, QStringLiteral("other"), port), qPrintable(other.error()));
    panel.controls().btnForgetServerId->click();
    QTRY_COMPARE_WITH_TIMEOUT(state.toolTip(), connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(savedId(), other.tlsId() + QStringLiteral(" key"), 5000);
    QVERIFY(panel.warnings.isEmpty());
}

// Everything the test program's own messages said, the link's and the window's among them.
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

// A server that serves only paired panels: the strip says the panel is not paired, "Pair…"
// offers the code typed to the key pinned, a wrong code is refused and the right one pairs, and
// the panel is then served with no restart, and after one without pairing again. The code is
// shown on its own line of the simulator's and nowhere else, there or in the panel's messages.
void TestServerEndToEnd::pairedThroughOptions()
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(kHome.home() + QStringLiteral("/paired-sim")));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--tls"), QStringLiteral("--require-pairing")}),
             qPrintable(sim.error()));
    QTRY_VERIFY_WITH_TIMEOUT(!sim.pairingCode().isEmpty(), 10000);
    const QString code = sim.pairingCode();
    const QString keyFile = kHome.home() + QStringLiteral("/.local/state/disc_panel/tls-key.pem");
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    auto panel = std::make_unique<Panel>();
    panel->open(sim.port(), keyFile);
    const auto& controls = panel->controls();
    QTRY_VERIFY_WITH_TIMEOUT(
        controls.lblConnection->toolTip().contains(QLatin1String("not paired")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(controls.btnPairServer->isEnabled(), 5000);
    QCOMPARE(sim.commandsOf(1), QStringList());

    panel->codes << QStringLiteral("0000-0000") << code;
    controls.btnPairServer->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        controls.lblServerMessage->toolTip().startsWith(QLatin1String("The server refused")),
        10000);
    QTRY_VERIFY_WITH_TIMEOUT(controls.btnPairServer->isEnabled(), 5000);
    controls.btnPairServer->click();
    QTRY_COMPARE_WITH_TIMEOUT(controls.lblServerMessage->toolTip(), QStringLiteral("Paired."),
                              10000);
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(sim.port());
    QTRY_COMPARE_WITH_TIMEOUT(controls.lblConnection->toolTip(), connected, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(QStringLiteral(": %1\n").arg(kInitCommand)),
                             10000);
    QVERIFY(!controls.btnPairServer->isEnabled());

    panel.reset();
    Panel again;
    again.open(sim.port(), keyFile);
    QTRY_COMPARE_WITH_TIMEOUT(again.controls().lblConnection->toolTip(), connected, 10000);
    qInstallMessageHandler(previous);

    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    const QString paired = kHome.home() + QStringLiteral("/paired-sim/tiro-sim/paired-panels");
    for (const QString& file : {keyFile, paired})
        QCOMPARE(QFile::permissions(file) & ~user, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(sim.output().count(code), 1);
    QVERIFY(!sim.errors().contains(code));
    QVERIFY(!g_messages.join(u'\n').contains(code));
    QVERIFY(!g_messages.join(u'\n').contains(QString(code).remove(u'-')));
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
