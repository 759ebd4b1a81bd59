// SPDX-License-Identifier: MIT
#include "cover_page.h"
#include "cover_web_page.h"
#include "fake_link.h"
#include "main_window.h"
#include "widget_test_main.h"
#include "window_layout.h"
#include "window_on_fake_link.h"
#include "window_start.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Serves one fixed page to every request on 127.0.0.1, and counts the requests for the cover
// page (the engine asks for an icon as well).
class CoverServer : public QObject {
public:
    explicit CoverServer(QByteArray body) : m_body(std::move(body))
    {
        // One signal can stand for several waiting connections, so the loop takes sockets until
        // the queue is empty.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // The caller picks the port, so that the server can appear at an address the window has
    // already tried in vain.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    int requests = 0;

private:
    void serve(QTcpSocket* socket)
    {
        // A request may arrive in several pieces. They are joined per socket until the blank line
        // that ends the headers, and the answer waits for that.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_pending[socket] += socket->readAll();
            if (!m_pending[socket].contains("\r\n\r\n"))
                return;
            // take() reads the collected request and drops its entry at once, so the hash holds no
            // key for a socket that is about to be deleted. The space after the path keeps a
            // longer path or one with a query out of the count.
            if (m_pending.take(socket).startsWith("GET /cover.asp "))
                ++requests;
            // no-store keeps the engine from answering a refresh out of its cache, which would
            // leave the request count behind the refreshes that the tests wait for.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            // The socket closes after the written bytes have gone out, and its disconnected signal
            // then deletes it.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// A loopback port on which nothing listens, for now.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe stops listening when it goes out of
    // scope on return, after the number has been read; a probe that could not listen gives 0.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Turns the engine's asynchronous text query into a plain return value by running the event loop
// for up to 5 seconds. The text is trimmed, so expected strings need no surrounding white space.
// Callers poll it, because the page may still be changing.
QString shownText(QWebEngineView& view)
{
    // The answer may come after this returns, from a renderer that was ended meanwhile: it
    // writes to state that it shares, never to this frame.
    const auto answer = std::make_shared<std::optional<QString>>();
    view.page()->toPlainText([answer](const QString& plain) { *answer = plain; });
    // A page that never answers reads as empty, which every caller's comparison then reports.
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 5000))
        return {};
    return answer->value().trimmed();
}

// Serves pages by path on 127.0.0.1, or sends a path elsewhere, and counts the requests for each
// path: the hostile cover pages' server, and the other origin that they try to reach.
class PageServer : public QObject {
public:
    // Listens from construction on a port that the system picks, so base() and url() can be used
    // as soon as the object exists.
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    QUrl url(const QString& path) const { return QUrl(base() + path); }
    // Sums over whatever paths were asked, known or not. Zero therefore means that no complete
    // request reached this origin, not even one answered with 404.
    int total() const
    {
        int sum = 0;
        for (const int n : requests)
            sum += n;
        return sum;
    }

    QHash<QByteArray, QByteArray> pages;     // path -> HTML
    // A path found both here and in pages is redirected, because serve() looks here first.
    QHash<QByteArray, QByteArray> redirects; // path -> Location
    QHash<QByteArray, int> requests;         // path -> how often asked

private:
    void serve(QTcpSocket* socket)
    {
        // A socket from nextPendingConnection() belongs to the listening server. Here it becomes a
        // child of this object and lives until it disconnects or the PageServer is destroyed.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_pending[socket] += socket->readAll();
            if (!m_pending[socket].contains("\r\n\r\n"))
                return;
            // The second word of the request line is the path: "GET /frame HTTP/1.1" gives
            // "/frame". A query stays part of it, and a line without spaces gives an empty path
            // instead of an index error.
            const QByteArray path = m_pending.take(socket).split(' ').value(1);
            // Counted before the answer is chosen, so redirects and 404s count as well. A path
            // asked for the first time starts from zero.
            ++requests[path];
            // The answer for a path in neither table, such as the icon that the engine asks for by
            // itself.
            QByteArray head = "HTTP/1.1 404 Not Found\r\n";
            QByteArray body;
            if (redirects.contains(path)) {
                head = "HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path) + "\r\n";
            } else if (pages.contains(path)) {
                head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
                body = pages.value(path);
            }
            // A redirect or a 404 leaves the body empty and so announces a length of 0, which lets
            // the engine finish the response without waiting for more.
            socket->write(head +
                          "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// A TLS server on 127.0.0.1 whose certificate is its own: the engine must refuse it.
class SelfSignedServer : public QObject {
public:
    // Takes a PEM certificate and its RSA key, and returns false if either file cannot be opened
    // or the port cannot be had. The TLS configuration is set before listening, so the first
    // connection already gets this certificate.
    bool listen(const QString& certFile, const QString& keyFile)
    {
        QFile cert(certFile);
        QFile key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(cert.readAll()));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                ++handshakes;
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    int handshakes = 0;

private:
    QSslServer m_server;
};

// Everything written under the cover page's logging category, and every top-level dialog that
// stays up, closed so that a fault fails the test rather than hanging it.
struct Watch {
    // The engine may log from threads of its own.
    static QStringList lines()
    {
        // The list is copied under the lock, so a test can walk its copy while the engine goes on
        // logging.
        QMutexLocker lock(&mutex());
        return captured();
    }
    // Lines of the cover page's category are kept here and not printed; other messages go on to
    // the handler that was installed before, so the test's usual output stays intact.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QByteArray(context.category) == "disc.cover.page") {
            QMutexLocker lock(&mutex());
            captured().append(text);
        } else {
            previous(type, context, text);
        }
    }
    // Hands out the shared list itself, so the caller must hold mutex() while using the reference.
    static QStringList& captured()
    {
        static QStringList all;
        return all;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static inline QtMessageHandler previous = nullptr;

    Watch()
    {
        // Captured lines are static and outlive a Watch. Clearing them here makes a row judge what
        // was logged from its own start on.
        QMutexLocker lock(&mutex());
        captured().clear();
        // A dialog that the panel closes at the next turn of its event loop is not one that the
        // user has to answer; one still up at the next look is.
        QObject::connect(&dialogs, &QTimer::timeout, [this] {
            // A dialog counts when two looks in a row find it. One that opens at 10 ms is noted at
            // the look at 20 ms, then recorded and closed at the look at 40 ms; one gone by 40 ms
            // leaves no trace.
            QList<QWidget*> up;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && qobject_cast<QDialog*>(widget))
                    up.append(widget);
            }
            for (QWidget* widget : std::as_const(up)) {
                // Pointers from the last look are compared and not followed, because those widgets
                // may have been deleted since.
                if (!lastLook.contains(widget))
                    continue;
                // The title is what a failing test prints, so it is taken before the dialog is
                // closed.
                seen.append(widget->windowTitle());
                widget->close();
            }
            lastLook = up;
        });
        // The timer also fires inside the nested event loop of a modal dialog, which is how a
        // dialog that blocks the test still gets closed.
        dialogs.start(20);
    }
    QStringList seen;
    QList<QWidget*> lastLook;
    // Declared last and so destroyed first: the timer and its lambda are gone before the lists
    // that the lambda uses.
    QTimer dialogs;
};

// Pushed on the "cdjr" channel, this makes the window ask for the cover page again. The tests use
// it as their refresh, and pushing the same text again refreshes again.
const QString kPlaying =
    QStringLiteral(R"(playing["Blue Hours","Ines Marlowe Trio","Blue Hours","6:12"])");

} // namespace

class TestCoverPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void hostilePage_data();
    void hostilePage();
    void hiddenPageIsFrozen();
    void userCopyFromTheCover();
    void serverThatComesLaterShowsItsPage();
    void serverRedirectAfterACoverWasShown();
};

namespace {

// What the test does to the page once it is up. The data table carries it as an int.
enum class Act { None, Click, KillRenderer };

// What a row's page reports through its title, polled until it says what the row expects.
QString titleOf(QWebEngineView& view)
{
    return view.page()->title();
}

// Whether a script of the page answers `expression` with true, asked from outside it.
bool pageSays(QWebEngineView& view, const QString& expression)
{
    const auto answer = std::make_shared<std::optional<bool>>();
    view.page()->runJavaScript(expression,
                               [answer](const QVariant& value) { *answer = value.toBool(); });
    return QTest::qWaitFor([&] { return answer->has_value(); }, 5000) && answer->value();
}

// Waits until the page takes the pointer at `at`: until its first frame is up, the engine drops
// what the pointer does, and a click would be lost.
bool takesThePointer(QWebEngineView& view, QPoint at)
{
    view.page()->runJavaScript(QStringLiteral(
        "addEventListener('mousemove', () => { window.pointerSeen = true; }, true);"));
    bool aside = false;
    return QTest::qWaitFor(
        [&] {
            aside = !aside;
            QTest::mouseMove(view.focusProxy(), at + QPoint(aside ? 1 : 0, 0));
            return pageSays(view, QStringLiteral("window.pointerSeen === true"));
        },
        15000);
}

// Ports are known only once a row's servers listen, so the rows hold placeholders. The page, the
// expected text and the expected log line go through this same function and so agree on the
// addresses. A row may first put a text with @OTHER@ or @CLOSED@ in place of @WHERE@, and that is
// then filled here too.
QString fill(QString text, const QUrl& address, const PageServer& other, quint16 closed,
             quint16 tls)
{
    text.replace(QLatin1String("@ADDRESS@"), address.toDisplayString());
    text.replace(QLatin1String("@OTHER@"), other.base());
    text.replace(QLatin1String("@CLOSED@"), QString::number(closed));
    text.replace(QLatin1String("@TLS@"), QString::number(tls));
    return text;
}

const char* const kAlertLoop = R"HTML(<p>cover</p><script>
let n = 0;
(function again() { alert("Your panel is mine"); document.title = "alerts " + ++n;
                    if (n < 20) setTimeout(again, 10); })();
</script>)HTML";
const char* const kConfirmPrompt = R"HTML(<p>cover</p><script>
setTimeout(() => { document.title = "confirm " + confirm("Leave?") + " prompt " +
                                    prompt("Password?", "x"); }, 0);
</script>)HTML";
const char* const kBeforeUnload = R"HTML(<p>cover</p><script>
addEventListener("beforeunload", e => { e.preventDefault(); e.returnValue = "Stay"; });
document.onclick = () => { document.title = "clicked"; };
</script><div style="position:fixed;inset:0"></div>)HTML";
const char* const kGoElsewhere = R"HTML(<p>cover</p><script>
setTimeout(() => { location = "@WHERE@"; setTimeout(() => document.title = "stayed", 500); }, 0);
</script>)HTML";
const char* const kLinkElsewhere = R"HTML(<a href="@OTHER@/clicked" style="position:fixed;inset:0"
   onclick="setTimeout(() => document.title = 'clicked', 500)">cover</a>)HTML";
const char* const kFrameElsewhere = R"HTML(<p>cover</p><iframe src="@OTHER@/frame"></iframe>
<iframe src="qrc:/cover/cover_notice.html"></iframe>
<script>setTimeout(() => document.title = "framed", 800);</script>)HTML";
const char* const kQrcRead =
    R"HTML(<p>cover</p><canvas id="c" width="64" height="64"></canvas><script>
const img = new Image();
const done = (what) => fetch("qrc:/cover/cover_notice.html").then(r => r.text())
    .then(t => what + ", fetch read " + t.length, () => what + ", fetch refused")
    .then(t => document.title = t);
img.onload = () => { const g = document.getElementById("c").getContext("2d"); g.drawImage(img, 0, 0);
                     done("image read " + g.getImageData(0, 0, 64, 64).data.length); };
img.onerror = () => done("image refused");
img.src = "qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png";
</script>)HTML";
const char* const kPermissions = R"HTML(<p>cover</p><script>
Promise.all([
  new Promise(r => navigator.geolocation.getCurrentPosition(() => r("geolocation granted"),
                                                           e => r("geolocation " + e.code))),
  Notification.requestPermission().then(p => "notifications " + p),
]).then(all => document.title = all.join(", "));
</script>)HTML";
const char* const kClipboard = R"HTML(<p id="t">pwned by the cover page</p><script>
document.onclick = () => {
  getSelection().selectAllChildren(document.getElementById("t"));
  const results = [document.execCommand("copy")];
  results.push(document.execCommand("cut"));
  // The engine's own command, from a frame whose script the panel never saw.
  const frame = document.body.appendChild(document.createElement("iframe"));
  results.push(frame.contentWindow.Document.prototype.execCommand.call(document, "copy"));
  navigator.clipboard.writeText("pwned").then(() => results.push("written"),
                                              e => results.push(e.name))
    .then(() => document.title = "clicked " + results.join(" "));
};
</script><div style="position:fixed;inset:0"></div>)HTML";
const char* const kPickers =
    R"HTML(<p>cover</p><input type="file" id="f"><input type="color" id="c">
<script>
document.onclick = () => { document.getElementById("f").click(); document.getElementById("c").click();
                           setTimeout(() => document.title = "picked", 800); };
</script><div style="position:fixed;inset:0"></div>)HTML";
const char* const kConsole = R"HTML(<p>cover</p><script>
console.error("one\nFAKE disc_panel: connected\u001b[31mred\u001b[0m");
for (let i = 0; i < 2000; ++i) console.log("flood " + i);
setTimeout(() => { console.log("last"); document.title = "spoken"; }, 1500);
</script>)HTML";
const char* const kMemoryFlood = R"HTML(<p>cover</p><script>
const kept = [];
// Stops by itself at 384 MiB, so that a fault of the bound never starves the machine.
setInterval(() => { for (let i = 0; i < 4 && kept.length < 48; ++i) {
  const buffer = new ArrayBuffer(8 << 20); new Uint8Array(buffer).fill(1); kept.push(buffer); } },
  20);
</script>)HTML";
// Pages that send themselves to @OTHER@/hijack, inline before their load event or after it.
const char* const kAwayInline =
    R"HTML(<p>cover</p><script>location = "@OTHER@/hijack";</script>)HTML";
const char* const kAwayInlineBlank = R"HTML(<script>location = "@OTHER@/hijack";</script>)HTML";
const char* const kAwayAfterLoad = R"HTML(<p>cover</p>
<script>onload = () => setTimeout(() => { location = "@OTHER@/hijack"; }, 0);</script>)HTML";
const char* const kAwayAfterLoadBlank =
    R"HTML(<script>onload = () => setTimeout(() => { location = "@OTHER@/hijack"; }, 0);</script>)HTML";
const char* const kStatic = R"HTML(<title>static</title><p>cover</p>
<script>document.title = "script ran";</script>)HTML";

} // namespace

void TestCoverPage::initTestCase()
{
    // What a page says stays out of the log unless the user asks for it.
    QVERIFY(!lcCoverPage().isInfoEnabled());
    // Switched on after the default has been checked, because the tests below read the page's
    // lines from the log.
    QLoggingCategory::setFilterRules(QStringLiteral("disc.cover.page.info=true"));
    Watch::previous = qInstallMessageHandler(&Watch::handler);
}

void TestCoverPage::hostilePage_data()
{
    QTest::addColumn<QByteArray>("page"); // or "Location: " and where the server redirects
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("maxMemoryMiB");
    QTest::addColumn<bool>("javascript");
    QTest::addColumn<QString>("title");     // what the page reports of its attempt
    QTest::addColumn<QString>("shown");     // what the view shows then
    QTest::addColumn<QString>("logged");    // a line of the page's log
    QTest::addColumn<QString>("refreshed"); // what the view shows after a refresh

    const int none = int(Act::None);
    const int click = int(Act::Click);
    const QString cover = QStringLiteral("cover");
    QTest::newRow("alert loop") << QByteArray(kAlertLoop) << none << 512 << true << "alerts 20"
                                << cover << "" << cover;
    QTest::newRow("confirm and prompt") << QByteArray(kConfirmPrompt) << none << 512 << true
                                        << "confirm false prompt null" << cover << "" << cover;
    QTest::newRow("beforeunload after a click")
        << QByteArray(kBeforeUnload) << click << 512 << true << "clicked" << cover << "" << cover;
    QTest::newRow("navigation to another origin")
        << QByteArray(kGoElsewhere).replace("@WHERE@", "@OTHER@/hijack") << none << 512 << true
        << "stayed" << cover << "refused a navigation to @OTHER@/hijack" << cover;
    QTest::newRow("navigation to an address that fails")
        << QByteArray(kGoElsewhere)
               .replace("@WHERE@", "http://127.0.0.1:@CLOSED@/YOUR-SERVER-WAS-"
                                   "REPLACED-call-support")
        << none << 512 << true << "stayed" << cover
        << "refused a navigation to http://127.0.0.1:@CLOSED@/YOUR-SERVER" << cover;
    QTest::newRow("navigation to the program's resources")
        << QByteArray(kGoElsewhere).replace("@WHERE@", "qrc:/cover/cover_notice.html") << none
        << 512 << true << "stayed" << cover << "refused a navigation to qrc:" << cover;
    // Whether the engine calls it a redirect or not, a page that sent itself away stays as the
    // user saw it, unless it shows nothing.
    const QString elsewhere = QStringLiteral(
        "The cover page at @ADDRESS@ sent the panel to another site, @OTHER@/hijack, which it "
        "does not follow.");
    const QString kept = QStringLiteral("kept the page that tried to leave for @OTHER@/hijack");
    QTest::newRow("server redirect to another origin")
        << QByteArray("Location: @OTHER@/hijack") << none << 512 << true << "" << elsewhere
        << "refused a navigation to @OTHER@/hijack" << elsewhere;
    QTest::newRow("sent away inline, before its load event")
        << QByteArray(kAwayInline) << none << 512 << true << "" << cover << kept << cover;
    QTest::newRow("sent away inline, showing nothing")
        << QByteArray(kAwayInlineBlank) << none << 512 << true << "" << elsewhere << ""
        << elsewhere;
    QTest::newRow("sent away after its load event")
        << QByteArray(kAwayAfterLoad) << none << 512 << true << "" << cover << kept << cover;
    QTest::newRow("sent away after its load event, showing nothing")
        << QByteArray(kAwayAfterLoadBlank) << none << 512 << true << "" << elsewhere << ""
        << elsewhere;
    QTest::newRow("link to another origin clicked")
        << QByteArray(kLinkElsewhere) << click << 512 << true << "clicked" << cover
        << "refused a navigation to @OTHER@/clicked" << cover;
    QTest::newRow("frames of another origin and of qrc")
        << QByteArray(kFrameElsewhere) << none << 512 << true << "framed" << cover
        << "refused a navigation to @OTHER@/frame" << cover;
    QTest::newRow("qrc image read through a canvas")
        << QByteArray(kQrcRead) << none << 512 << true << "image refused, fetch refused" << cover
        << "refused a load of qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png" << cover;
    QTest::newRow("permission requests")
        << QByteArray(kPermissions) << none << 512 << true << "geolocation 1, notifications denied"
        << cover << "" << cover;
    QTest::newRow("clipboard writes on a click") << QByteArray(kClipboard) << click << 512 << true
                                                 << "clicked false false true NotAllowedError"
                                                 << "pwned by the cover page"
                                                 << ""
                                                 << "pwned by the cover page";
    QTest::newRow("file and colour pickers on a click")
        << QByteArray(kPickers) << click << 512 << true << "picked" << cover << "" << cover;
    QTest::newRow("console with line feeds and ESC")
        << QByteArray(kConsole) << none << 512 << true << "spoken" << cover
        << "page console error @ADDRESS@:2: one\\x0aFAKE disc_panel: "
           "connected\\x1b[31mred\\x1b[0m"
        << cover;
    QTest::newRow("memory flood")
        << QByteArray(kMemoryFlood) << none << 160 << true << ""
        << "The cover page at @ADDRESS@ was stopped: it used more than 160 MiB of memory."
        << "ended the renderer"
        << "The cover page at @ADDRESS@ was stopped: it used more than 160 MiB of memory.";
    QTest::newRow("renderer killed")
        << QByteArray("<p>cover</p>") << int(Act::KillRenderer) << 512 << true << ""
        << "The cover page at @ADDRESS@ stopped: its renderer was killed."
        << "" << cover;
    QTest::newRow("redirect to https with a self-signed certificate")
        << QByteArray("Location: https://127.0.0.1:@TLS@/cover.asp") << none << 512 << true << ""
        << "The cover page at @ADDRESS@ presented a certificate that is not trusted."
        << ""
        << "The cover page at @ADDRESS@ presented a certificate that is not trusted.";
    QTest::newRow("scripts off") << QByteArray(kStatic) << none << 512 << false << "static" << cover
                                 << "" << cover;
}

void TestCoverPage::hostilePage()
{
    QFETCH(QByteArray, page);
    QFETCH(int, act);
    QFETCH(int, maxMemoryMiB);
    QFETCH(bool, javascript);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    QFETCH(QString, refreshed);

    Watch watch;
    PageServer server;
    PageServer other;
    SelfSignedServer tls;
    QVERIFY(tls.listen(QFINDTESTDATA("cover_tls/self_signed_cert.pem"),
                       QFINDTESTDATA("cover_tls/self_signed_key.pem")));
    const quint16 closed = closedPort();
    const QUrl address = server.url(QStringLiteral("/cover.asp"));
    const auto filled = [&](const QString& text) {
        return fill(text, address, other, closed, tls.port());
    };
    if (page.startsWith("Location: "))
        server.redirects.insert("/cover.asp", filled(QString::fromUtf8(page.mid(10))).toUtf8());
    else
        server.pages.insert("/cover.asp", filled(QString::fromUtf8(page)).toUtf8());
    const QString mine = QStringLiteral("the user's own clipboard");
    QGuiApplication::clipboard()->setText(mine);

    PanelConfig config{QStringLiteral("localhost"), 12112, address};
    config.cover = CoverOptions{javascript, maxMemoryMiB};
    WindowOnFakeLink panel(config);
    FakeLink& link = panel.link;
    MainWindow& window = panel.window;
    auto& view = *window.controls().WebBrowser1;
    window.load();
    window.controls().SSTab1->setCurrentIndex(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTRY_COMPARE_WITH_TIMEOUT(server.requests.value("/cover.asp"), 1, 15000);
    const QPoint middle = view.rect().center();
    if (act == int(Act::Click)) {
        QTRY_VERIFY_WITH_TIMEOUT(view.focusProxy() && !titleOf(view).isEmpty(), 15000);
        QVERIFY(takesThePointer(view, middle));
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, middle);
    } else if (act == int(Act::KillRenderer)) {
        QTRY_COMPARE_WITH_TIMEOUT(shownText(view), QStringLiteral("cover"), 15000);
        QVERIFY(view.page()->renderProcessPid() > 0);
        QCOMPARE(::kill(pid_t(view.page()->renderProcessPid()), SIGKILL), 0);
    }
    if (!title.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(view), title, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), filled(shown), 15000);
    if (!logged.isEmpty()) {
        const QString line = filled(logged);
        QTRY_VERIFY2_WITH_TIMEOUT(Watch::lines().join(u'\n').contains(line),
                                  qPrintable(Watch::lines().join(u'\n')), 5000);
        // What was logged has been decided: the view stays as it is.
        QCOMPARE(shownText(view), filled(shown));
    }
    const QStringList lines = Watch::lines();
    for (const QString& line : lines) {
        QVERIFY2(std::none_of(line.begin(), line.end(),
                              [](QChar c) { return c.category() == QChar::Other_Control; }),
                 qPrintable(line));
    }
    // A flood of the console is cut to a burst and a steady few a second.
    QVERIFY2(lines.size() < 60, qPrintable(QString::number(lines.size())));

    QCOMPARE(other.total(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), mine);
    QVERIFY2(watch.seen.isEmpty(), qPrintable(watch.seen.join(u',')));

    // The window still takes clicks, and a refresh asks the configured address again.
    const qsizetype sent = link.sent.size();
    QTest::mouseClick(window.controls().btnVol[0], Qt::LeftButton);
    QCOMPARE(link.sent.size(), sent + 1);
    const int asked = server.requests.value("/cover.asp");
    // A page kept once it tried to leave is weighed again at each load.
    const QString kept = QStringLiteral("kept the page");
    const auto keptCount = [&] { return Watch::lines().filter(kept).size(); };
    const qsizetype keptBefore = keptCount();
    // A notice is shown again only once the refreshed page has come and gone: until then the
    // view may still show the notice of the first load.
    int noticesShown = 0;
    QObject counting;
    connect(view.page(), &QWebEnginePage::loadingChanged, &counting,
            [&noticesShown](const QWebEngineLoadingInfo& info) {
                noticesShown += info.url().scheme() == QLatin1String("data") &&
                                info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
            });
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.value("/cover.asp"), asked + 1, 15000);
    if (logged.startsWith(kept))
        QTRY_VERIFY_WITH_TIMEOUT(keptCount() > keptBefore, 15000);
    if (refreshed.startsWith(QLatin1String("The cover page at ")))
        QTRY_VERIFY_WITH_TIMEOUT(noticesShown > 0, 30000);
    // A renderer still busy with the old page's flood may answer each look only after seconds.
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), filled(refreshed), 30000);
    QCOMPARE(other.total(), 0);
    QVERIFY2(watch.seen.isEmpty(), qPrintable(watch.seen.join(u',')));
}

void TestCoverPage::hiddenPageIsFrozen()
{
    PageServer server;
    server.pages.insert("/cover.asp", R"HTML(<p>cover</p><script>
        let ticks = 0; setInterval(() => document.title = "ticks " + ++ticks, 20);
        </script>)HTML");
    WindowOnFakeLink panel(
        PanelConfig{QStringLiteral("localhost"), 12112, server.url(QStringLiteral("/cover.asp"))});
    FakeLink& link = panel.link;
    MainWindow& window = panel.window;
    auto& view = *window.controls().WebBrowser1;
    auto& tabs = *window.controls().SSTab1;
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto ticks = [&] { return titleOf(view).section(u' ', 1).toInt(); };

    // Loaded behind the "Events" page, it is frozen once loaded: its timer does not run.
    QTRY_COMPARE_WITH_TIMEOUT(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen,
                              15000);
    // A title already on its way when the page froze may still arrive; a running timer would
    // have ticked some twenty times more.
    const int whileHidden = ticks();
    QTest::qWait(400);
    QVERIFY2(ticks() - whileHidden <= 1, qPrintable(QString::number(ticks() - whileHidden)));

    tabs.setCurrentIndex(0);
    QTRY_COMPARE(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    QTRY_VERIFY(ticks() > whileHidden + 3);

    tabs.setCurrentIndex(layout::kEventsPage);
    QTRY_COMPARE(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    const int hiddenAgain = ticks();
    QTest::qWait(400);
    QVERIFY2(ticks() - hiddenAgain <= 1, qPrintable(QString::number(ticks() - hiddenAgain)));

    // A refresh while hidden still loads the page, which is frozen again after.
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.value("/cover.asp"), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(view.page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen,
                              15000);
}

void TestCoverPage::userCopyFromTheCover()
{
    // What the user copies from the cover page with the keys is theirs, page or not.
    PageServer server;
    server.pages.insert("/cover.asp", "<p>Cover of Blue Hours</p>");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    WindowOnFakeLink panel(
        PanelConfig{QStringLiteral("localhost"), 12112, server.url(QStringLiteral("/cover.asp"))});
    MainWindow& window = panel.window;
    auto& view = *window.controls().WebBrowser1;
    window.load();
    window.controls().SSTab1->setCurrentIndex(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), QStringLiteral("Cover of Blue Hours"), 15000);
    QTRY_VERIFY(view.focusProxy());
    QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, view.rect().center());
    QTest::keyClick(view.focusProxy(), Qt::Key_A, Qt::ControlModifier);
    QTRY_VERIFY(view.page()->hasSelection());
    QTest::keyClick(view.focusProxy(), Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Cover of Blue Hours"));
    QTest::qWait(300);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Cover of Blue Hours"));
}

void TestCoverPage::serverThatComesLaterShowsItsPage()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/cover.asp").arg(port));
    WindowOnFakeLink panel(PanelConfig{QStringLiteral("localhost"), 12112, address});
    FakeLink& link = panel.link;
    MainWindow& window = panel.window;
    auto& view = *window.controls().WebBrowser1;
    QVERIFY(startWindow(window));

    const QString unanswered =
        QStringLiteral("No cover page answered at %1.").arg(address.toString());
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), unanswered, 15000);

    // A refresh while nothing answers asks the address again, not our page, and shows ours again.
    QList<QWebEngineLoadingInfo> loads;
    connect(view.page(), &QWebEnginePage::loadingChanged, this,
            [&loads](const QWebEngineLoadingInfo& info) { loads.append(info); });
    const auto failedAtAddress = [&] {
        return std::any_of(loads.begin(), loads.end(), [&](const QWebEngineLoadingInfo& info) {
            return info.url() == address &&
                   info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
        });
    };
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(failedAtAddress(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), unanswered, 15000);

    CoverServer server("<html><body><p>Cover of Blue Hours</p></body></html>");
    QVERIFY(server.listen(port));
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), QStringLiteral("Cover of Blue Hours"), 15000);
    QCOMPARE(view.url(), address);
    QCOMPARE(server.requests, 1);

    // The server's page shown, a refresh reloads it.
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(server.requests, 2, 15000);
}

void TestCoverPage::serverRedirectAfterACoverWasShown()
{
    // The view still holds the last load's cover when the server's redirect is refused: that
    // document is not this load's, so the notice takes its place.
    PageServer server;
    PageServer other;
    server.pages.insert("/cover.asp", "<p>Cover of Blue Hours</p>");
    const QUrl address = server.url(QStringLiteral("/cover.asp"));
    WindowOnFakeLink panel(PanelConfig{QStringLiteral("localhost"), 12112, address});
    FakeLink& link = panel.link;
    MainWindow& window = panel.window;
    auto& view = *window.controls().WebBrowser1;
    window.load();
    window.controls().SSTab1->setCurrentIndex(0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), QStringLiteral("Cover of Blue Hours"), 15000);

    server.redirects.insert("/cover.asp", other.base().toUtf8() + "/hijack");
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(
        shownText(view),
        QStringLiteral("The cover page at %1 sent the panel to another site, %2/hijack, which it "
                       "does not follow.")
            .arg(address.toString(), other.base()),
        15000);
    QCOMPARE(server.requests.value("/cover.asp"), 2);

    server.redirects.clear();
    link.push(QStringLiteral("cdjr"), kPlaying);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view), QStringLiteral("Cover of Blue Hours"), 15000);
    QCOMPARE(other.total(), 0);
}

DISC_WIDGET_TEST_MAIN(TestCoverPage)
#include "test_cover_page.moc"
