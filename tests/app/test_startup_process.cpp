// SPDX-License-Identifier: MIT
// The built disc_panel program: how its start ends on bad values and without a display, and
// which server and cover page it reaches from each source of its configuration.
#include "cover_recorder.h"
#include "panel_options.h"
#include "private_home.h"
#include "sim_process.h"
#include "x_display.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace {

// One object for the whole test program, so the tests share one settings file. A test that writes
// it therefore ends with writeSettings(QByteArray()), which removes it again.
const PrivateHome kHome;

// The environment of a start with no display at all, and no platform chosen.
QProcessEnvironment bareEnvironment()
{
    // The rest of the caller's environment is kept. TIRO_HOST and TIRO_PORT go as well as the
    // display variables, or a tester's own setting would decide which server the panel reaches.
    // Tests put back just the variables they are about.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TIRO_HOST", "TIRO_PORT"})
        environment.remove(QLatin1String(name));
    return environment;
}

// A null text means no settings file at all, which is what a default QByteArray() in a data row
// asks for. An empty text that is not null would leave an empty file instead.
void writeSettings(const QByteArray& text)
{
    QFile::remove(kHome.settingsFile());
    if (text.isNull())
        return;
    // QFile::open() creates a file but not its directory, so the directory has to be made first.
    QDir().mkpath(QFileInfo(kHome.settingsFile()).absolutePath());
    QFile file(kHome.settingsFile());
    // qFatal ends the whole test program, where a QVERIFY would return from this helper alone and
    // let the test go on with the wrong settings. What is written is flushed when the file object
    // goes out of scope, before the caller starts a panel.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the settings file");
}

// A display number on which no X server listens: no socket under /tmp/.X11-unix and no port
// on loopback. Far above where xvfb-run looks for a free one (99 on), so that another test's
// virtual display does not come up there meanwhile.
QString silentDisplay()
{
    for (int number = 4099; number < 4400; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(6000 + number));
        if (!probe.waitForConnected(200))
            return QStringLiteral(":%1").arg(number);
    }
    qFatal("no free display number");
}

// The status is the program's exit code, or -1 when it did not start or did not finish in time, or
// -2 when it crashed. The tests expect 0, 1 or 2, so neither negative value can pass for a real
// ending.
struct Ended {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end; these starts end before any window, so they end at once.
Ended run(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(QStringLiteral(DISC_PANEL_PROGRAM), arguments);
    if (!panel.waitForFinished(30000)) {
        panel.kill();
        // The second wait lets the killed process be collected before the QProcess is destroyed.
        panel.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so it is replaced by -2, and the error output is
    // kept because it may tell the cause.
    if (panel.exitStatus() != QProcess::NormalExit)
        return {-2, {}, QString::fromLocal8Bit(panel.readAllStandardError())};
    return {panel.exitCode(), QString::fromLocal8Bit(panel.readAllStandardOutput()),
            QString::fromLocal8Bit(panel.readAllStandardError())};
}

// Another loopback address than the default's: 127.0.0.2 where the simulator can listen there,
// else the IPv6 loopback address, where it always listens beside 127.0.0.1.
struct OtherAddress {
    QString host;    // as the panel is told it
    QHostAddress ip; // where the cover recorder listens
    // Empty in the IPv6 case, where the simulator needs no arguments to listen on the address.
    QStringList simArguments;
};

// Decides by the simulator's own help text whether it takes --listen. If the program named by
// TIRO_SIM gives no output within the wait, the text is empty and the IPv6 address is chosen.
OtherAddress otherAddress()
{
    QProcess help;
    help.start(qEnvironmentVariable("TIRO_SIM"), {QStringLiteral("--help")});
    help.waitForFinished(10000);
    // 127.0.0.1 stays among the addresses: the launcher learns the port from its line.
    if (QString::fromUtf8(help.readAllStandardOutput()).contains(QLatin1String("--listen")))
        return {QStringLiteral("127.0.0.2"),
                QHostAddress(QStringLiteral("127.0.0.2")),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--listen"), QStringLiteral("127.0.0.2")}};
    return {QStringLiteral("::1"), QHostAddress::LocalHostIPv6, {}};
}

// The port the simulator serves `host` on, from the lines in which it names its addresses.
quint16 portFor(SimProcess& sim, const QString& host)
{
    const QString address = host.contains(u':') ? u'[' + host + u']' : host;
    // The multiline option lets ^ and $ match at each line of the output, and escaping keeps the
    // dots and brackets of the address literal. From "tiro-sim: listening on [::1]:4000" the
    // capture is 4000.
    const QRegularExpression line(QStringLiteral("^tiro-sim: listening on %1:(\\d+)$")
                                      .arg(QRegularExpression::escape(address)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(sim.output());
    // Zero stands for an address that no line names; the caller has to check for it before using
    // the port.
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

} // namespace

// Each test starts the real program as a child process. Starts that must end by themselves go
// through run(), which gives the status and both outputs for exact comparison. Starts that must
// stay up use the offscreen platform and are judged from outside, by what the simulator and the
// cover recorder received. Qt Test calls a test once for each row of its _data function.
class TestStartupProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badValuesEndTheStart_data();
    void badValuesEndTheStart();
    void noDisplay();
    void unopenableDisplay_data();
    void unopenableDisplay();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void followPlayingAtStart_data();
    void followPlayingAtStart();
    void startReachesTheConfiguredServer_data();
    void startReachesTheConfiguredServer();
};

void TestStartupProcess::badValuesEndTheStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // FILE stands for the settings file's path
    // The common end of both port messages. The two rows lie on either side of the range: 70000
    // above 65535, and -1 below 1.
    const QString port = ": the port must be a whole number from 1 to 65535\n";
    QTest::newRow("command line port")
        << QStringList{"--port", "70000"} << QStringList() << QByteArray()
        << "disc_panel: bad value \"70000\" for --port on the command line" + port;
    QTest::newRow("environment port")
        << QStringList() << QStringList{"TIRO_PORT=-1"} << QByteArray()
        << "disc_panel: bad value \"-1\" for TIRO_PORT in the environment" + port;
    // The variable is set but empty, which differs from an unset one: it must be refused, not
    // passed over in favour of a default.
    QTest::newRow("environment host")
        << QStringList() << QStringList{"TIRO_HOST="} << QByteArray()
        << QString("disc_panel: bad value \"\" for TIRO_HOST in the environment: the host must "
                   "not be empty\n");
    QTest::newRow("settings file cover page")
        << QStringList() << QStringList() << QByteArray("[server]\ncover_url=ftp://h/c\n")
        << QString("disc_panel: bad value \"ftp://h/c\" for [server] cover_url in the settings "
                   "file FILE: the cover page must be an http or https address\n");
}

void TestStartupProcess::badValuesEndTheStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    writeSettings(file);
    // No display either: the value is refused first, with its own status.
    QProcessEnvironment variables = bareEnvironment();
    // Splits at the first equals sign only, so a value may contain others. "TIRO_PORT=-1" gives
    // the name TIRO_PORT and the value -1, and "TIRO_HOST=" gives an empty value.
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const Ended ended = run(arguments, variables);
    QCOMPARE(ended.err, message.replace(QLatin1String("FILE"), kHome.settingsFile()));
    // Status 2 tells a refused value from a missing display, which ends with 1 in the tests below.
    QCOMPARE(ended.status, 2);
    QCOMPARE(ended.out, QString());
    writeSettings(QByteArray());
}

void TestStartupProcess::noDisplay()
{
    const Ended ended = run({}, bareEnvironment());
    QCOMPARE(ended.status, 1);
    QCOMPARE(ended.err, QString::fromUtf8(kNoDisplayText));
    // The comparison above would hold for whatever wording the constant has; this one pins the
    // command that the text must offer the user.
    QVERIFY(ended.err.contains(QLatin1String("xvfb-run disc_panel")));
}

void TestStartupProcess::unopenableDisplay_data()
{
    QTest::addColumn<bool>("asArgument");
    QTest::newRow("DISPLAY") << false;
    QTest::newRow("-display") << true;
}

void TestStartupProcess::unopenableDisplay()
{
    QFETCH(bool, asArgument);
    const QString display = silentDisplay();
    QProcessEnvironment environment = bareEnvironment();
    // In the argument row DISPLAY holds a different value from the argument. The message must then
    // name the argument's display, which shows that -display wins over the variable.
    environment.insert(QStringLiteral("DISPLAY"), asArgument ? QStringLiteral(":0x") : display);
    const Ended ended =
        run(asArgument ? QStringList{"-display", display} : QStringList(), environment);
    QCOMPARE(ended.status, 1);
    QCOMPARE(ended.err, unopenableDisplayText(display));
    QVERIFY(ended.err.contains(u'"' + display + u'"'));
    // A single line break means the message is one line, with nothing from Qt or the X libraries
    // around it.
    QCOMPARE(ended.err.count(u'\n'), 1);
}

void TestStartupProcess::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("start");
    QTest::newRow("help") << "--help"
                          << "Usage: disc_panel [options]\n";
    QTest::newRow("version") << "--version"
                             << "disc_panel 0.1.0\n";
}

void TestStartupProcess::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, argument);
    QFETCH(QString, start);
    const Ended ended = run({argument}, bareEnvironment());
    QCOMPARE(ended.status, 0);
    // Only the beginning is fixed, so the list of options can grow without a change here.
    QVERIFY2(ended.out.startsWith(start), qPrintable(ended.out));
    QCOMPARE(ended.err, QString());
}

void TestStartupProcess::startReachesTheConfiguredServer_data()
{
    // The name of the row is also the value that the test branches on; "settings file" is the one
    // that falls to its last branch.
    QTest::addColumn<QString>("source");
    QTest::newRow("command line") << "command line";
    QTest::newRow("environment") << "environment";
    QTest::newRow("settings file") << "settings file";
}

void TestStartupProcess::startReachesTheConfiguredServer()
{
    QFETCH(QString, source);
    // The server is not on the default address, so a panel that ignored its configuration could
    // not reach it.
    const OtherAddress other = otherAddress();
    SimProcess sim;
    QVERIFY2(sim.start(other.simArguments), qPrintable(sim.error()));
    CoverRecorder cover;
    QVERIFY(cover.listen(other.ip));
    const quint16 simPort = portFor(sim, other.host);
    QVERIFY2(simPort != 0, qPrintable(sim.output()));
    const QString port = QString::number(simPort);
    const QString cover_url = cover.url().toString();

    // Each source sets the address over a lower one that points nowhere.
    QStringList arguments;
    QProcessEnvironment environment = bareEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Names under .invalid never resolve, so a panel that took its host from this lower source
    // would not reach the simulator.
    const QByteArray nowhere = "[server]\nhost=nowhere.invalid\nport=1\n";
    if (source == u"command line") {
        arguments = QStringList{"--host", other.host, "--port", port, "--cover-url", cover_url};
        environment.insert(QStringLiteral("TIRO_HOST"), QStringLiteral("nowhere.invalid"));
        writeSettings(nowhere);
    } else if (source == u"environment") {
        environment.insert(QStringLiteral("TIRO_HOST"), other.host);
        environment.insert(QStringLiteral("TIRO_PORT"), port);
        // The environment branch sets host and port by variables but the cover page by the file.
        // The text of nowhere ends with a line break, so the added line still belongs to its
        // [server] group.
        writeSettings(nowhere + "cover_url=" + cover_url.toUtf8() + '\n');
    } else {
        // A user writes an IPv6 address in brackets, as in a URL.
        const QString host = other.host.contains(u':') ? u'[' + other.host + u']' : other.host;
        writeSettings("[server]\nhost=" + host.toUtf8() + "\nport=" + port.toUtf8() +
                      "\ncover_url=" + cover_url.toUtf8() + '\n');
    }

    // Declared after the simulator and the recorder, so it is destroyed before them. When a check
    // returns early, its destructor kills the program that is still running.
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.setStandardOutputFile(QProcess::nullDevice());
    panel.start(QStringLiteral(DISC_PANEL_PROGRAM), arguments);
    QVERIFY(panel.waitForStarted(10000));
    // Three whole lines directly after one another, in this order and all from client 1; a
    // different command between them would make the match fail.
    const QRegularExpression startCommands(
        QStringLiteral("^client 1: WS_TIRO_CMD disc_panel:init\n"
                       "client 1: WS_SS_CMD dovrax GETPLAYLISTS\n"
                       "client 1: WS_SS_CMD dovrax sendex cdj:playlist_getfilename$"),
        QRegularExpression::MultilineOption);
    // Lets the waits below stop as soon as the panel has ended, instead of running for their full
    // 20 seconds.
    const auto ended = [&panel] { return panel.state() == QProcess::NotRunning; };
    QTRY_VERIFY_WITH_TIMEOUT(startCommands.match(sim.output()).hasMatch() || ended(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cover.requests() >= 1 || ended(), 20000);
    // The waits also succeed when the panel has ended, so this check and the next one tell success
    // from an early end.
    QVERIFY2(!ended(), "the panel ended");
    QVERIFY(startCommands.match(sim.output()).hasMatch());
    panel.terminate();
    if (!panel.waitForFinished(10000))
        panel.kill();
    writeSettings(QByteArray());
}

void TestStartupProcess::followPlayingAtStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("notify");
    QTest::newRow("default") << QStringList() << QByteArray() << false;
    QTest::newRow("--follow-playing") << QStringList{"--follow-playing"} << QByteArray() << true;
    QTest::newRow("settings file")
        << QStringList() << QByteArray("[jukebox]\nfollow_playing=true\n") << true;
    // Guards against mixing up the two options: --notify-items by itself must not add the fourth
    // command.
    QTest::newRow("notifications alone") << QStringList{"--notify-items"} << QByteArray() << false;
}

// The start sends its commands, and the notification's after them only when asked for.
void TestStartupProcess::followPlayingAtStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(bool, notify);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(file);
    QProcessEnvironment environment = bareEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.setStandardOutputFile(QProcess::nullDevice());
    panel.start(QStringLiteral(DISC_PANEL_PROGRAM),
                arguments + QStringList{"--host", "127.0.0.1", "--port",
                                        QString::number(sim.port()), "--cover-url",
                                        "http://127.0.0.1:1/cover.asp", "--new-instance"});
    QVERIFY(panel.waitForStarted(10000));
    QStringList expected{"WS_TIRO_CMD disc_panel:init", "WS_SS_CMD dovrax GETPLAYLISTS",
                         "WS_SS_CMD dovrax sendex cdj:playlist_getfilename"};
    if (notify)
        expected << "WS_SS_CMD dovrax sendex cdj:notify_playing_item[on]";
    QTRY_VERIFY2_WITH_TIMEOUT(sim.commandsOf(1).size() >= expected.size(), qPrintable(sim.output()),
                              20000);
    // The panel's end closes its connection after whatever else it sent: once the server sees
    // the client gone, it has every command.
    panel.terminate();
    if (!panel.waitForFinished(10000))
        panel.kill();
    QTRY_VERIFY2_WITH_TIMEOUT(sim.output().contains(QStringLiteral("client 1 gone")),
                              qPrintable(sim.output()), 10000);
    QCOMPARE(sim.commandsOf(1), expected);
    writeSettings(QByteArray());
}

// The test program itself runs without a GUI application, so it needs no display either; the event
// loop it does get serves the waits.
QTEST_GUILESS_MAIN(TestStartupProcess)
#include "test_startup_process.moc"
