// SPDX-License-Identifier: MIT
// The cover view's rules, without a page: the guard's checks and our own notice pages.
#include "cover_guard.h"
#include "cover_page.h"
#include "widget_test_main.h"

#include <QTest>
#include <QUrl>

class TestCover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void consoleRate();
    void residentMemory_data();
    void residentMemory();
    void origins_data();
    void origins();
    void resourceSchemes_data();
    void resourceSchemes();
    void noticePages_data();
    void noticePages();
    void unansweredPage_data();
    void unansweredPage();
};

void TestCover::resourceSchemes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");
    for (const char* web : {"http://cover.example/a.png", "https://cover.example/a.png",
                            "ws://cover.example/feed", "wss://cover.example/feed",
                            "data:image/png;base64,AAAA", "blob:http://cover.example/1f2e"})
        QTest::newRow(web) << QString::fromLatin1(web) << true;
    // The machine's files and the program's own resources are no page's to read.
    for (const char* other : {"file:///etc/passwd", "qrc:/cover/cover_notice.html",
                              "ftp://cover.example/a.png", "chrome://gpu", "about:blank",
                              "javascript:alert(1)", "filesystem:http://cover.example/t/a",
                              "HTTPX://cover.example/", "/relative/path.png"})
        QTest::newRow(other) << QString::fromLatin1(other) << false;
    // The scheme as a URL gives it, in lower case.
    QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://cover.example/a.png") << true;
    QTest::newRow("FILE in capitals") << QStringLiteral("FILE:///etc/passwd") << false;
}

void TestCover::resourceSchemes()
{
    QFETCH(QString, address);
    QFETCH(bool, taken);
    QCOMPARE(cover_guard::allowedResourceScheme(QUrl(address).scheme()), taken);
}

void TestCover::consoleRate()
{
    cover_guard::RateLimit limit(3, 2);
    int passed = 0;
    for (int i = 0; i < 100; ++i)
        passed += limit.take(1000);
    QCOMPARE(passed, 3);
    QCOMPARE(limit.takeDropped(), 97);
    QCOMPARE(limit.takeDropped(), 0);
    // Two a second come back, never more than the burst.
    QVERIFY(!limit.take(1400));
    QVERIFY(limit.take(1500));
    passed = 0;
    for (int i = 0; i < 10; ++i)
        passed += limit.take(60000);
    QCOMPARE(passed, 3);
    // A clock that steps back gives nothing.
    QVERIFY(!limit.take(0));
}

void TestCover::residentMemory_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<qint64>("kib");
    QTest::newRow("status file")
        << QByteArray("Name:\tQtWebEngineProc\nVmRSS:\t  200000 kB\nRssAnon:\t  123456 kB\n"
                      "RssFile:\t   70000 kB\nRssShmem:\t    6544 kB\n")
        << qint64(130000);
    QTest::newRow("no such lines") << QByteArray("Name:\tx\nVmRSS:\t1 kB\n") << qint64(-1);
    QTest::newRow("shared memory missing") << QByteArray("RssAnon:\t12 kB\n") << qint64(-1);
    QTest::newRow("not a number") << QByteArray("RssAnon:\tlots kB\nRssShmem:\t1 kB\n")
                                  << qint64(-1);
    QTest::newRow("other unit") << QByteArray("RssAnon:\t12 MB\nRssShmem:\t1 kB\n") << qint64(-1);
}

void TestCover::residentMemory()
{
    QFETCH(QByteArray, status);
    QFETCH(qint64, kib);
    QCOMPARE(cover_guard::residentOwnKiB(status).value_or(-1), kib);
}

void TestCover::origins_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<bool>("redirect");
    // Against http://tiro.lan/cover.asp.
    QTest::newRow("another path") << "http://tiro.lan/other.asp?x=1" << true << true;
    QTest::newRow("the default port written out") << "http://TIRO.lan:80/cover.asp" << true << true;
    QTest::newRow("another port") << "http://tiro.lan:8080/cover.asp" << false << false;
    QTest::newRow("another host") << "http://evil.lan/cover.asp" << false << false;
    QTest::newRow("a look-alike host") << "http://tiro.lan.evil.lan/" << false << false;
    QTest::newRow("https on the same host") << "https://tiro.lan:8443/cover.asp" << false << true;
    QTest::newRow("https elsewhere") << "https://evil.lan/cover.asp" << false << false;
    QTest::newRow("qrc") << "qrc:/cover/cover_notice.html" << false << false;
    QTest::newRow("file") << "file:///etc/passwd" << false << false;
}

void TestCover::origins()
{
    QFETCH(QString, url);
    QFETCH(bool, sameOrigin);
    QFETCH(bool, redirect);
    const QUrl address(QStringLiteral("http://tiro.lan/cover.asp"));
    QCOMPARE(cover_guard::sameOrigin(QUrl(url), address), sameOrigin);
    QCOMPARE(cover_guard::acceptedRedirect(QUrl(url), address), redirect);
}

void TestCover::noticePages_data()
{
    using Notice = CoverPage::Notice;
    QTest::addColumn<Notice>("notice");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("shown");
    const QString at =
        QStringLiteral("<span class=\"address\">http://h/c?a=1&amp;b=%3Cb%3E</span>");
    QTest::newRow("untrusted certificate")
        << Notice::UntrustedCertificate << QString()
        << "The cover page at " + at + " presented a certificate that is not trusted.";
    QTest::newRow("too much memory")
        << Notice::TooMuchMemory << "512"
        << "The cover page at " + at + " was stopped: it used more than 512 MiB of memory.";
    QTest::newRow("sent to another site, both addresses escaped")
        << Notice::RedirectedAway << "http://evil.lan/?a=<b>"
        << "The cover page at " + at +
               " sent the panel to another site, <span class=\"address\">"
               "http://evil.lan/?a=&lt;b&gt;</span>, which it does not follow.";
    QTest::newRow("renderer ended, detail escaped")
        << Notice::RendererEnded << "<crashed>"
        << "The cover page at " + at + " stopped: its renderer &lt;crashed&gt;.";
}

void TestCover::noticePages()
{
    QFETCH(CoverPage::Notice, notice);
    QFETCH(QString, detail);
    QFETCH(QString, shown);
    const QString html =
        CoverPage::noticePageHtml(notice, QUrl(QStringLiteral("http://h/c?a=1&b=<b>")), detail);
    QVERIFY2(html.contains(shown), qPrintable(html));
    QVERIFY(!html.contains(QLatin1String("<a"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
}

void TestCover::unansweredPage_data()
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

void TestCover::unansweredPage()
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

DISC_WIDGET_TEST_MAIN(TestCover)
#include "test_cover.moc"
