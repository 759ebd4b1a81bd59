// SPDX-License-Identifier: MIT
// The life of the connection as the window sees it: its status, its restoration, the delay
// between attempts, and the memory that undelivered events may take.
#include "test_link.h"

#include "link_fixtures.h"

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

// Waits without running the event loop, so that whatever the link queues meanwhile is
// delivered afterwards, in the order it was queued.
bool waitWithoutEvents(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline{std::chrono::milliseconds(kGenerousMs)};
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

void TestLink::statusFollowsTheConnection()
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

    QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), 0);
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

void TestLink::reconnectDelayStaysAtTheCap()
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
    QCOMPARE(link.Connect("127.0.0.1", portArgument(closed)), int(ConnectResult::Refused));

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

void TestLink::connectionRestoredInOrderWithEvents_data()
{
    QTest::addColumn<bool>("firstConnectFails");
    QTest::newRow("after a lost connection") << false;
    QTest::newRow("after a failed Connect") << true;
}

void TestLink::connectionRestoredInOrderWithEvents()
{
    QFETCH(bool, firstConnectFails);
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    const quint16 port = peer.port();
    TcpLink link(quickTimeouts());
    Deliveries deliveries(link);

    if (firstConnectFails) {
        peer.stopListening();
        QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), int(ConnectResult::Refused));
    } else {
        QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), 0);
        QCOMPARE(link.request(QStringLiteral("ping")), QStringLiteral("ping"));
        // The call's end hands the socket back to the I/O thread through the event loop; no
        // event has come yet to be delivered on the way.
        QCoreApplication::processEvents();
        peer.send(events("old ", 1, 2));
        QVERIFY(waitWithoutEvents([&] { return link.undeliveredBytes() > 0; }));
        peer.stopListening();
        QVERIFY(waitWithoutEvents([&] { return !link.isConnected(); }));
    }
    // The new connection's first event comes in the same packet as its greeting.
    peer.setGreeting(wire::encodeHello() + wire::encodeEvent("cdjr", "new 1"));
    QVERIFY(peer.listen(port));
    QVERIFY(waitWithoutEvents([&] { return link.isConnected(); }));
    // Never inside a call: what was queued waits until the call has returned.
    QCOMPARE(link.request(QStringLiteral("ping")), QStringLiteral("ping"));
    QVERIFY(deliveries.seen.isEmpty());

    QStringList expected;
    if (!firstConnectFails)
        expected = QStringList{"old 1", "old 2"};
    expected += QStringList{"<restored>", "new 1"};
    QTRY_COMPARE_WITH_TIMEOUT(deliveries.seen, expected, kGenerousMs);

    // A Connect of its own is answered by its result, not announced.
    QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(deliveries.seen.size(), expected.size() + 1, kGenerousMs);
    QCOMPARE(deliveries.seen.last(), QStringLiteral("new 1"));
}

void TestLink::undeliveredBytesBoundedDuringAWait()
{
    TcpLink::Limits limits;
    limits.undeliveredBytes = 16 * 1024 * 1024;
    TcpLink::Timeouts timeouts = quickTimeouts(2s);
    timeouts.reconnectFirst = 300ms;
    Connected fixture(timeouts, limits);
    // A server that stops answering and pushes messages of 1 MiB as fast as TCP takes them.
    constexpr int kPushed = 48;
    const QByteArray head = R"({"source":"cdjr","text":")";
    const QByteArray tail = "\"}\n";
    const qsizetype fill = wire::kMaxFrameBytes - head.size() - tail.size() + 1 - 8;
    fixture.peer.setScript(
        [=](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command != QLatin1String("wait")) {
                connection.reply(command.id, command.command);
                return;
            }
            for (int i = 0; i < kPushed; ++i)
                connection.raw(head + QByteArray::number(10'000'000 + i) + QByteArray(fill, 'x') +
                               tail);
        });
    QVERIFY(fixture.connect());
    const qint64 before = residentBytes();

    QVERIFY(!fixture.link.request(QStringLiteral("wait")));
    const qint64 during = residentBytes();
    QVERIFY(!fixture.link.isConnected());
    QCOMPARE(fixture.link.status().reason, QStringLiteral("the server stopped answering"));
    const qsizetype held = fixture.link.undeliveredBytes();
    const qsizetype peak = fixture.link.peakUndeliveredBytes();
    qInfo("byte bound %.1f MiB: %.1f MiB held after the wait, peak %.1f MiB; "
          "resident %.1f MiB before, %.1f MiB after the wait",
          limits.undeliveredBytes / kMiB, held / kMiB, peak / kMiB, before / kMiB, during / kMiB);
    QVERIFY2(peak <= limits.undeliveredBytes, qPrintable(QString::number(peak)));
    QVERIFY(held >= 4 * kMiB); // it read on until close to the bound, then stopped

    // What came whole is delivered, in order, and the link comes back.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.link.undeliveredBytes(), 0, kGenerousMs);
    QVERIFY(fixture.log.texts.size() >= 2);
    for (int i = 0; i < fixture.log.texts.size(); ++i) {
        const QString& text = fixture.log.texts.at(i);
        QVERIFY(text.startsWith("cdjr: " + QString::number(10'000'000 + i)));
        QCOMPARE(text.size(), 6 + 8 + fill);
    }
    QTRY_VERIFY_WITH_TIMEOUT(fixture.link.isConnected(), kGenerousMs);
    QCOMPARE(fixture.peer.connections(), 2);
}

void TestLink::floodMemoryIsGivenBack()
{
    // 100,000 messages of 1,000 characters, pushed while the window is busy, so that they pile
    // up to the byte bound before they are delivered.
    constexpr int kPushes = 20;
    constexpr int kPerPush = 5'000;
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts());
    QCOMPARE(link.Connect("127.0.0.1", portArgument(peer.port())), 0);
    // Counted only: a log of every text would hold the flood itself.
    qsizetype delivered = 0;
    QObject::connect(&link, &ServerLink::ServerEvent, &link,
                     [&delivered](const QString&, const QString&) { ++delivered; });
    const QString filler(1000 - 8, u'f');
    QByteArray push;
    for (int i = 0; i < kPerPush; ++i)
        push += wire::encodeEvent(QStringLiteral("cdjr"), QString::number(10'000'000 + i) + filler);
    QCOMPARE(link.request(QStringLiteral("warm")), QStringLiteral("warm"));
    // The call's end hands the socket back to the I/O thread through the event loop, which the
    // wait below does not run.
    QCoreApplication::processEvents();
    const qint64 before = residentBytes();

    for (int i = 0; i < kPushes; ++i)
        peer.send(push);
    QVERIFY(waitWithoutEvents([&] { return link.undeliveredBytes() > 48 * kMiB; }));
    const qint64 peak = residentBytes();
    const qsizetype backlog = link.undeliveredBytes();
    QTRY_COMPARE_WITH_TIMEOUT(delivered, kPushes * kPerPush, 60'000);
    QCoreApplication::processEvents();
    const qint64 after = residentBytes();
    qInfo("flood of %d messages of 1,000 characters: backlog %.1f MiB; resident %.1f MiB "
          "before, %.1f MiB with the backlog, %.1f MiB after delivery",
          kPushes * kPerPush, backlog / kMiB, before / kMiB, peak / kMiB, after / kMiB);
    QVERIFY(link.peakUndeliveredBytes() <= TcpLink::Limits{}.undeliveredBytes);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    qInfo("memory not checked under a sanitizer, whose allocator keeps freed memory");
#else
    QVERIFY2(after - before < 20 * kMiB, qPrintable(QString::number((after - before) / kMiB)));
#endif
}
