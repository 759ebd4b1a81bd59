// SPDX-License-Identifier: MIT
// What a screen reader learns of the state strip and the message line, through the real
// accessibility bridge: the window runs on an X display of its own (xvfb-run) and a session bus
// of its own, on which the accessibility bus and its registry start as a desktop starts them.
#include "accessibility_bus_main.h"
#include "dbus_monitor.h"
#include "fake_link.h"
#include "main_window.h"
#include "vocabulary.h"
#include "web_engine_setup.h"
#include "window_on_fake_link.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// An object on the accessibility bus: the bus name of its program and its path.
struct Node {
    QString service;
    QString path;
};

// A call to another program on a bus, answered while this one goes on serving its own objects:
// the bridge answers for the window from this process's event loop.
std::optional<QDBusMessage> callOn(QDBusConnection& bus, const Node& node, const QString& interface,
                                   const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall call = bus.asyncCall(message, 10000);
    if (!QTest::qWaitFor([&call] { return call.isFinished(); }, 12000) || call.isError())
        return std::nullopt;
    return call.reply();
}

QString nameOf(QDBusConnection& bus, const Node& node)
{
    const auto reply = callOn(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
    if (!reply || reply->arguments().isEmpty())
        return {};
    return reply->arguments().at(0).value<QDBusVariant>().variant().toString();
}

std::vector<Node> childrenOf(QDBusConnection& bus, const Node& node)
{
    std::vector<Node> children;
    const auto reply = callOn(bus, node, kAccessible, QStringLiteral("GetChildren"));
    if (!reply || reply->arguments().isEmpty())
        return children;
    const QDBusArgument list = reply->arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        children.push_back(child);
    }
    list.endArray();
    return children;
}

// dbus-monitor on the name changes that the bridge sends.
class NameChangeMonitor {
public:
    bool start(const QString& address)
    {
        return m_monitor.start({"--address", address,
                                "type='signal',interface='org.a11y.atspi.Event.Object',"
                                "member='PropertyChange'"});
    }
    // How many name changes the bridge announced for the object at `path`. The event carries
    // the object, not the text (as this version of the bridge sends it): a screen reader reads
    // the new name from the object, as the tests do.
    int nameChanges(const QString& path)
    {
        int changes = 0;
        for (const QString& block : m_monitor.signalsSeen(QStringLiteral("PropertyChange"))) {
            if (block.contains(QStringLiteral("path=") + path + u';') &&
                block.contains(QStringLiteral("string \"accessible-name\"")))
                ++changes;
        }
        return changes;
    }

private:
    DbusMonitor m_monitor;
};

// dbus-monitor on the state changes that the bridge sends.
class ShowingMonitor {
public:
    bool start(const QString& address)
    {
        return m_monitor.start({"--address", address,
                                "type='signal',interface='org.a11y.atspi.Event.Object',"
                                "member='StateChanged'"});
    }
    // How often the object at `path` was shown.
    int shown(const QString& path)
    {
        int times = 0;
        for (const QString& block : m_monitor.signalsSeen(QStringLiteral("StateChanged"))) {
            const qsizetype state = block.indexOf(QStringLiteral("string \"showing\""));
            if (block.contains(QStringLiteral("path=") + path + u';') && state >= 0 &&
                block.indexOf(QStringLiteral("int32 1"), state) > state)
                ++times;
        }
        return times;
    }

private:
    DbusMonitor m_monitor;
};

// dbus-monitor on the announcements that the bridge sends.
class AnnouncementMonitor {
public:
    bool start(const QString& address)
    {
        return m_monitor.start({"--address", address,
                                "type='signal',interface='org.a11y.atspi.Event.Object',"
                                "member='Announcement'"});
    }
    // How often the object at `path` announced `text`.
    int announced(const QString& path, const QString& text)
    {
        int times = 0;
        for (const QString& block : m_monitor.signalsSeen(QStringLiteral("Announcement"))) {
            if (block.contains(QStringLiteral("path=") + path + u';') &&
                block.contains(QStringLiteral("string \"") + text + u'"'))
                ++times;
        }
        return times;
    }

private:
    DbusMonitor m_monitor;
};

QString roleOf(QDBusConnection& bus, const Node& node)
{
    const auto reply = callOn(bus, node, kAccessible, QStringLiteral("GetRoleName"));
    return reply && !reply->arguments().isEmpty() ? reply->arguments().at(0).toString() : QString();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
    QString m_address;
    std::optional<QDBusConnection> m_bus;
    std::unique_ptr<WindowOnFakeLink> m_panel;

    // The object that names itself `prefix`..., found as a screen reader finds it: from the
    // registry's list of programs down the window's tree.
    std::optional<Node> find(const QString& prefix, const QString& role = QStringLiteral("label"))
    {
        std::vector<Node> queue =
            childrenOf(*m_bus, {QStringLiteral("org.a11y.atspi.Registry"),
                                QStringLiteral("/org/a11y/atspi/accessible/root")});
        for (std::size_t i = 0; i < queue.size() && i < 2000; ++i) {
            if (nameOf(*m_bus, queue[i]).startsWith(prefix) && roleOf(*m_bus, queue[i]) == role)
                return queue[i];
            for (const Node& child : childrenOf(*m_bus, queue[i]))
                queue.push_back(child);
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_panel.reset(); }
    void stateStripSaysItsText();
    void messageLineSaysItsText();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    void changesAreAnnounced();
#else
    void changesShowAsANotification();
#endif
};

void TestAccessibility::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        QSKIP("dbus-monitor is not installed (package dbus-bin)");
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 20000);
    if (answer.type() != QDBusMessage::ReplyMessage)
        QSKIP("no accessibility bus on the session bus (package at-spi2-core)");
    m_address = answer.arguments().value(0).toString();
    m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("screen-reader"));
    QVERIFY(m_bus->isConnected());
    // A screen reader tells the registry what it listens to; the bridge sends only those events.
    const Node registry{QStringLiteral("org.a11y.atspi.Registry"),
                        QStringLiteral("/org/a11y/atspi/registry")};
    for (const char* event : {"object:property-change:accessible-name",
                              "object:state-changed:showing", "object:announcement"}) {
        QVERIFY(callOn(*m_bus, registry, QStringLiteral("org.a11y.atspi.Registry"),
                       QStringLiteral("RegisterEvent"),
                       {QString::fromLatin1(event), QStringList(), QString()}));
    }

    m_panel = std::make_unique<WindowOnFakeLink>(
        PanelConfig{QStringLiteral("tiro.lan"), 12112, QUrl(QStringLiteral("about:blank"))});
    m_panel->window.load();
    m_panel->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_panel->window));
}

void TestAccessibility::stateStripSaysItsText()
{
    const auto strip = find(QStringLiteral("Connection state"));
    QVERIFY(strip);
    QCOMPARE(nameOf(*m_bus, *strip),
             QStringLiteral("Connection state: Connected to tiro.lan:12112, not encrypted"));

    NameChangeMonitor monitor;
    QVERIFY(monitor.start(m_address));
    m_panel->link.setStatus({LinkStatus::State::Connecting,
                             QStringLiteral("the server closed the "
                                            "connection"),
                             3000ms});
    const QString waiting = QStringLiteral("Connection state: Connecting to tiro.lan:12112 in 3 s "
                                           "(the server closed the connection)");
    QTRY_COMPARE(monitor.nameChanges(strip->path), 1);
    QCOMPARE(nameOf(*m_bus, *strip), waiting);
    // The wait counts down on the screen; the screen reader is not told every second of it.
    const QLabel& shown = *m_panel->window.controls().lblConnection;
    QTRY_VERIFY((shown.text() + shown.toolTip()).contains(QLatin1String("in 2 s")));
    // A round trip through the bus, behind which a rename, had one been sent, would have come.
    QCOMPARE(nameOf(*m_bus, *strip), waiting);
    QCOMPARE(monitor.nameChanges(strip->path), 1);
    m_panel->link.setStatus({LinkStatus::State::Connected, {}, {}});
    QTRY_COMPARE(monitor.nameChanges(strip->path), 2);
    QCOMPARE(nameOf(*m_bus, *strip),
             QStringLiteral("Connection state: Connected to tiro.lan:12112, not encrypted"));
}

void TestAccessibility::messageLineSaysItsText()
{
    const auto line = find(QStringLiteral("Server settings message"));
    QVERIFY(line);
    QCOMPARE(nameOf(*m_bus, *line), QStringLiteral("Server settings message"));
    NameChangeMonitor monitor;
    QVERIFY(monitor.start(m_address));
    auto& port = *m_panel->window.controls().txtServerPort;
    auto& apply = *m_panel->window.controls().btnApplyServer;
    port.setText(QStringLiteral("0"));
    apply.click();
    const QString refused =
        QStringLiteral("Server settings message: The port must be a whole number from 1 to 65535.");
    QTRY_COMPARE(monitor.nameChanges(line->path), 1);
    QCOMPARE(nameOf(*m_bus, *line), refused);
    // The same message again is announced again: the user acted again.
    apply.click();
    QTRY_COMPARE(monitor.nameChanges(line->path), 2);
    QCOMPARE(nameOf(*m_bus, *line), refused);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void TestAccessibility::changesAreAnnounced()
{
    // Each change is announced once, by the display that shows it, and nothing else stands in
    // for it: Orca would say it twice.
    AnnouncementMonitor monitor;
    QVERIFY(monitor.start(m_address));
    const auto strip = find(QStringLiteral("Connection state"));
    QVERIFY(strip);
    m_panel->link.setStatus(
        {LinkStatus::State::Connecting, QStringLiteral("connection refused"), 5000ms});
    const QString waiting = QStringLiteral(
        "Connection state: Connecting to tiro.lan:12112 in 5 s (connection refused)");
    QTRY_COMPARE(monitor.announced(strip->path, waiting), 1);
    m_panel->link.setStatus({LinkStatus::State::Connected, {}, {}});
    const QString connected =
        QStringLiteral("Connection state: Connected to tiro.lan:12112, not encrypted");
    QTRY_COMPARE(monitor.announced(strip->path, connected), 1);
    // The load's message is told the same way.
    const auto load = find(QStringLiteral("Load state"));
    QVERIFY(load);
    m_panel->link.failWith = RequestFailure::Overdue;
    m_panel->link.failFor = [](const QString& text) {
        return text == vocabulary::kJukeboxPrefix + vocabulary::playlist_getitem(2);
    };
    m_panel->link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[3,9:00]"));
    QTRY_COMPARE(
        monitor.announced(load->path,
                          QStringLiteral("Load state: Playlist load cut short: 1 of 3 items")),
        1);
    m_panel->link.failFor = nullptr;
    QCOMPARE(monitor.announced(strip->path, waiting), 1);
    QVERIFY(!find(QString(), QStringLiteral("notification")));
}
#else
void TestAccessibility::changesShowAsANotification()
{
    // Orca (43 on Debian 12) speaks no name change of a label, nor of anything without focus;
    // it speaks a notification that shows. Each change is told so, once.
    ShowingMonitor monitor;
    QVERIFY(monitor.start(m_address));
    m_panel->link.setStatus(
        {LinkStatus::State::Connecting, QStringLiteral("connection refused"), 5000ms});
    const QString waiting = QStringLiteral(
        "Connection state: Connecting to tiro.lan:12112 in 5 s (connection refused)");
    const auto announcer = find(waiting, QStringLiteral("notification"));
    QVERIFY(announcer);
    QCOMPARE(nameOf(*m_bus, *announcer), waiting);
    QTRY_COMPARE(monitor.shown(announcer->path), 1);
    m_panel->link.setStatus({LinkStatus::State::Connected, {}, {}});
    QTRY_COMPARE(monitor.shown(announcer->path), 2);
    QCOMPARE(nameOf(*m_bus, *announcer),
             QStringLiteral("Connection state: Connected to tiro.lan:12112, not encrypted"));
    // The load's message is told the same way.
    m_panel->link.failWith = RequestFailure::Overdue;
    m_panel->link.failFor = [](const QString& text) {
        return text == vocabulary::kJukeboxPrefix + vocabulary::playlist_getitem(2);
    };
    m_panel->link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[3,9:00]"));
    QTRY_COMPARE(nameOf(*m_bus, *announcer),
                 QStringLiteral("Load state: Playlist load cut short: 1 of 3 items"));
    QTRY_COMPARE(monitor.shown(announcer->path), 3);
    m_panel->link.failFor = nullptr;
}
#endif

DISC_ACCESSIBILITY_TEST_MAIN(TestAccessibility)

#include "test_accessibility.moc"
