// SPDX-License-Identifier: MIT
// The backlog of what arrived and is not yet delivered: its bound counts the memory the texts
// take, a flood through a small bound still comes whole while the reading pauses and resumes,
// and a large backlog is delivered in slices that leave the event loop its turns.
#include "link_fixtures.h"
#include "tcp_link_probe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// Events numbered from 0, each text its number, a space and `filler` characters.
QByteArray numberedEvents(int count, qsizetype filler)
{
    const QString fill(filler, u'f');
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += wire::encodeEvent(QStringLiteral("cdjr"), QString::number(i) + u' ' + fill);
    return bytes;
}

// What a link delivered of numberedEvents: how many, and whether each came in its turn.
struct Numbered {
    explicit Numbered(TcpLink& link)
    {
        QObject::connect(&link, &ServerLink::ServerEvent, &context,
                         [this](const QString&, const QString& text) {
                             if (text.section(u' ', 0, 0).toInt() != count)
                                 inOrder = false;
                             ++count;
                             if (onEvent)
                                 onEvent(count);
                         });
    }
    QObject context;
    int count = 0;
    bool inOrder = true;
    std::function<void(int count)> onEvent;
};

} // namespace

class TestBacklog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundCountsTwoBytesACharacter_data();
    void boundCountsTwoBytesACharacter();
    void floodThroughASmallBoundComesWhole_data();
    void floodThroughASmallBoundComesWhole();
    void drainOfALargeBacklogLeavesTheEventLoopItsTurns();
};

void TestBacklog::boundCountsTwoBytesACharacter_data()
{
    QTest::addColumn<bool>("reply");
    QTest::addColumn<QString>("source");
    QTest::addColumn<qsizetype>("characters"); // ASCII: one byte on the wire, two in memory

    QTest::newRow("an event of 1,000 characters") << false << "cdjr" << qsizetype(1000);
    QTest::newRow("an event of half a million characters") << false << "cdjr" << qsizetype(500'000);
    QTest::newRow("an event whose source is long")
        << false << QString(100'000, u's') << qsizetype(10);
    QTest::newRow("a reply of half a million characters") << true << "" << qsizetype(500'000);
}

void TestBacklog::boundCountsTwoBytesACharacter()
{
    QFETCH(bool, reply);
    QFETCH(QString, source);
    QFETCH(qsizetype, characters);

    const QString text(characters, u'x');
    Connected fixture;
    fixture.peer.setScript(
        [text](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            connection.reply(command.id, text);
        });
    QVERIFY(fixture.connect());
    QCOMPARE(TcpLinkProbe::undeliveredBytes(fixture.link), qsizetype(0));

    // The window is busy from here on: what arrives waits, counted.
    QObject context;
    if (reply)
        fixture.link.request("text", &context, [](const RequestOutcome&) {});
    else
        fixture.peer.send(wire::encodeEvent(source, text));
    QVERIFY(waitWithoutEvents([&] { return TcpLinkProbe::undeliveredBytes(fixture.link) > 0; }));
    const qsizetype held = TcpLinkProbe::undeliveredBytes(fixture.link);
    const qsizetype inMemory = (source.size() + text.size()) * qsizetype(sizeof(QChar));
    QVERIFY2(
        held >= inMemory,
        qPrintable(QStringLiteral("%1 bytes counted for %2 in memory").arg(held).arg(inMemory)));
    QTRY_COMPARE_WITH_TIMEOUT(TcpLinkProbe::undeliveredBytes(fixture.link), qsizetype(0),
                              kGenerousMs);
}

void TestBacklog::floodThroughASmallBoundComesWhole_data()
{
    // The reading stops with room left for what one read may complete (about 3.2 MiB), and
    // is resumed once the backlog is down to half of where it stopped.
    QTest::addColumn<qsizetype>("bound");
    QTest::newRow("2 MiB: less than one read's room") << 2 * kMiB;
    QTest::newRow("4 MiB: stopped at 0.8 MiB") << 4 * kMiB;
    QTest::newRow("5 MiB: half the bound is above where it stopped") << 5 * kMiB;
    QTest::newRow("8 MiB") << 8 * kMiB;
}

void TestBacklog::floodThroughASmallBoundComesWhole()
{
    QFETCH(qsizetype, bound);

    // Twelve times the smaller bound in memory, pushed at once, to a window that takes a
    // millisecond for every tenth event.
    constexpr int kEvents = 3000;
    constexpr qsizetype kFiller = 8000;
    TcpLink::Limits limits;
    limits.undeliveredBytes = bound;
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts(), limits);
    QCOMPARE(connectAndWait(link, "127.0.0.1", peer.port()), 0);
    Numbered delivered(link);
    delivered.onEvent = [](int count) {
        if (count % 10 == 0)
            QThread::msleep(1);
    };

    QElapsedTimer took;
    took.start();
    peer.send(numberedEvents(kEvents, kFiller));
    // Not QTRY, which after a failure waits twice as long again to say how late the value came:
    // a stalled reading never brings it.
    const bool whole = QTest::qWaitFor([&] { return delivered.count == kEvents; }, 30'000);
    QVERIFY2(whole, qPrintable(QStringLiteral("%1 events came").arg(delivered.count)));
    const qsizetype peak = TcpLinkProbe::peakUndeliveredBytes(link);
    qInfo("%d events of %lld characters through a bound of %lld MiB in %lld ms; peak %.1f MiB",
          kEvents, static_cast<long long>(kFiller), static_cast<long long>(bound / kMiB),
          static_cast<long long>(took.elapsed()), double(peak) / kMiB);
    QVERIFY(delivered.inOrder);
    // The flood is many times the bound, and the window slower than the reading: it stayed
    // within the bound only by pausing, and came whole only by resuming each time.
    QVERIFY2(peak <= bound, qPrintable(QString::number(peak)));
    QVERIFY(link.isConnected());
    QCOMPARE(sendAndWait(link, "after"), QStringLiteral("after"));
    QCOMPARE(peer.connections(), 1);
}

void TestBacklog::drainOfALargeBacklogLeavesTheEventLoopItsTurns()
{
    // About 40 MiB of events wait while the window is busy; then a millisecond timer runs while
    // they are delivered, by a handler that takes a millisecond for every 250th, so that the
    // drain takes at least 400 ms whatever the machine's speed.
    constexpr int kEvents = 100'000;
    constexpr qsizetype kFiller = 200;
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts());
    QCOMPARE(connectAndWait(link, "127.0.0.1", peer.port()), 0);
    // The window's own event loop, as it runs once it is no longer busy.
    QEventLoop window;
    QTimer::singleShot(30s, &window, &QEventLoop::quit);
    Numbered delivered(link);
    delivered.onEvent = [&window](int count) {
        if (count % 250 == 0)
            QThread::msleep(1);
        if (count == kEvents)
            window.quit();
    };

    peer.send(numberedEvents(kEvents, kFiller));
    QVERIFY(waitWithoutEvents([&] { return TcpLinkProbe::undeliveredBytes(link) >= 16 * kMiB; }));
    QThread::msleep(200); // time for the rest to arrive
    QCOMPARE(delivered.count, 0);

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1ms);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    QElapsedTimer drain;
    drain.start();
    sinceTick.start();
    timer.start();
    window.exec();
    timer.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    QCOMPARE(delivered.count, kEvents);
    qInfo("%d events drained in %lld ms; the timer ran %d times, its longest gap %lld ms", kEvents,
          static_cast<long long>(drain.elapsed()), ticks, static_cast<long long>(longestGap));
    QVERIFY(delivered.inOrder);
    // The slice is 10 ms; a drain in one piece would leave the timer no turn for 400 ms or
    // more. A bound on the slicing, not on the speed.
    QVERIFY2(longestGap < 200, qPrintable(QString::number(longestGap)));
}

QTEST_GUILESS_MAIN(TestBacklog)
#include "test_backlog.moc"
