// SPDX-License-Identifier: MIT
#include "cover_page.h"
#include "fake_link.h"
#include "main_window.h"
#include "widget_test_main.h"
#include "window_start.h"

#include <algorithm>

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
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    int requests = 0;

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_pending[socket] += socket->readAll();
            if (!m_pending[socket].contains("\r\n\r\n"))
                return;
            if (m_pending.take(socket).startsWith("GET /cover.asp "))
                ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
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
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString shownText(QWebEngineView& view)
{
    QString text;
    bool done = false;
    view.page()->toPlainText([&](const QString& plain) {
        text = plain;
        done = true;
    });
    // A page that never answers reads as empty, which every caller's comparison then reports.
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        return {};
    return text.trimmed();
}

const QString kPlaying =
    QStringLiteral(R"(playing["Blue Hours","Ines Marlowe Trio","Blue Hours","6:12"])");

} // namespace

class TestCoverPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unansweredPage_data();
    void unansweredPage();
    void serverThatComesLaterShowsItsPage();
};

void TestCoverPage::unansweredPage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("plain") << "http://localhost/cover.asp"
                           << "at <span class=\"address\">http://localhost/cover.asp</span>."
                           << "";
    QTest::newRow("markup in the query stays text") << "http://h/c?a=1&b=<b>x</b>\"'"
                                                    << "http://h/c?a=1&amp;b="
                                                    << "<b>x";
    QTest::newRow("password left out") << "http://me:hunter2@h:8080/c"
                                       << "http://me@h:8080/c"
                                       << "hunter2";
}

void TestCoverPage::unansweredPage()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QFETCH(QString, hidden);
    const QString html = CoverPage::unansweredPageHtml(QUrl(address));
    QVERIFY2(html.contains(shown), qPrintable(html));
    if (!hidden.isEmpty())
        QVERIFY2(!html.contains(hidden), qPrintable(html));
    QVERIFY(html.contains(QLatin1String("No cover page answered at")));
    // A quiet page: nothing to follow and nothing that runs.
    QVERIFY(!html.contains(QLatin1String("<a"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
}

void TestCoverPage::serverThatComesLaterShowsItsPage()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    const QUrl address(QStringLiteral("http://127.0.0.1:%1/cover.asp").arg(port));
    FakeLink link;
    MainWindow window(link, PanelConfig{QStringLiteral("localhost"), 12112, address},
                      [](QWidget*, const QString&, const QString&) {});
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

DISC_WIDGET_TEST_MAIN(TestCoverPage)
#include "test_cover_page.moc"
