// SPDX-License-Identifier: MIT
// The real disc_panel on a virtual display, where the test resizes its window as a user would,
// and on a private session bus: what it says on standard error at an ordinary start, and how a
// signal ends it, as a log-out or `systemd --user` does.
#include "bus_tools.h"
#include "panel_process.h"
#include "private_bus_main.h"
#include "sim_process.h"
#include "web_engine_setup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace {

// The test's own client of the display that the panel shows on.
class XClient {
public:
    XClient() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

    // The shown top-level window of the process `pid` (by _NET_WM_PID), if it has one yet.
    std::optional<xcb_window_t> windowOf(qint64 pid)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr), &free);
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (viewable(children[i]) && cardinal(children[i], pidAtom) == pid)
                return children[i];
        }
        return std::nullopt;
    }

    // With no window manager on the display, the server resizes at once and tells the panel.
    QSize resize(xcb_window_t window, QSize size)
    {
        const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr),
            &free);
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

private:
    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 1, uint16_t(strlen(name)), name),
                                  nullptr),
            &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    bool viewable(xcb_window_t window)
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    qint64 cardinal(xcb_window_t window, xcb_atom_t property)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return -1;
        return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    }

    xcb_connection_t* m_connection;
};

// A TLS server on 127.0.0.1 whose certificate is its own, which the engine refuses.
class SelfSignedServer : public QObject {
public:
    bool listen()
    {
        QFile cert(QStringLiteral(DISC_COVER_TLS_DIR "/self_signed_cert.pem"));
        QFile key(QStringLiteral(DISC_COVER_TLS_DIR "/self_signed_key.pem"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(cert.readAll()));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket* s) {
            connect(s, &QAbstractSocket::disconnected, this, [this] { ++refused; });
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    // Connections that the client ended, having refused the certificate.
    int refused = 0;

private:
    QSslServer m_server;
};

} // namespace

class TestPanelProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void ordinaryStartSaysNothing();
    void signalEndsThePanelInGoodOrder_data();
    void signalEndsThePanelInGoodOrder();

private:
    SimProcess m_sim;
};

void TestPanelProgram::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private session bus");
    QVERIFY2(XClient().connected(), "no X display: run under xvfb-run");
    QVERIFY2(m_sim.start(), qPrintable(m_sim.error()));
}

void TestPanelProgram::ordinaryStartSaysNothing()
{
    // A cover page whose certificate the engine refuses: Chromium has lines of its own for it.
    SelfSignedServer cover;
    QVERIFY(cover.listen());
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    const QString coverUrl = QStringLiteral("https://127.0.0.1:%1/cover.asp").arg(cover.port());
    PanelProcess panel(home, m_sim.port(), {QStringLiteral("--cover-url"), coverUrl}, {},
                       environment);
    QTRY_VERIFY2_WITH_TIMEOUT(nameOnBus(kMprisServiceName), qPrintable(panel.errorOutput()), 30000);
    XClient x;
    QTRY_VERIFY_WITH_TIMEOUT(x.windowOf(panel.pid()).has_value(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(cover.refused > 0, 30000);
    QCOMPARE(::kill(pid_t(panel.pid()), SIGTERM), 0);
    QVERIFY(panel.finishes());
    QVERIFY(panel.exitedWithSuccess());
    // All that a user must know: as root, that the cover page runs without its sandbox.
    const QString expected = ::geteuid() == 0 ? QString::fromUtf8(kNoSandboxText) : QString();
    QCOMPARE(panel.errorOutput(), expected);
}

void TestPanelProgram::signalEndsThePanelInGoodOrder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM, as a log-out or systemd --user") << int(SIGTERM);
    QTest::newRow("SIGINT, as Ctrl+C in a terminal") << int(SIGINT);
    QTest::newRow("SIGHUP, as a closed terminal") << int(SIGHUP);
}

void TestPanelProgram::signalEndsThePanelInGoodOrder()
{
    QFETCH(int, signal);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString gone = QStringLiteral("gone");
    const qsizetype goneBefore = m_sim.output().count(gone);
    PanelProcess panel(home, m_sim.port(), {}, {}, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(nameOnBus(kMprisServiceName), qPrintable(panel.errorOutput()), 30000);
    XClient x;
    std::optional<xcb_window_t> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = x.windowOf(panel.pid())).has_value(), 30000);

    const QSize grown(1000, 700);
    QCOMPARE(x.resize(*window, grown), grown);
    // A round trip through the panel's own event loop: it has taken the display's word of the
    // new size, which came before.
    QCOMPARE(callPanel(kMprisRootInterface, QStringLiteral("Raise")).type(),
             QDBusMessage::ReplyMessage);

    QElapsedTimer ending;
    ending.start();
    QCOMPARE(::kill(pid_t(panel.pid()), signal), 0);
    QVERIFY2(panel.finishes(), qPrintable(panel.errorOutput()));
    // A desktop gives a program a few seconds; the figure is for the log, not a test of speed.
    qInfo("ended %lld ms after the signal", ending.elapsed());
    QVERIFY2(panel.exitedWithSuccess(), qPrintable(panel.errorOutput()));
    QVERIFY(!nameOnBus(kMprisServiceName));
    QTRY_COMPARE(m_sim.output().count(gone), goneBefore + 1);

    QSettings settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/disc_panel/disc_panel.conf")),
                       QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("window/width")).toInt(), grown.width());
    QCOMPARE(settings.value(QStringLiteral("window/height")).toInt(), grown.height());
}

DISC_PRIVATE_BUS_TEST_MAIN(TestPanelProgram)
#include "test_panel_program.moc"
