// SPDX-License-Identifier: MIT
// The life of the connection as the window sees it: its status, its restoration, the delay
// between attempts, and the memory that undelivered events may take.
#include "link_fixtures.h"
#include "tcp_link_probe.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// Resident memory, from the kernel's own count.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

constexpr double kMiB = 1024.0 * 1024.0;

// Everything the link delivers, in one sequence: events by their text, the restoration as
// "<restored>".
struct Deliveries {
    explicit Deliveries(TcpLink& link)
    {
        QObject::connect(&link, &ServerLink::ServerEvent, &context,
                         [this](const QString&, const QString& text) { seen.append(text); });
        QObject::connect(&link, &ServerLink::connectionRestored, &context,
                         [this] { seen.append(QStringLiteral("<restored>")); });
    }
    QObject context;
    QStringList seen;
};

} // namespace

class TestLinkLife : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusFollowsTheConnection();
    void reconnectDelayStaysAtTheCap();
    void connectionRestoredInOrderWithEvents_data();
    void connectionRestoredInOrderWithEvents();
    void undeliveredBytesBoundedWhileTheWindowIsBusy();
    void floodMemoryIsGivenBack();
};

void TestLinkLife::statusFollowsTheConnection()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    const quint16 port = peer.port();
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.reconnectFirst = 1s;
    timeouts.reconnectMax = 2s;
    TcpLink link(timeouts);
    QCOMPARE(link.status().state, LinkStatus::State::NotConnected);
    QSignalSpy changes(&link, &ServerLink::statusChanged);

    QCOMPARE(connectAndWait(link, "127.0.0.1", port), 0);
    QCOMPARE(link.status(), (LinkStatus{LinkStatus::State::Connected, {}, {}}));
    peer.stopListening();
    QTRY_VERIFY_WITH_TIMEOUT(link.status().retryIn > 0ms, kGenerousMs);
    const LinkStatus waiting = link.status();
    QCOMPARE(waiting.state, LinkStatus::State::Connecting);
    QCOMPARE(waiting.reason, QStringLiteral("the server closed the connection"));
    QCOMPARE(waiting.retryIn, 1000ms);
    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);

    // Every change was signalled, in order, and the last one is the status now.
    QTRY_COMPARE_WITH_TIMEOUT(changes.last().at(0).value<LinkStatus>(), link.status(), kGenerousMs);
    QList<LinkStatus::State> states;
    for (const QList<QVariant>& change : std::as_const(changes)) {
        const auto state = change.at(0).value<LinkStatus>().state;
        if (states.isEmpty() || states.last() != state)
            states.append(state);
    }
    using S = LinkStatus::State;
    QCOMPARE(states, (QList<S>{S::Connecting, S::Connected, S::Connecting, S::Connected}));
    QVERIFY(std::any_of(changes.begin(), changes.end(), [&](const QList<QVariant>& change) {
        return change.at(0).value<LinkStatus>() == waiting;
    }));
}

void TestLinkLife::reconnectDelayStaysAtTheCap()
{
    const quint16 closed = [] {
        ScriptedPeer gone;
        gone.listen();
        return gone.port();
    }();
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.reconnectFirst = 20ms;
    timeouts.reconnectMax = 80ms;
    TcpLink link(timeouts);
    QSignalSpy changes(&link, &ServerLink::statusChanged);
    QCOMPARE(connectAndWait(link, "127.0.0.1", closed), int(ConnectResult::Refused));

    const auto delays = [&changes] {
        QList<qint64> waits;
        for (const QList<QVariant>& change : std::as_const(changes)) {
            const LinkStatus status = change.at(0).value<LinkStatus>();
            if (status.retryIn > 0ms) {
                waits.append(status.retryIn.count());
                if (status.reason != QLatin1String("connection refused"))
                    waits.append(-1);
            }
        }
        return waits;
    };
    QTRY_VERIFY_WITH_TIMEOUT(delays().size() >= 7, kGenerousMs);
    QCOMPARE(delays().mid(0, 7), (QList<qint64>{20, 40, 80, 80, 80, 80, 80}));
}

void TestLinkLife::connectionRestoredInOrderWithEvents_data()
{
    QTest::addColumn<int>("firstConnect");
    QTest::newRow("after a lost connection") << int(ConnectResult::Connected);
    QTest::newRow("after a refused Connect") << int(ConnectResult::Refused);
    QTest::newRow("after a Connect that timed out") << int(ConnectResult::TimedOut);
}

void TestLinkLife::connectionRestoredInOrderWithEvents()
{
    QFETCH(int, firstConnect);
    const bool firstConnectFails = firstConnect != int(ConnectResult::Connected);
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    const quint16 port = peer.port();
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.connect = 300ms;
    TcpLink link(timeouts);
    Deliveries deliveries(link);

    if (firstConnect == int(ConnectResult::Refused)) {
        peer.stopListening();
        QCOMPARE(connectAndWait(link, "127.0.0.1", port), firstConnect);
    } else if (firstConnect == int(ConnectResult::TimedOut)) {
        // A server that accepts but does not greet in time, then comes up on the next try.
        peer.setGreeting({});
        QCOMPARE(connectAndWait(link, "127.0.0.1", port), firstConnect);
        peer.stopListening();
    } else {
        QCOMPARE(connectAndWait(link, "127.0.0.1", port), 0);
        QCOMPARE(sendAndWait(link, "ping"), QStringLiteral("ping"));
        // Nothing delivered from here on until the new connection is up: all of it then comes
        // in the order it happened.
        peer.send(events("old ", 1, 2));
        QVERIFY(waitWithoutEvents([&] { return TcpLinkProbe::undeliveredBytes(link) > 0; }));
        peer.stopListening();
    }
    const int earlier = peer.connections();
    // The new connection's first event comes in the same packet as its greeting.
    peer.setGreeting(wire::encodeHello() + wire::encodeEvent("cdjr", "new 1"));
    QVERIFY(peer.listen(port));
    QVERIFY(waitWithoutEvents([&] { return peer.connections() == earlier + 1; }));
    QThread::msleep(100);
    QVERIFY(deliveries.seen.isEmpty());

    QStringList expected;
    if (!firstConnectFails)
        expected = QStringList{"old 1", "old 2"};
    expected += QStringList{"<restored>", "new 1"};
    QTRY_COMPARE_WITH_TIMEOUT(deliveries.seen, expected, kGenerousMs);

    // A Connect of its own is answered by its result, not announced.
    QCOMPARE(connectAndWait(link, "127.0.0.1", port), 0);
    QTRY_COMPARE_WITH_TIMEOUT(deliveries.seen.size(), expected.size() + 1, kGenerousMs);
    QCOMPARE(deliveries.seen.last(), QStringLiteral("new 1"));
}

void TestLinkLife::undeliveredBytesBoundedWhileTheWindowIsBusy()
{
    TcpLink::Limits limits;
    limits.undeliveredBytes = 16 * 1024 * 1024;
    Connected fixture(quickTimeouts(2s), limits);
    // A server that pushes messages of 1 MiB as fast as TCP takes them, while a handler keeps
    // the window busy.
    constexpr int kPushed = 48;
    const QByteArray head = R"({"source":"cdjr","text":")";
    const QByteArray tail = "\"}\n";
    const qsizetype fill = wire::kMaxFrameBytes - head.size() - tail.size() + 1 - 8;
    fixture.peer.setScript(
        [=](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("flood")) {
                for (int i = 0; i < kPushed; ++i)
                    connection.raw(head + QByteArray::number(10'000'000 + i) +
                                   QByteArray(fill, 'x') + tail);
            }
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    const qint64 before = residentBytes();
    qsizetype heldWhileBusy = 0;
    qint64 residentWhileBusy = 0;
    fixture.log.onEvent = [&](const QString& text) {
        if (!text.startsWith(QLatin1String("10000000")))
            return;
        QVERIFY(waitWithoutEvents(
            [&] { return TcpLinkProbe::undeliveredBytes(fixture.link) >= 4 * 1024 * 1024; }));
        QThread::msleep(500); // time for the link to read on, up to the bound
        heldWhileBusy = TcpLinkProbe::undeliveredBytes(fixture.link);
        residentWhileBusy = residentBytes();
    };

    QString reply;
    QObject context;
    fixture.link.SendCommand("flood", &context, [&](const QString& text) { reply = text; });
    QTRY_COMPARE_WITH_TIMEOUT(reply, QStringLiteral("flood"), kGenerousMs);
    const qsizetype peak = TcpLinkProbe::peakUndeliveredBytes(fixture.link);
    qInfo("byte bound %.1f MiB: %.1f MiB held while the window was busy, peak %.1f MiB; "
          "resident %.1f MiB before, %.1f MiB while busy",
          limits.undeliveredBytes / kMiB, heldWhileBusy / kMiB, peak / kMiB, before / kMiB,
          residentWhileBusy / kMiB);
    QVERIFY2(peak <= limits.undeliveredBytes, qPrintable(QString::number(peak)));
    QVERIFY(heldWhileBusy >= 4 * kMiB); // it read on until close to the bound, then stopped

    // Everything is delivered, in order, on the same connection.
    QCOMPARE(fixture.log.texts.size(), kPushed);
    for (int i = 0; i < fixture.log.texts.size(); ++i) {
        const QString& text = fixture.log.texts.at(i);
        QVERIFY(text.startsWith("cdjr: " + QString::number(10'000'000 + i)));
        QCOMPARE(text.size(), 6 + 8 + fill);
    }
    QVERIFY(fixture.link.isConnected());
    QCOMPARE(fixture.peer.connections(), 1);
}

void TestLinkLife::floodMemoryIsGivenBack()
{
    // 100,000 messages of 1,000 characters, pushed while the window is busy, so that they pile
    // up to the byte bound before they are delivered.
    constexpr int kPushes = 20;
    constexpr int kPerPush = 5'000;
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts());
    QCOMPARE(connectAndWait(link, "127.0.0.1", peer.port()), 0);
    // Counted only: a log of every text would hold the flood itself.
    qsizetype delivered = 0;
    QObject::connect(&link, &ServerLink::ServerEvent, &link,
                     [&delivered](const QString&, const QString&) { ++delivered; });
    const QString filler(1000 - 8, u'f');
    QByteArray push;
    for (int i = 0; i < kPerPush; ++i)
        push += wire::encodeEvent(QStringLiteral("cdjr"), QString::number(10'000'000 + i) + filler);
    QCOMPARE(sendAndWait(link, "warm"), QStringLiteral("warm"));
    const qint64 before = residentBytes();

    for (int i = 0; i < kPushes; ++i)
        peer.send(push);
    QVERIFY(waitWithoutEvents([&] { return TcpLinkProbe::undeliveredBytes(link) > 48 * kMiB; }));
    // Still busy: time enough for the link to read past its bound, were there none.
    QThread::msleep(500);
    const qint64 peak = residentBytes();
    const qsizetype backlog = TcpLinkProbe::undeliveredBytes(link);
    QTRY_COMPARE_WITH_TIMEOUT(delivered, kPushes * kPerPush, 60'000);
    QCoreApplication::processEvents();
    const qint64 after = residentBytes();
    qInfo("flood of %d messages of 1,000 characters: backlog %.1f MiB; resident %.1f MiB "
          "before, %.1f MiB with the backlog, %.1f MiB after delivery",
          kPushes * kPerPush, backlog / kMiB, before / kMiB, peak / kMiB, after / kMiB);
    // The bound that the protocol notes promise a server, not merely the one configured.
    constexpr qsizetype kDocumentedBound = 64 * 1024 * 1024;
    QVERIFY(TcpLinkProbe::peakUndeliveredBytes(link) <= kDocumentedBound);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    qInfo("memory not checked under a sanitizer, whose allocator keeps freed memory");
#else
    QVERIFY2(after - before < 20 * kMiB, qPrintable(QString::number((after - before) / kMiB)));
#endif
}

QTEST_GUILESS_MAIN(TestLinkLife)
#include "test_link_life.moc"
