// SPDX-License-Identifier: MIT
// What the panel and its simulator must never do, whatever the server or the user sends: listen
// beyond this machine, run the web view without its sandbox when they need not, run a program,
// open a page other than the cover page, or write a file.
#include "fake_link.h"
#include "main_window.h"
#include "panel_session.h"
#include "playlist_grid.h"
#include "scripted_peer.h"
#include "vocabulary.h"
#include "web_engine_setup.h"
#include "window_on_fake_link.h"
#include "window_start.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtEndian>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace vocabulary;

namespace {

constexpr const char* kSandboxProbe = "--sandbox-probe";
constexpr const char* kSandboxDisabled = "QTWEBENGINE_DISABLE_SANDBOX";

// Run instead of the tests in a process of its own, before any application exists, as the
// program's main does it. Exit code 0: the sandbox stays on; 1: it is switched off; 2: the
// probe could not become an ordinary user.
int sandboxProbe(bool asOrdinaryUser)
{
    if (asOrdinaryUser && geteuid() == 0) {
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)
            return 2;
    }
    qunsetenv(kSandboxDisabled);
    prepareWebEngine();
    return qEnvironmentVariableIsSet(kSandboxDisabled) ? 1 : 0;
}

// Texts that would leave a trace if anything ran them through a shell, opened them as a path
// or an address, or used them as a format. Nothing here harms a machine if it did run.
QStringList hostileTexts()
{
    QStringList texts{
        QStringLiteral("$(touch pwned-dollar)"),
        QStringLiteral("`touch pwned-backtick`"),
        QStringLiteral(";rm -f victim.txt;touch pwned-semicolon"),
        QStringLiteral("| touch pwned-pipe"),
        QStringLiteral("&& touch pwned-and #"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("file://./pwned-file"),
        QStringLiteral("javascript:document.title='pwned'"),
        QStringLiteral("http://198.51.100.7/cover.asp"),
        QStringLiteral("%s%s%s%n%n%x%p"),
        QStringLiteral("..\\..\\..\\pwned-dotdot.m3u"),
        QStringLiteral("../../../../tmp/pwned-dotdot"),
        QStringLiteral("\"},{\"id\":1,\"reply\":\"injected\"}\n{\"source\":\"cdjr\",\"text\":\"x"),
        QStringLiteral("line\r\nbreak\u2028\u202e\ufeff"),
        QString(100000, u'A'),
    };
    texts << QStringLiteral("nul") + QChar(0) + QStringLiteral("$(touch pwned-nul)") + QChar(0);
    texts << QString(QChar(0xD800)) + QStringLiteral("lone high") << QString(QChar(0xDC00))
          << QString(QChar(0xDC00)) + QChar(0xD800) + QStringLiteral("reversed pair");
    return texts;
}

// Texts whose command frame must reach the server whole, as one command.
QStringList frameBreakers()
{
    return {QStringLiteral("\"}\n{\"id\":99,\"command\":\"WS_TIRO_CMD disc_panel:next\"}"),
            QStringLiteral("a\nb\rc\\d\"e"), QStringLiteral("]\n")};
}

// Raw frames from a hostile server: escapes for NUL and lone surrogates, bytes that are no
// UTF-8, members that nobody asked for.
QList<QByteArray> hostileFrames()
{
    return {
        R"({"source":"cdjr","text":"playing[\"\u0000$(touch pwned-esc)\",\"\ud800\",\"\udc00x\",\"javascript:alert(1)\"]"})",
        R"({"source":"cdjr","text":"playlist_filename[file:///etc/passwd]"})",
        R"({"source":"cdjr","text":"playlist_size[1,\u0000]"})",
        R"({"source":"cdjr","text":"playlist_item[\"1\",\"`touch pwned-item`\",\"%s%n\",\"..\\\\..\\\\x\"]"})",
        R"({"source":"\u0000","text":"\ud83d"})",
        R"({"source":"cdjr","text":"time[1:00]","exec":"touch pwned-member","url":"file:///"})",
        "{\"source\":\"cdjr\",\"text\":\"time[\xff\xfe\xc0\xaf]\"}",
    };
}

// Path, size and modification time of everything below `root`.
QStringList listing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    QString name;
};

QList<ProcessInfo> processes()
{
    QList<ProcessInfo> list;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        list.append(
            {pid, rest.value(1).toInt(), QString::fromUtf8(line.mid(open + 1, close - open - 1))});
    }
    return list;
}

// This process's children, but for the web view's own helper processes.
QStringList childrenBesidesWebEngine()
{
    QStringList children;
    for (const ProcessInfo& process : processes()) {
        if (process.parent == getpid() && !process.name.startsWith(QLatin1String("QtWebEngine")))
            children << QStringLiteral("%1 %2").arg(process.pid).arg(process.name);
    }
    return children;
}

// Grows with every child that has ended and been reaped, however short its life: a program
// run and waited for cannot hide from it.
long reapedChildFaults()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct ListeningSocket {
    QHostAddress address;
    quint16 port = 0;
};

// The address of a /proc/net/tcp{,6} entry: 32-bit words in the machine's byte order.
QHostAddress procAddress(const QByteArray& hex)
{
    quint8 bytes[16] = {};
    const qsizetype words = hex.size() / 8;
    for (qsizetype w = 0; w < words && w < 4; ++w) {
        const quint32 word = hex.mid(w * 8, 8).toUInt(nullptr, 16);
        std::memcpy(bytes + 4 * w, &word, 4);
    }
    if (words == 1) {
        quint32 ipv4 = 0;
        std::memcpy(&ipv4, bytes, 4);
        return QHostAddress(qFromBigEndian(ipv4));
    }
    return QHostAddress(bytes);
}

QList<ListeningSocket> listeningSockets(int pid)
{
    QSet<QByteArray> inodes;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds + u'/' + fd);
        const ssize_t length = readlink(path.constData(), target, sizeof target - 1);
        const QByteArray link(target, length > 0 ? length : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8, link.size() - 9));
    }
    QList<ListeningSocket> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines.mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            constexpr char kListen[] = "0A";
            if (fields.size() < 10 || fields.at(3) != kListen || !inodes.contains(fields.at(9)))
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            sockets.append({procAddress(local.at(0)), quint16(local.at(1).toUInt(nullptr, 16))});
        }
    }
    return sockets;
}

// Every address the cover view set out to load; the cover page is the only one allowed.
struct NavigationRecorder {
    QStringList urls;
    void watch(MainWindow& window)
    {
        auto& view = *window.controls().WebBrowser1;
        QObject::connect(
            view.page(), &QWebEnginePage::loadingChanged, &view,
            [this](const QWebEngineLoadingInfo& info) { urls << info.url().toString(); });
    }
    void verifyOnly(MainWindow& window, const QString& allowed)
    {
        // At least the cover page's own load has begun, so that any other would have too.
        QTRY_VERIFY_WITH_TIMEOUT(!urls.isEmpty(), 10000);
        const auto& view = *window.controls().WebBrowser1;
        QCOMPARE(view.page()->requestedUrl().toString(), allowed);
        urls.removeAll(allowed);
        QCOMPARE(urls, QStringList());
    }
};

// Moves the current directory to a fresh one for as long as it lives, so that any file written
// by a relative path lands where it shows.
struct ScratchDirectory {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    ScratchDirectory() { QDir::setCurrent(dir.path()); }
    ~ScratchDirectory() { QDir::setCurrent(previous); }
};

void driveFakePanel(const QStringList& texts)
{
    // The window sends nothing before its start: the replies are scripted in time.
    WindowOnFakeLink panel;
    FakeLink& link = panel.link;
    int nextText = 0;
    const auto hostile = [&] { return texts.at(nextText++ % texts.size()); };
    link.replyFor = [&](const QString& command) -> QString {
        if (command == kGetPlaylists) {
            QString reply = QString::number(texts.size());
            for (const QString& text : texts)
                reply += QStringLiteral(",\"") + text + QStringLiteral(".m3u\"");
            return reply;
        }
        if (command == kNumDovras)
            return QStringLiteral("1");
        if (command == kNumDevices)
            return QString::number(texts.size());
        if (command.startsWith(QLatin1String("WS_SS_CMD dovrax GetNumCodes")))
            return QStringLiteral("1");
        return hostile();
    };
    MainWindow& window = panel.window;
    NavigationRecorder navigation;
    navigation.watch(window);
    QVERIFY(startWindow(window));
    window.show();
    const PanelControls& controls = window.controls();

    for (const QString& text : texts) {
        link.push(text, text);
        const QString quoted = u'"' + text + u'"';
        const QString fields = quoted + u',' + quoted + u',' + quoted + u',' + quoted;
        link.push(QStringLiteral("cdjr"), QStringLiteral("playing[") + fields + u']');
        link.push(QStringLiteral("cdjr"), QStringLiteral("time[") + text + u']');
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_filename[") + text + u']');
        link.push(QStringLiteral("cdjr"),
                  QStringLiteral("playlist_filename[C:\\") + text + QStringLiteral(".m3u]"));
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[2,") + text + u']');
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_item[\"1\",") + fields + u']');
        link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_pointer[") + text + u']');
        link.push(QStringLiteral("cdjr"), text + u'[' + text + u']');

        controls.txtAnnounce->setText(text);
        controls.txtSearch->setText(text);
        for (QPushButton* button : {controls.btnAnnounce, controls.btnSearch,
                                    controls.btnPlayingItem, controls.btn_Playlist[2]})
            button->click();
        window.playlistGrid().MSFlexGrid1_DblClick(1);
    }
    auto& chooser = *controls.cboPlaylist;
    for (int i = 0; i < chooser.count(); ++i) {
        chooser.setCurrentIndex(i);
        Q_EMIT chooser.activated(i);
    }
    controls.btnLoadDevices->click();
    QCoreApplication::processEvents();

    navigation.verifyOnly(window, QStringLiteral("about:blank"));
    if (QTest::currentTestFailed())
        return;
    link.push(QStringLiteral("cdjr"), QStringLiteral("time[0:42]"));
    QTRY_COMPARE(controls.txtCURPLAYTIME->text(), QStringLiteral("0:42"));
}

void driveTcpPanel(const QStringList& texts)
{
    ScriptedPeer peer;
    const QList<QByteArray> frames = hostileFrames();
    auto next = std::make_shared<qsizetype>(0); // the peer's thread only
    // Once: the bytes that are no UTF-8 end the connection, and the panel's restore on the next
    // one sends "init" again.
    auto framesSent = std::make_shared<bool>(false);
    peer.setScript([texts, frames, next, framesSent](ScriptedPeer&, PeerConnection& connection,
                                                     const wire::Command& command) {
        if (command.command == kGetPlaylists)
            connection.reply(command.id, QStringLiteral("2,\"$(touch pwned).m3u\",\"%n%n.m3u\""));
        else
            connection.reply(command.id, texts.at((*next)++ % texts.size()));
        if (command.command == kScriptPrefix + kInit && !std::exchange(*framesSent, true)) {
            for (const QByteArray& frame : frames)
                connection.raw(frame + '\n');
        }
    });
    QVERIFY(peer.listen());
    PanelSession session;
    NavigationRecorder navigation;
    session.open(peer.port(), [&navigation](MainWindow& window) { navigation.watch(window); });
    QVERIFY(session.warnings.isEmpty());
    // The hostile frames are delivered, and answered where they ask for commands. The log keeps
    // the last whole one; the boxes forget it once the bytes that follow end the connection.
    QTRY_VERIFY_WITH_TIMEOUT(
        session.controls().Text1->toPlainText().contains(QStringLiteral("cdjr:time[1:00]")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    // The bytes that are no UTF-8 ended the first connection; the next one is set up again.
    QTRY_VERIFY_WITH_TIMEOUT(peer.commands().count(kScriptPrefix + kInit) == 2 &&
                                 peer.commands().last() == kJukeboxPrefix + kPlaylistGetFilename,
                             10000);

    for (const QString& text : frameBreakers()) {
        session.controls().txtSearch->setText(text);
        const qsizetype before = peer.commands().size();
        session.click(session.controls().btnSearch);
        // A click's command goes out without waiting for its reply.
        QTRY_COMPARE_WITH_TIMEOUT(peer.commands().mid(before),
                                  QStringList{kScriptPrefix + search(text)}, 10000);
    }
    for (const QString& text : texts) {
        session.controls().txtAnnounce->setText(text);
        session.click(session.controls().btnAnnounce);
    }
    session.click(session.controls().btnLoadDevices);

    // A frame that is no frame ends the connection; the panel comes back and works on.
    const int connections = peer.connections();
    peer.send("[\"touch pwned-array\"]\n");
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections() > connections, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.link.isConnected(), 10000);
    navigation.verifyOnly(*session.window, QStringLiteral("about:blank"));
}

} // namespace

class TestSecurity : public QObject {
    Q_OBJECT
public:
    explicit TestSecurity(QString home) : m_home(std::move(home)) {}

private Q_SLOTS:
    void simListensOnLoopbackOnly();
    void webSandboxOffOnlyAsRoot();
    void hostileInputRunsOpensWritesNothing();

private:
    const QString m_home;
};

void TestSecurity::simListensOnLoopbackOnly()
{
    SimProcess sim;
    QVERIFY(sim.start());
    int simPid = 0;
    for (const ProcessInfo& process : processes()) {
        if (process.parent == getpid() && process.name == QLatin1String("tiro-sim"))
            simPid = process.pid;
    }
    QVERIFY(simPid > 0);
    const QList<ListeningSocket> sockets = listeningSockets(simPid);
    // The panel port and the cover page, each on IPv4 and, where the machine has it, IPv6.
    QVERIFY2(sockets.size() >= 2, qPrintable(QString::number(sockets.size())));
    for (const ListeningSocket& socket : sockets) {
        QVERIFY2(socket.address.isLoopback(), qPrintable(QStringLiteral("listens on %1:%2")
                                                             .arg(socket.address.toString())
                                                             .arg(socket.port)));
    }

    // And from the outside: another address of this machine finds nobody at the panel port.
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    const auto outside =
        std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& a) {
            return !a.isLoopback() && !a.isLinkLocal() &&
                   a.protocol() == QAbstractSocket::IPv4Protocol;
        });
    if (outside == addresses.end()) {
        qInfo("this machine has no address but loopback; the outside connection is not tried");
        return;
    }
    QTcpSocket probe;
    probe.connectToHost(*outside, sim.port());
    QVERIFY2(!probe.waitForConnected(3000), qPrintable(outside->toString()));
}

void TestSecurity::webSandboxOffOnlyAsRoot()
{
    const QString self = QCoreApplication::applicationFilePath();
    const bool root = geteuid() == 0;
    QCOMPARE(QProcess::execute(self, {QString::fromLatin1(kSandboxProbe)}), root ? 1 : 0);
    if (!root) {
        qInfo("not root: the root branch is not tried");
        return;
    }
    QCOMPARE(QProcess::execute(self, {QString::fromLatin1(kSandboxProbe), QStringLiteral("user")}),
             0);
}

void TestSecurity::hostileInputRunsOpensWritesNothing()
{
    ScratchDirectory scratch;
    {
        QFile victim(QStringLiteral("victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("still here\n");
    }
    const QStringList cwdBefore = listing(scratch.dir.path());
    const QStringList homeBefore = listing(m_home);
    const long reapedBefore = reapedChildFaults();
    QCOMPARE(childrenBesidesWebEngine(), QStringList());

    const QStringList texts = hostileTexts();
    driveFakePanel(texts);
    if (QTest::currentTestFailed())
        return;
    driveTcpPanel(texts);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(childrenBesidesWebEngine(), QStringList());
    QCOMPARE(reapedChildFaults(), reapedBefore);
    QCOMPARE(listing(scratch.dir.path()), cwdBefore);
    QCOMPARE(listing(m_home), homeBefore);
}

int main(int argc, char* argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], kSandboxProbe) == 0)
        return sandboxProbe(argc >= 3);

    // A home of its own, before the application reads it, so that anything written there shows.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(variable);

    prepareWebEngine();
    QApplication app(argc, argv);
    TestSecurity test(home.path());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_security.moc"
