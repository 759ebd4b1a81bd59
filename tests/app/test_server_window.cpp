// SPDX-License-Identifier: MIT
// The server fields, the connection state and the session's restoration, in the real window on
// the fake link.
#include "connection_status.h"
#include "cover_recorder.h"
#include "fake_link.h"
#include "key_id.h"
#include "main_window.h"
#include "named_control.h"
#include "private_home.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_layout.h"
#include "window_start.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace vocabulary;

namespace {

// Builds the main window on a scripted link, acts on it as a user or a server would, and compares
// what follows. Panel joins the window, the link, a cover page recorder and a settings file; a
// test sets the link's replies or results first, then runs startWindow, then clicks or changes the
// link. What happened is read from the link's sent list, the recorder's request count, tooltips
// and the file on disk. Results that come through the event loop are awaited with the QTRY macros,
// while plain comparisons check what must already hold at that point.
const PrivateHome kHome;

// Order matters: the tests compare these with the link's whole sent list, so a command that is
// missing, doubled or out of turn fails them.
const QString kStartCommands[] = {kScriptPrefix + kInit, kGetPlaylists,
                                  kJukeboxPrefix + kPlaylistGetFilename};
const QString kNotifyCommand = kJukeboxPrefix + kNotifyPlayingItemOn;

// Returns a fresh list on each call, so a test can append to it or put "<connect>" in front
// without touching the shared array.
QStringList startCommands()
{
    return QStringList(std::begin(kStartCommands), std::end(kStartCommands));
}

// A loaded window on the fake link, its settings file in a directory of its own and its cover
// page on a recorder, with its warning boxes recorded instead of shown.
struct Panel {
    QTemporaryDir dir;
    CoverRecorder cover;
    FakeLink link;
    QStringList warnings;
    // Declared after the link, the recorder and the warnings, so it is destroyed before them: the
    // window works on that link, and its warning callback writes to this Panel.
    std::unique_ptr<MainWindow> window;

    // duringWarning runs inside the warning callback, after the text is recorded, and so stands
    // for what happens while a box is open. settingsName is relative to the temporary directory
    // and may hold a subdirectory.
    explicit Panel(const std::function<void(Panel&)>& duringWarning = {},
                   const QString& settingsName = QStringLiteral("disc_panel.conf"))
        : settingsName(settingsName)
    {
        if (!cover.listen())
            qFatal("no cover page recorder");
        // Must be in place before startWindow, because the start asks for the playlists.
        link.replies.insert(kGetPlaylists, QStringLiteral(R"(2,"jazz.m3u","rock.m3u")"));
        PanelConfig config{QStringLiteral("localhost"), 12112, cover.url(), settingsFile()};
        // The callback captures this, so a Panel must stay where it was built. It takes
        // duringWarning by value, since the parameter may refer to a temporary that is gone once
        // the constructor returns, while warnings come later.
        window = std::make_unique<MainWindow>(
            link, config, [this, duringWarning](QWidget*, const QString& text, const QString&) {
                warnings << text;
                // Calling an empty std::function throws, and most tests pass none.
                if (duringWarning)
                    duringWarning(*this);
            });
    }

    // Although declared after window, it is already set when the constructor's body calls
    // settingsFile(): all members are initialized before the body runs.
    QString settingsName;
    QString settingsFile() const { return dir.filePath(settingsName); }

    const PanelControls& controls() const { return window->controls(); }

    // click() runs the connected slots before it returns, so a test can check the message and the
    // connect call right after this, without waiting.
    void apply(const QString& host, const QString& port, const QString& coverPage)
    {
        controls().txtServerHost->setText(host);
        controls().txtServerPort->setText(port);
        controls().txtCoverPage->setText(coverPage);
        controls().btnApplyServer->click();
    }

    // Gives an empty array for a missing file as well as for an empty one, so a comparison cannot
    // tell these two apart.
    QByteArray fileBytes() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// QRect counts whole pixels, so neighbours that only touch do not intersect: left 10 with width 20
// covers 10 to 29, and a control at left 30 is clear of it.
QRect rectOf(const layout::Control& control)
{
    return QRect(control.left, control.top, control.width, control.height);
}

} // namespace

class TestServerWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutLeavesEveryControlItsPlace();
    void restoreSendsTheStartAgain_data();
    void restoreSendsTheStartAgain();
    void restoreDuringTheStartsWarningWaitsForTheStart();
    void applyConnectsSavesAndRestores_data();
    void applyConnectsSavesAndRestores();
    void enterInAFieldApplies_data();
    void enterInAFieldApplies();
    void applyRefusesBadValues_data();
    void applyRefusesBadValues();
    void applyThatCannotConnectRaisesNoBox();
    void applyThatCannotSaveStillConnects();
    void stateFollowsTheLink_data();
    void stateFollowsTheLink();
    void waitCountsDown();
    void idSavedForTheSameServerKeepsTheConnection_data();
    void idSavedForTheSameServerKeepsTheConnection();
};

void TestServerWindow::layoutLeavesEveryControlItsPlace()
{
    // No two controls of one area overlap, and each lies inside its area: the client area, or a
    // page of the tab control, which ends at the control's own size.
    const auto controls = layout::controls();
    const QRect client(0, 0, layout::kClientWidth, layout::kClientHeight);
    // Found in a pass of its own, so the tab control may stand anywhere in the list. Were there
    // none, this would stay a null rectangle, which contains nothing, and every control on a page
    // would fail. It starts at 0,0 because controls on a page are measured from the tab control,
    // not from the window.
    QRect tabs;
    for (const layout::Control& control : controls) {
        if (control.kind == layout::Kind::TabControl)
            tabs = QRect(0, 0, control.width, control.height);
    }
    for (size_t a = 0; a < controls.size(); ++a) {
        const layout::Control& first = controls[a];
        const QRect area = first.page == layout::kOnWindow ? client : tabs;
        QVERIFY2(area.contains(rectOf(first)), first.name);
        // Starting after a checks each pair once and never a control against itself.
        for (size_t b = a + 1; b < controls.size(); ++b) {
            const layout::Control& second = controls[b];
            if (first.page != second.page)
                continue;
            // The names are joined in list order, so the exception below matches only while
            // lblLoadMessage comes before ProgressBar1 in the layout.
            const QString pair = layout::objectName(first) + u'/' + layout::objectName(second);
            // The load message stands where the bar shows during loads; the bar covers it.
            if (pair == QStringLiteral("lblLoadMessage/ProgressBar1"))
                continue;
            QVERIFY2(!rectOf(first).intersects(rectOf(second)), qPrintable(pair));
        }
    }
}

void TestServerWindow::restoreSendsTheStartAgain_data()
{
    QTest::addColumn<bool>("notifyClicked");
    QTest::addColumn<int>("restores");
    QTest::newRow("notify never asked for") << false << 1;
    QTest::newRow("notify asked for") << true << 1;
    QTest::newRow("every new connection") << true << 2;
}

void TestServerWindow::restoreSendsTheStartAgain()
{
    QFETCH(bool, notifyClicked);
    QFETCH(int, restores);
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    // The start's own request must be in before the restores, or the counts of 1 + i below would
    // not tell the two apart.
    QTRY_COMPARE_WITH_TIMEOUT(panel.cover.requests(), 1, 10000);
    if (notifyClicked)
        panel.controls().btnPlayingItem->click();
    auto& chooser = *panel.controls().cboPlaylist;
    // Emptying the chooser and changing the reply means that "blues" can only come from a list
    // fetched after the restore.
    chooser.clear();
    panel.link.replies.insert(kGetPlaylists, QStringLiteral(R"(1,"blues.m3u")"));
    panel.link.sent.clear();

    // Grows with each round, as sent is not cleared between them. With notify clicked and two
    // restores it ends at 2 x (3 + 1) = 8 commands, and the recorder at 3 requests.
    QStringList expected;
    for (int i = 1; i <= restores; ++i) {
        panel.link.restore();
        expected << startCommands();
        if (notifyClicked)
            expected << kNotifyCommand;
        QTRY_COMPARE(panel.link.sent, expected);
        QTRY_COMPARE_WITH_TIMEOUT(panel.cover.requests(), 1 + i, 10000);
    }
    // One entry even after two restores: a new list replaces the old one instead of being added to
    // it.
    QTRY_COMPARE(chooser.count(), 1);
    QCOMPARE(chooser.itemText(0), QStringLiteral("blues"));
    QVERIFY(panel.warnings.isEmpty());
}

void TestServerWindow::restoreDuringTheStartsWarningWaitsForTheStart()
{
    // The link may come up while the user still reads the start's warning: the start then
    // sends its commands once, after the box.
    // The box's own event loop delivers the link's news while it is open.
    Panel panel([](Panel& p) {
        p.link.restore();
        QTRY_VERIFY(p.link.connected);
    });
    panel.link.connectResult = ConnectResult::Refused;
    QVERIFY(startWindow(*panel.window));
    QCOMPARE(panel.warnings.size(), 1);
    QCOMPARE(panel.link.sent, QStringList{"<connect>"} + startCommands());
}

// The link gets an IPv6 address without brackets, while the file gets it with them, whichever way
// it was typed: "fe80::2" connects as it stands and is saved as "[fe80::2]".
void TestServerWindow::applyConnectsSavesAndRestores_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("connectedHost");
    QTest::addColumn<int>("connectedPort");
    QTest::addColumn<QString>("savedHost");
    QTest::newRow("name") << "tiro.lan"
                          << "4000"
                          << "tiro.lan" << 4000 << "tiro.lan";
    QTest::newRow("IPv4") << "127.0.0.2"
                          << "12112"
                          << "127.0.0.2" << 12112 << "127.0.0.2";
    // 40000 does not fit a signed 16-bit number, where it would turn into -25536, so this row
    // catches a port kept in too small a type.
    QTest::newRow("port above 32767") << "tiro.lan"
                                      << "40000"
                                      << "tiro.lan" << 40000 << "tiro.lan";
    QTest::newRow("IPv6 in brackets") << "[::1]"
                                      << "12112"
                                      << "::1" << 12112 << "[::1]";
    QTest::newRow("IPv6 plain") << "fe80::2"
                                << "12112"
                                << "fe80::2" << 12112 << "[fe80::2]";
}

void TestServerWindow::applyConnectsSavesAndRestores()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, connectedHost);
    QFETCH(int, connectedPort);
    QFETCH(QString, savedHost);
    Panel panel;
    {
        // Other groups and keys of the file survive a save.
        QSettings settings(panel.settingsFile(), QSettings::IniFormat);
        // The block ends before the window starts, and the destructor of QSettings writes pending
        // changes, so the file holds both keys by then.
        settings.setValue(QStringLiteral("desktop/notify"), true);
        settings.setValue(QStringLiteral("server/extra"), QStringLiteral("kept"));
    }
    QVERIFY(startWindow(*panel.window));
    QCOMPARE(panel.controls().txtServerHost->text(), QStringLiteral("localhost"));
    QCOMPARE(panel.controls().txtServerPort->text(), QStringLiteral("12112"));
    QCOMPARE(panel.controls().txtCoverPage->text(), panel.cover.url().toString());
    // Makes the notify command part of the session, which is why it is expected again after the
    // three start commands.
    panel.controls().btnPlayingItem->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel.cover.requests(), 1, 10000);
    panel.link.sent.clear();

    // The added query makes the address differ from the configured one but still leads to the same
    // recorder, so both the saved value and the second request can be checked.
    const QString coverPage = panel.cover.url().toString() + QStringLiteral("?new");
    panel.apply(host, port, coverPage);
    QCOMPARE(panel.link.connectedHost, connectedHost);
    QCOMPARE(panel.link.connectedPort, quint16(connectedPort));
    // Apply never waits: the session is restored once Connect has told its outcome.
    QCOMPARE(panel.link.sent, QStringList{"<connect>"});
    // + binds tighter than <<, so the notify command is appended to the joined list: five entries,
    // with the connect first.
    QTRY_COMPARE(panel.link.sent, QStringList{"<connect>"} + startCommands() << kNotifyCommand);
    QCOMPARE(panel.window->config().host, connectedHost);
    QVERIFY(panel.warnings.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(panel.cover.requests(), 2, 10000);

    QSettings settings(panel.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("server/host")).toString(), savedHost);
    QCOMPARE(settings.value(QStringLiteral("server/port")).toString(), port);
    QCOMPARE(settings.value(QStringLiteral("server/cover_url")).toString(), coverPage);
    QCOMPARE(settings.value(QStringLiteral("server/extra")).toString(), QStringLiteral("kept"));
    QCOMPARE(settings.value(QStringLiteral("desktop/notify")).toBool(), true);
    QCOMPARE(panel.controls().lblServerMessage->toolTip(),
             QStringLiteral("Saved to %1.").arg(panel.settingsFile()));
}

void TestServerWindow::enterInAFieldApplies_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("host") << "txtServerHost";
    QTest::newRow("port") << "txtServerPort";
    QTest::newRow("cover page") << "txtCoverPage";
}

void TestServerWindow::enterInAFieldApplies()
{
    QFETCH(QString, field);
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    // Only the host is changed, whichever field gets the Enter key, so each row shows that Enter
    // applies all the fields and not just its own.
    panel.controls().txtServerHost->setText(QStringLiteral("tiro.lan"));
    QTest::keyClick(&namedControl<QLineEdit>(*panel.window, field), Qt::Key_Return);
    // One call from the start and one from Enter.
    QCOMPARE(panel.link.connectCalls, 2);
    QCOMPARE(panel.link.connectedHost, QStringLiteral("tiro.lan"));
}

// Each row has one bad value beside two good ones, so the message can only be about that one.
// Ports 0 and 65536 lie just outside the range at either end, and "12112x" begins with a valid
// number.
void TestServerWindow::applyRefusesBadValues_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("coverPage");
    QTest::addColumn<QString>("message");
    const QString cover = QStringLiteral("http://localhost/cover.asp");
    const QString port = QStringLiteral("The port must be a whole number from 1 to 65535.");
    QTest::newRow("empty host") << ""
                                << "12112" << cover << "The host must not be empty.";
    QTest::newRow("host with a blank")
        << "tiro lan"
        << "12112" << cover << "The host must not contain blanks or control characters.";
    QTest::newRow("host in brackets, no IPv6")
        << "[tiro.lan]"
        << "12112" << cover << "A host in brackets must be an IPv6 address, as in [::1].";
    QTest::newRow("port 0") << "tiro.lan"
                            << "0" << cover << port;
    QTest::newRow("port 65536") << "tiro.lan"
                                << "65536" << cover << port;
    QTest::newRow("port empty") << "tiro.lan"
                                << "" << cover << port;
    QTest::newRow("port not a number") << "tiro.lan"
                                       << "12112x" << cover << port;
    QTest::newRow("cover page ftp") << "tiro.lan"
                                    << "12112"
                                    << "ftp://tiro.lan/cover.asp"
                                    << "The cover page must be an http or https address.";
    QTest::newRow("cover page empty") << "tiro.lan"
                                      << "12112"
                                      << ""
                                      << "The cover page must be an http or https address.";
}

void TestServerWindow::applyRefusesBadValues()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, coverPage);
    QFETCH(QString, message);
    Panel panel;
    {
        QSettings settings(panel.settingsFile(), QSettings::IniFormat);
        // Differs from the configured "localhost", so a refused Apply that wrote to the file would
        // show in its bytes.
        settings.setValue(QStringLiteral("server/host"), QStringLiteral("before.lan"));
    }
    // Read before the start, so the comparison at the end also covers the start: neither it nor
    // the refused Apply may change the file.
    const QByteArray before = panel.fileBytes();
    QVERIFY(startWindow(*panel.window));
    panel.link.sent.clear();
    panel.apply(host, port, coverPage);
    QCOMPARE(panel.controls().lblServerMessage->toolTip(), message);
    // The one call is the start's; a refused value must not reach the link.
    QCOMPARE(panel.link.connectCalls, 1);
    QVERIFY(panel.link.sent.isEmpty());
    QCOMPARE(panel.fileBytes(), before);
    QCOMPARE(panel.window->config().host, QStringLiteral("localhost"));
}

void TestServerWindow::applyThatCannotConnectRaisesNoBox()
{
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    panel.link.sent.clear();
    panel.link.connectResult = ConnectResult::Refused;
    panel.link.connected = false;
    panel.apply(QStringLiteral("tiro.lan"), QStringLiteral("4000"), panel.cover.url().toString());
    QVERIFY(panel.warnings.isEmpty());
    QCOMPARE(panel.link.sent, QStringList{"<connect>"});
    // The link gets through later: the session is restored then, on the new server.
    panel.link.restore();
    QTRY_COMPARE(panel.link.sent, QStringList{"<connect>"} + startCommands());
    QCOMPARE(panel.link.connectedHost, QStringLiteral("tiro.lan"));
}

void TestServerWindow::applyThatCannotSaveStillConnects()
{
    // A file stands where the settings file's directory should be: nothing can be saved there.
    Panel panel({}, QStringLiteral("blocked/disc_panel.conf"));
    // Opening for writing creates an empty plain file named "blocked", so no directory of that
    // name can be made for the settings file.
    QFile blocker(panel.dir.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(startWindow(*panel.window));
    panel.apply(QStringLiteral("tiro.lan"), QStringLiteral("4000"), panel.cover.url().toString());
    QCOMPARE(
        panel.controls().lblServerMessage->toolTip(),
        QStringLiteral("Could not save to %1; used for this run only.").arg(panel.settingsFile()));
    // The new server is used even though it could not be saved.
    QCOMPARE(panel.link.connectedHost, QStringLiteral("tiro.lan"));
    QVERIFY(!QFile::exists(panel.settingsFile()));
}

void TestServerWindow::stateFollowsTheLink_data()
{
    using State = LinkStatus::State;
    using Refusal = LinkStatus::Refusal;
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("retryMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("notAnswering");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("refusal");
    const int none = int(Refusal::None);
    QTest::newRow("connected in plain text")
        << int(State::Connected) << "" << 0 << "Connected to tiro.lan:40000, not encrypted" << false
        << false << none;
    QTest::newRow("connected inside TLS") << int(State::Connected) << "" << 0
                                          << "Connected to tiro.lan:40000" << false << true << none;
    QTest::newRow("connected, requests overdue")
        << int(State::Connected) << "" << 0
        << "Connected to tiro.lan:40000, not encrypted, not answering" << true << false << none;
    QTest::newRow("attempt under way")
        << int(State::Connecting) << "" << 0 << "Connecting to tiro.lan:40000 ..." << false << false
        << none;
    QTest::newRow("waiting, seconds rounded up")
        << int(State::Connecting) << "connection refused" << 8500
        << "Connecting to tiro.lan:40000 in 9 s (connection refused)" << false << false << none;
    QTest::newRow("waiting, no reason")
        << int(State::Connecting) << "" << 4000 << "Connecting to tiro.lan:40000 in 4 s" << false
        << false << none;
    QTest::newRow("not connected") << int(State::NotConnected) << "host not found" << 0
                                   << "Not connected: host not found" << false << false << none;
    QTest::newRow("never connected")
        << int(State::NotConnected) << "" << 0 << "Not connected" << false << false << none;
    const QString untrusted = QStringLiteral("the server did not prove the identity saved for it");
    QTest::newRow("another key, waiting to try again")
        << int(State::Connecting) << untrusted << 2500
        << "Not connected: the server at tiro.lan:40000 has another identity than the one saved "
           "(trying again in 3 s)"
        << false << false << int(Refusal::OtherIdentity);
    QTest::newRow("plain text where a key is saved, trying again")
        << int(State::Connecting) << untrusted << 0
        << "Not connected: the server at tiro.lan:40000 does not encrypt, so it cannot prove the "
           "identity saved for it"
        << false << false << int(Refusal::NotEncrypted);
}

void TestServerWindow::stateFollowsTheLink()
{
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(int, retryMs);
    QFETCH(QString, text);
    QFETCH(bool, notAnswering);
    QFETCH(bool, encrypted);
    QFETCH(int, refusal);
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    panel.apply(QStringLiteral("tiro.lan"), QStringLiteral("40000"), panel.cover.url().toString());
    QTRY_VERIFY(panel.link.idle()); // Apply's Connect has told its outcome
    LinkStatus status{LinkStatus::State(state), reason, std::chrono::milliseconds(retryMs),
                      notAnswering};
    status.encrypted = encrypted;
    status.refusal = LinkStatus::Refusal(refusal);
    panel.link.setStatus(status);
    auto& label = *panel.controls().lblConnection;
    QCOMPARE(label.toolTip(), text);
    // The strip shows the whole text, or its start when it is too long for the strip.
    const QString shown = label.text();
    QVERIFY2(shown == text || (shown.endsWith(u'…') && text.startsWith(shown.chopped(1))),
             qPrintable(shown));
    QVERIFY(panel.warnings.isEmpty());
}

// The status is set once and the link tells nothing more, so the later texts come from the
// window's own counting. 1500 ms rounds up to 2 s, the text turns to 1 s when no more than 1000 ms
// are left, and at the end the seconds give way to "...".
void TestServerWindow::waitCountsDown()
{
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    auto& label = *panel.controls().lblConnection;
    panel.link.setStatus({LinkStatus::State::Connecting, {}, 1500ms});
    QCOMPARE(label.toolTip(), QStringLiteral("Connecting to localhost:12112 in 2 s"));
    // The limit of 3000 ms is twice the whole wait, which leaves room for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(label.toolTip(),
                              QStringLiteral("Connecting to localhost:12112 in 1 s"), 3000);
    // Once the wait is over, the link is trying.
    QTRY_COMPARE_WITH_TIMEOUT(label.toolTip(), QStringLiteral("Connecting to localhost:12112 ..."),
                              3000);
}

// The settings change under the window when a server's key is pinned: its id is saved beside
// the same host and port. The connection there is kept, and nothing is sent again; where the
// server does not know the panel, Pair… is offered for that key.
void TestServerWindow::idSavedForTheSameServerKeepsTheConnection_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("refusal");
    QTest::newRow("connected, pinned on first use")
        << int(LinkStatus::State::Connected) << int(LinkStatus::Refusal::None);
    QTest::newRow("not paired, its key pinned all the same")
        << int(LinkStatus::State::Connecting) << int(LinkStatus::Refusal::NotPaired);
}

void TestServerWindow::idSavedForTheSameServerKeepsTheConnection()
{
    QFETCH(int, state);
    QFETCH(int, refusal);
    Panel panel;
    QVERIFY(startWindow(*panel.window));
    QTRY_COMPARE(panel.link.sent, QStringList{"<connect>"} + startCommands());
    const int connects = panel.link.connectCalls;
    panel.link.sent.clear();
    QVERIFY(!panel.controls().btnPairServer->isEnabled());

    LinkStatus status;
    status.state = LinkStatus::State(state);
    status.refusal = LinkStatus::Refusal(refusal);
    status.encrypted = true;
    status.keyId = key_id::fromPublicKey("the server's key");
    panel.link.setStatus(status);
    QSettings settings(panel.settingsFile(), QSettings::IniFormat);
    QTRY_COMPARE(QSettings(panel.settingsFile(), QSettings::IniFormat)
                     .value(QStringLiteral("server/id"))
                     .toString(),
                 status.keyId);
    QCOMPARE(settings.value(QStringLiteral("server/host")).toString(), QStringLiteral("localhost"));
    QCOMPARE(settings.value(QStringLiteral("server/port")).toString(), QStringLiteral("12112"));
    QCOMPARE(panel.link.connectCalls, connects);
    QCOMPARE(panel.link.sent, QStringList());
    QCOMPARE(panel.controls().btnPairServer->isEnabled(),
             status.refusal == LinkStatus::Refusal::NotPaired);
}

// Supplies the program's main. The class with Q_OBJECT is declared in a source file, so the moc
// output has to be included after it.
DISC_WIDGET_TEST_MAIN(TestServerWindow)
#include "test_server_window.moc"
