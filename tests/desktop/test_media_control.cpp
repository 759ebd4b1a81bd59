// SPDX-License-Identifier: MIT
// The media control and the notifications on a private bus, worked by real desktop clients
// (playerctl, dbus-monitor) against the window on the fake link and against tiro-sim.
#include "bus_tools.h"
#include "dbus_monitor.h"
#include "desktop_integration.h"
#include "fake_link.h"
#include "item_notifier.h"
#include "main_window.h"
#include "message_intake.h"
#include "panel_session.h"
#include "private_bus_main.h"
#include "vocabulary.h"
#include "window_on_fake_link.h"

#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace vocabulary;

namespace {

// Works the panel's media control and notifications from outside, over a private session bus.
// Calls come from playerctl or a second bus connection. Their effect is read from the commands the
// fake link records, from the properties and signals on the bus, and from the notifications a fake
// server collects. Most tests build a Panel and push jukebox messages into its link; the last one
// runs a whole session against the simulator. Panel and fake server live in the test's own
// process, so every wait for an answer has to keep the event loop running.
const QString kScript = kScriptPrefix;
// The test rows join a prefix and a command name to get the full text expected on the link.
// Transport commands carry this prefix, except Next, which goes out with the script prefix like
// the volume steps.
const QString kJukebox = kJukeboxPrefix;

// The window on the fake link, with its desktop side on the test's bus.
struct Panel : WindowOnFakeLink {
    // The link gets its status before the desktop side is created, so that the published flags
    // start from it and not from a later change.
    explicit Panel(DesktopOptions options = {}, bool linkUp = true)
    {
        link.setStatus(
            {linkUp ? LinkStatus::State::Connected : LinkStatus::State::NotConnected, {}, {}});
        desktop = std::make_unique<DesktopIntegration>(window, link, options);
    }

    // Presses the window's own Play button. The status can then turn to Playing only if the media
    // control also learns of commands that did not come through it.
    void clickPlay() { window.controls().btn_Playlist[2]->click(); }

    // Built last, from the window and the link, and declared last so that it is destroyed before
    // both.
    std::unique_ptr<DesktopIntegration> desktop;
};

// Builds a message such as playing["Blue Hours","Ines Marlowe Trio","Night Train","6:12","extra"],
// or the same without the last field. All three values go into one arg call, so a percent sign in
// a title is not taken for a placeholder.
QString playingMessage(const QString& track, const QString& total, bool fifthField)
{
    return QStringLiteral("playing[\"Blue Hours\",\"Ines Marlowe Trio\",\"%1\",\"%2\"%3]")
        .arg(track, total, fifthField ? QStringLiteral(",\"extra\"") : QString());
}

// org.freedesktop.Notifications as a desktop serves it, recording what it is asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded call of Notify, with the fields in the order of its parameters; the braces in
    // Notify rely on that order.
    struct Notification {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    // Opens a connection of its own under a fixed name, so the server has a different address on
    // the bus than the panel and is reached as a separate program would be.
    explicit FakeNotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-notifications")))
    {
    }
    ~FakeNotificationServer() override
    {
        // Qt keeps the named connection open after this object is gone. The service name has to be
        // given back, or it would stay claimed with nothing behind it.
        m_bus.unregisterService(ItemNotifier::kService);
        m_bus.unregisterObject(ItemNotifier::kPath);
    }

    bool publish()
    {
        // The object comes first, so whoever sees the service name appear can already call it. If
        // the object cannot be registered, the name is not claimed either.
        return m_bus.registerObject(ItemNotifier::kPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(ItemNotifier::kService);
    }

    QList<Notification> notifications;
    // Counts every call of GetCapabilities, whether from the panel or from a test's own probe.
    int capabilityQueries = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return m_capabilities;
    }
    // The slot's name and parameter types form the D-Bus method that clients call, so changing one
    // of them here changes the method offered on the bus.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout)
    {
        notifications.append(
            {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // The list already holds the new entry, so the first bubble gets 40 + 1 = 41. A call that
        // replaces a bubble gets the same id back, as the notification protocol asks.
        return replacesId != 0 ? replacesId : 40 + uint(notifications.size());
    }

private:
    QStringList m_capabilities;
    QDBusConnection m_bus;
};

} // namespace

class TestMediaControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void methodSendsTheButtonsCommand_data();
    void methodSendsTheButtonsCommand();
    void metadataFollowsThePlayingMessage_data();
    void metadataFollowsThePlayingMessage();
    void canFlagsFollowTheLink_data();
    void canFlagsFollowTheLink();
    void lostLinkStopsUntilTheJukeboxIsHeard_data();
    void lostLinkStopsUntilTheJukeboxIsHeard();
    void windowKeysToggleOnThePublishedState();
    void rootInterfaceWorksTheWindow();
    void notificationPerNewItem_data();
    void notificationPerNewItem();
    void noNotificationUnlessAskedFor();
    void endToEndAgainstTheSimulator();
};

// Qt Test runs this once before all other tests and skips them if a check here fails.
void TestMediaControl::initTestCase()
{
    // Quit closes the window; the test's application must outlive it.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private session bus");
    // Only "finished" is looked at: it stays false when the program cannot be started, which is
    // what a missing playerctl leads to.
    QVERIFY2(runTool(QStringLiteral("playerctl"), {QStringLiteral("--version")}).finished,
             "playerctl is not installed");
}

// Each row gives the playerctl arguments, whether the panel is brought to Playing first, and the
// exact list of commands that must then be on the link; an empty list means that nothing may be
// sent.
void TestMediaControl::methodSendsTheButtonsCommand_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("play") << QStringList{"play"} << false << QStringList{kJukebox + kPlaylistPlay};
    QTest::newRow("stop") << QStringList{"stop"} << true << QStringList{kJukebox + kPlaylistStop};
    QTest::newRow("next, on the script channel")
        << QStringList{"next"} << true << QStringList{kScript + kNext};
    QTest::newRow("previous is back")
        << QStringList{"previous"} << true << QStringList{kJukebox + kPlaylistPrev};
    QTest::newRow("pause stops") << QStringList{"pause"} << true
                                 << QStringList{kJukebox + kPlaylistStop};
    QTest::newRow("play-pause while stopped")
        << QStringList{"play-pause"} << false << QStringList{kJukebox + kPlaylistPlay};
    // The same command as in the row before, but the current status decides: Play is sent while
    // stopped, Stop while playing.
    QTest::newRow("play-pause while playing")
        << QStringList{"play-pause"} << true << QStringList{kJukebox + kPlaylistStop};
    // The amount does not matter. A volume above the reported 1.0 sends one step up, and one below
    // it sends one step down.
    QTest::newRow("volume up is one step")
        << QStringList{"volume", "0.3+"} << false << QStringList{kScript + kVolPlus};
    QTest::newRow("volume down is one step")
        << QStringList{"volume", "0.3-"} << false << QStringList{kScript + kVolMinus};
    // Equal to the reported volume, so there is no direction to step in and nothing is sent.
    QTest::newRow("volume unchanged") << QStringList{"volume", "1.0"} << false << QStringList{};
    QTest::newRow("seek does nothing") << QStringList{"position", "10+"} << true << QStringList{};
    QTest::newRow("set position does nothing")
        << QStringList{"position", "30"} << true << QStringList{};
    QTest::newRow("open does nothing")
        << QStringList{"open", "file:///music/song.ogg"} << false << QStringList{};
}

void TestMediaControl::methodSendsTheButtonsCommand()
{
    QFETCH(QStringList, command);
    QFETCH(bool, playing);
    QFETCH(QStringList, sent);
    Panel panel;
    if (playing) {
        // Both halves are needed: the click asks for playing and the message confirms it. With
        // either one missing, the status would stay Stopped.
        panel.clickPlay();
        panel.link.push(MessageIntake::kJukeboxSource,
                        playingMessage(QStringLiteral("Night Train"), "6:12", true));
        QCOMPARE(playerctl({"status"}).out.trimmed(), QStringLiteral("Playing"));
    }
    // Drops the Play command of the click above, so the list holds only what playerctl causes.
    panel.link.sent.clear();

    const ToolRun run = playerctl(command);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(panel.link.sent, sent);
    // The volume the jukebox reports never moves: the next step is again a step from it.
    QCOMPARE(playerctl({"volume"}).out.trimmed().toDouble(), 1.0);
}

void TestMediaControl::metadataFollowsThePlayingMessage_data()
{
    // The expected text is title, artist, album and length in microseconds, joined by bars as in
    // the format string given to playerctl.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("five fields: the length from the total time")
        << playingMessage(QStringLiteral("Night Train"), "6:12", true)
        << "Night Train|Ines Marlowe Trio|Blue Hours|372000000";
    // 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    QTest::newRow("hours") << playingMessage(QStringLiteral("Suite"), "1:02:03", true)
                           << "Suite|Ines Marlowe Trio|Blue Hours|3723000000";
    // D-Bus strings are UTF-8 without NUL: what a server sends must not break the bus message.
    QTest::newRow("a NUL ends the title")
        << playingMessage(QStringLiteral("Night") + QChar(0) + QStringLiteral("Train"), "6:12",
                          true)
        << "Night|Ines Marlowe Trio|Blue Hours|372000000";
    // Half of a surrogate pair has no UTF-8 form; a question mark takes its place and the rest of
    // the title is kept.
    QTest::newRow("a lone surrogate")
        << playingMessage(QStringLiteral("Night") + QChar(0xD800), "6:12", true)
        << "Night?|Ines Marlowe Trio|Blue Hours|372000000";
    // The time decoder refuses a time with a trailing quote, so the right length here shows that
    // the quote was removed before decoding.
    QTest::newRow("four fields: the closing quote is no part of the time")
        << playingMessage(QStringLiteral("Night Train"), "6:12", false)
        << "Night Train|Ines Marlowe Trio|Blue Hours|372000000";
    // Nothing follows the last bar because the length is left out, while the other fields are
    // still published.
    QTest::newRow("a total time that is no time")
        << playingMessage(QStringLiteral("Night Train"), "6:1x", true)
        << "Night Train|Ines Marlowe Trio|Blue Hours|";
}

void TestMediaControl::metadataFollowsThePlayingMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Panel panel;
    panel.clickPlay();
    // The PropertiesChanged signals of the panel's object.
    DbusMonitor monitor;
    // The monitor must be listening before the message is pushed, or it could miss the signal.
    QVERIFY(
        monitor.start({"--session", "type='signal',interface='org.freedesktop.DBus.Properties',"
                                    "member='PropertiesChanged',path='/org/mpris/MediaPlayer2'"}));

    panel.link.push(MessageIntake::kJukeboxSource, message);
    const ToolRun metadata = playerctl(
        {"metadata", "--format", "{{xesam:title}}|{{artist}}|{{xesam:album}}|{{mpris:length}}"});
    QCOMPARE(metadata.out.trimmed(), shown);
    // playerctl prints an object path in GVariant's text form, quoted.
    QCOMPARE(playerctl({"metadata", "mpris:trackid"}).out.trimmed(),
             QStringLiteral("'/net/tiro/disc_panel/track/1'"));
    QCOMPARE(playerctl({"status"}).out.trimmed(), QStringLiteral("Playing"));

    // A later change of a known kind marks where the message's signals end.
    panel.link.setStatus({LinkStatus::State::Connecting, {}, {}});
    // One signal for the message and one for the link. Had the message sent a second signal, it
    // would stand before the link's, and the checks on the first and last signal would not both
    // hold.
    QTRY_COMPARE(monitor.signalsSeen(QStringLiteral("PropertiesChanged")).size(), 2);
    // Metadata and status are looked for in the same signal, so a client never sees the new track
    // with the old status.
    const QString fromMessage = monitor.signalsSeen(QStringLiteral("PropertiesChanged")).first();
    QVERIFY(fromMessage.contains(QStringLiteral("string \"org.mpris.MediaPlayer2.Player\"")));
    QVERIFY(fromMessage.contains(QStringLiteral("string \"Metadata\"")));
    QVERIFY(fromMessage.contains(QStringLiteral("string \"PlaybackStatus\"")));
    QVERIFY(fromMessage.contains(QStringLiteral("string \"Playing\"")));
    QVERIFY(fromMessage.contains(QStringLiteral("object path \"/net/tiro/disc_panel/track/1\"")));
    QVERIFY(monitor.signalsSeen(QStringLiteral("PropertiesChanged"))
                .last()
                .contains(QStringLiteral("string \"CanPlay\"")));
}

void TestMediaControl::canFlagsFollowTheLink_data()
{
    QTest::addColumn<bool>("upAtStart");
    QTest::newRow("down at start, then up") << false;
    QTest::newRow("up at start, then down") << true;
}

void TestMediaControl::canFlagsFollowTheLink()
{
    QFETCH(bool, upAtStart);
    Panel panel({}, upAtStart);
    // Reads the properties through the client connection. A missing property gives an invalid
    // QVariant, which differs from both true and false and so fails too. CanSeek has to be false
    // whatever the link does.
    const auto flagsAre = [](bool expected) {
        const QVariantMap properties = panelProperties(kMprisPlayerInterface);
        for (const char* name :
             {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"}) {
            if (properties.value(QString::fromLatin1(name)) != QVariant(expected)) {
                qWarning() << name << properties.value(QString::fromLatin1(name));
                return false;
            }
        }
        return properties.value(QStringLiteral("CanSeek")) == QVariant(false);
    };
    QVERIFY(flagsAre(upAtStart));
    // Connecting counts as down just like NotConnected. No waiting is needed, because the
    // properties are asked for only after the status has been set.
    panel.link.setStatus(
        {upAtStart ? LinkStatus::State::Connecting : LinkStatus::State::Connected, {}, {}});
    QVERIFY(flagsAre(!upAtStart));
}

void TestMediaControl::lostLinkStopsUntilTheJukeboxIsHeard_data()
{
    // Either kind of message shows that the jukebox is running, so each has to bring the status
    // back by itself.
    QTest::addColumn<QString>("message");
    QTest::newRow("time") << QStringLiteral("time[0:07]");
    QTest::newRow("playing") << playingMessage(QStringLiteral("Night Train"), "4:10", false);
}

void TestMediaControl::lostLinkStopsUntilTheJukeboxIsHeard()
{
    QFETCH(QString, message);
    Panel panel;
    panel.clickPlay();
    panel.link.push(MessageIntake::kJukeboxSource,
                    playingMessage(QStringLiteral("Blue Hours"), "6:12", false));
    panel.link.push(MessageIntake::kJukeboxSource, QStringLiteral("time[0:01]"));
    // The window's caption and the media control name the same item, or none.
    const auto item = [&panel] {
        const QString title = playerctl({"metadata", "xesam:title"}).out.trimmed();
        return title + u'|' + panel.window.windowTitle();
    };
    QCOMPARE(item(), QStringLiteral("Blue Hours|disc_panel - Playing Blue Hours by Ines Marlowe "
                                    "Trio off the Blue Hours CD"));
    const auto published = [] {
        const QVariantMap properties = panelProperties(kMprisPlayerInterface);
        QStringList shown{properties.value(QStringLiteral("PlaybackStatus")).toString()};
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
            shown << properties.value(QString::fromLatin1(name)).toString();
        return shown.join(u' ');
    };
    const QString playing = QStringLiteral("Playing true true true true true");
    QCOMPARE(published(), playing);
    // The status signal is all the media control learns of the loss, and it acts on it at once.
    panel.link.setStatus({LinkStatus::State::Connecting, QStringLiteral("closed"), 500ms});
    QCOMPARE(published(), QStringLiteral("Stopped false false false false false"));
    QCOMPARE(item(), QStringLiteral("|disc_panel"));
    // Back on the link, the jukebox may be told again; that it plays, only it can say.
    panel.link.setStatus({LinkStatus::State::Connected, {}, {}});
    QCOMPARE(published(), QStringLiteral("Stopped true true true true true"));
    QCOMPARE(item(), QStringLiteral("|disc_panel"));
    panel.link.push(MessageIntake::kJukeboxSource, message);
    QCOMPARE(published(), playing);
    QCOMPARE(item(), message.startsWith(QStringLiteral("playing"))
                         ? QStringLiteral("Night Train|disc_panel - Playing Night Train by Ines "
                                          "Marlowe Trio off the Blue Hours CD")
                         : QStringLiteral("|disc_panel"));
}

void TestMediaControl::windowKeysToggleOnThePublishedState()
{
    Panel panel;
    panel.window.show();
    panel.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    const auto press = [&panel](Qt::Key key) {
        panel.link.sent.clear();
        QTest::sendKeyEvent(QTest::Click, panel.controls().btnAnnounce, key, QString(),
                            Qt::NoModifier);
        return panel.link.sent;
    };
    const QStringList play{kJukebox + kPlaylistPlay};
    const QStringList stop{kJukebox + kPlaylistStop};
    QCOMPARE(press(Qt::Key_MediaPause), QStringList());
    QCOMPARE(press(Qt::Key_MediaPlay), play);
    // Sent is not playing: only the jukebox's clock says that it plays.
    QCOMPARE(press(Qt::Key_MediaPlay), play);
    panel.link.push(MessageIntake::kJukeboxSource, QStringLiteral("time[0:01]"));
    QCOMPARE(playerctl({"status"}).out.trimmed(), QStringLiteral("Playing"));
    QCOMPARE(press(Qt::Key_MediaPlay), stop);
    QCOMPARE(playerctl({"status"}).out.trimmed(), QStringLiteral("Stopped"));
    QCOMPARE(press(Qt::Key_MediaPlay), play);
    panel.link.push(MessageIntake::kJukeboxSource, QStringLiteral("time[0:02]"));
    QCOMPARE(press(Qt::Key_MediaPause), stop);
    QCOMPARE(press(Qt::Key_MediaPause), QStringList());
}

void TestMediaControl::rootInterfaceWorksTheWindow()
{
    Panel panel;
    const QVariantMap root = panelProperties(kMprisRootInterface);
    QCOMPARE(root.value("Identity"), QVariant("disc_panel"));
    QCOMPARE(root.value("DesktopEntry"), QVariant("disc_panel"));
    QCOMPARE(root.value("CanRaise"), QVariant(true));
    QCOMPARE(root.value("CanQuit"), QVariant(true));
    QCOMPARE(root.value("HasTrackList"), QVariant(false));
    QCOMPARE(root.value("SupportedUriSchemes").toStringList(), QStringList{});
    QCOMPARE(root.value("SupportedMimeTypes").toStringList(), QStringList{});

    // Gives Raise something to undo; on a window already shown normally, the checks below would
    // prove nothing.
    panel.window.showMinimized();
    // callPanel returns only once the reply is there or the wait has run out, so the window can be
    // checked right away. An error or a timeout would give another message type.
    QCOMPARE(callPanel(kMprisRootInterface, "Raise").type(), QDBusMessage::ReplyMessage);
    QVERIFY(panel.window.isVisible());
    QVERIFY(!panel.window.isMinimized());

    // The window closes but the application goes on, thanks to the setting in initTestCase.
    QCOMPARE(callPanel(kMprisRootInterface, "Quit").type(), QDBusMessage::ReplyMessage);
    QVERIFY(!panel.window.isVisible());
}

void TestMediaControl::notificationPerNewItem_data()
{
    // Whether the list holds "body-markup" decides if the body is escaped; the message pushed is
    // the same in both rows.
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("firstBody");

    QTest::newRow("markup server: the body escaped")
        << QStringList{"body", "body-markup"}
        << QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; \u2014 Blue Hours");
    QTest::newRow("plain server: the body as sent")
        << QStringList{"body"} << QStringLiteral("<b>Tom & Jerry</b> \u2014 Blue Hours");
}

void TestMediaControl::notificationPerNewItem()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, firstBody);
    FakeNotificationServer server(capabilities);
    // The server is on the bus before the panel exists, so it can already be asked when the first
    // item arrives.
    QVERIFY(server.publish());
    Panel panel({/*notifyItems=*/true});
    // Pushes an item of four fields with a fixed album and time, so that only artist and track
    // tell items apart. Play is never pressed: bubbles depend on items, not on the status.
    const auto push = [&panel](const QString& artist, const QString& track) {
        panel.link.push(
            MessageIntake::kJukeboxSource,
            QStringLiteral("playing[\"Blue Hours\",\"%1\",\"%2\",\"6:12\"]").arg(artist, track));
    };
    push(QStringLiteral("<b>Tom & Jerry</b>"), QStringLiteral("Night & Day"));
    // Runs the event loop until the bubble arrives, as both the panel's calls and the server's
    // answers need it.
    QTRY_COMPARE(server.notifications.size(), 1);
    // The repeat is pushed before the new item. If it caused a bubble, that one would come second
    // and the checks for "Morning" below would fail.
    push(QStringLiteral("<b>Tom & Jerry</b>"), QStringLiteral("Night & Day"));
    push(QStringLiteral("Ines Marlowe Trio"), QStringLiteral("Morning"));
    QTRY_COMPARE(server.notifications.size(), 2);

    const auto& first = server.notifications.at(0);
    QCOMPARE(first.appName, QStringLiteral("disc_panel"));
    // Zero means that no earlier bubble is replaced.
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.appIcon, QStringLiteral("disc_panel"));
    QCOMPARE(first.summary, QStringLiteral("Night & Day"));
    QCOMPARE(first.body, firstBody);
    QCOMPARE(first.actions, QStringList{});
    QCOMPARE(first.hints, (QVariantMap{{"desktop-entry", "disc_panel"}}));
    // Minus one leaves it to the server how long the bubble stays.
    QCOMPARE(first.expireTimeout, -1);
    // The repeated item showed nothing; the next one replaces the first bubble.
    const auto& second = server.notifications.at(1);
    // The id that the fake server returned for the first bubble: 40 + 1.
    QCOMPARE(second.replacesId, 41u);
    QCOMPARE(second.summary, QStringLiteral("Morning"));
    QCOMPARE(second.body, QStringLiteral("Ines Marlowe Trio \u2014 Blue Hours"));
    // Two bubbles but one query, so the answer is kept and not asked for again with each item.
    QCOMPARE(server.capabilityQueries, 1);
}

void TestMediaControl::noNotificationUnlessAskedFor()
{
    FakeNotificationServer server({"body"});
    QVERIFY(server.publish());
    // Default options, without the notifyItems that the test above sets.
    Panel panel;
    panel.link.push(MessageIntake::kJukeboxSource,
                    playingMessage(QStringLiteral("Night Train"), "6:12", true));
    // The bus keeps one connection's messages in order: a bubble asked for before this call
    // would have reached the server before it.
    QDBusMessage probe = QDBusMessage::createMethodCall(ItemNotifier::kService, ItemNotifier::kPath,
                                                        ItemNotifier::kService, "GetCapabilities");
    // Sent without blocking, since the server that must answer lives in this same thread and needs
    // the event loop.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(probe);
    QTRY_VERIFY(pending.isFinished());
    // The one query is the probe itself, so the panel did not even ask what the server can do.
    QCOMPARE(server.capabilityQueries, 1);
    QCOMPARE(server.notifications.size(), 0);
}

void TestMediaControl::endToEndAgainstTheSimulator()
{
    PanelSession session;
    QVERIFY2(session.start({"--notify"}), qPrintable(session.sim.error()));
    DesktopIntegration desktop(*session.window, session.link, {});
    const auto received = [&session](const QString& command) {
        return receivedCount(session.sim, 1, command);
    };
    const auto status = [] { return playerctl({"status"}).out.trimmed(); };
    const auto title = [] { return playerctl({"metadata", "xesam:title"}).out.trimmed(); };
    QCOMPARE(status(), QStringLiteral("Stopped"));

    QVERIFY(playerctl({"play"}).finished);
    QTRY_COMPARE_WITH_TIMEOUT(received(kJukebox + kPlaylistPlay), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
    QCOMPARE(title(), QStringLiteral("Blue Hours"));

    QVERIFY(playerctl({"next"}).finished);
    QTRY_COMPARE_WITH_TIMEOUT(received(kScript + kNext), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(title() != QStringLiteral("Blue Hours"), 10000);
    QVERIFY(!title().isEmpty());

    QVERIFY(playerctl({"stop"}).finished);
    QTRY_COMPARE_WITH_TIMEOUT(received(kJukebox + kPlaylistStop), 1, 10000);
    QCOMPARE(status(), QStringLiteral("Stopped"));
    // The jukebox's last "time[0:00]" after the stop does not make it play again.
    QTest::qWait(1500);
    QCOMPARE(status(), QStringLiteral("Stopped"));

    // The server's end: the media control says so as soon as the link finds it.
    QVERIFY(playerctl({"play"}).finished);
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
    QVERIFY(session.window->windowTitle().startsWith(QStringLiteral("disc_panel - Playing ")));
    const quint16 port = session.sim.port();
    session.sim.stop();
    QTRY_COMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(panelProperties(kMprisPlayerInterface).value(QStringLiteral("CanPlay")),
             QVariant(false));
    QCOMPARE(session.window->windowTitle(), QStringLiteral("disc_panel"));
    QCOMPARE(title(), QString());

    // A server that comes back stopped plays nothing, and nothing says it does.
    QVERIFY2(session.sim.start({"--port", QString::number(port)}), qPrintable(session.sim.error()));
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(receivedCount(session.sim, 1, kJukebox + kPlaylistGetFilename), 1,
                              10000);
    QCOMPARE(session.window->windowTitle(), QStringLiteral("disc_panel"));
    QCOMPARE(status(), QStringLiteral("Stopped"));
    QCOMPARE(title(), QString());
    QCOMPARE(session.controls().txtTrack->text(), QString());
}

// The program starts twice: the first run replaces itself with dbus-run-session, which starts it
// again on the new bus, and only that second run creates the application and the tests.
DISC_PRIVATE_BUS_TEST_MAIN(TestMediaControl)
#include "test_media_control.moc"
