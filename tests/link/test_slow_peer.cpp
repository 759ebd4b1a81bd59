// SPDX-License-Identifier: MIT
// A server that handles its commands one after another, slowly: a load keeps few requests in
// its queue, so that a click waits behind few, and a request never fails while it keeps
// answering.
#include "link_fixtures.h"
#include "tcp_link_probe.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// A peer that takes `service` for each command in turn, `slowService` from the command
// `slowFrom` on, and answers it when it is done. For each click it notes how long the click
// waits before the peer takes it, the time the commands queued before it still need, once
// `settledFrom` commands have come.
struct SerialPeer {
    std::chrono::milliseconds service{0};
    std::chrono::milliseconds slowService{0};
    int slowFrom = 0;
    int settledFrom = 0;

    std::atomic<int> commands{0};
    std::atomic<int> clicks{0};
    std::atomic<qint64> longestClickWaitUs{0};
    std::chrono::steady_clock::time_point free; // the peer's thread only
};

ScriptedPeer::Script serialScript(std::shared_ptr<SerialPeer> serial)
{
    return [serial](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
        const auto now = std::chrono::steady_clock::now();
        if (command.command == QLatin1String("click") && serial->commands >= serial->settledFrom) {
            ++serial->clicks;
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(
                std::max(serial->free, now) - now);
            serial->longestClickWaitUs =
                std::max(serial->longestClickWaitUs.load(), qint64(wait.count()));
        }
        const int index = serial->commands++;
        const auto takes = index >= serial->slowFrom ? serial->slowService : serial->service;
        serial->free = std::max(serial->free, now) + takes;
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(serial->free - now);
        connection.later(due, [serial, command](PeerConnection& later) {
            later.reply(command.id, command.command);
        });
    };
}

} // namespace

class TestSlowPeer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runPacedToASerialPeer_data();
    void runPacedToASerialPeer();
    void slowPeerThatKeepsAnsweringFailsNothing();
    void stoppedPeerFailsTheOldestAlone();
    void stoppedRunOnASlowPeerLeavesNothing();
};

void TestSlowPeer::runPacedToASerialPeer_data()
{
    QTest::addColumn<int>("serviceMs");
    QTest::addColumn<int>("slowServiceMs"); // from the middle of the run on
    QTest::addColumn<int>("count");

    QTest::newRow("2 ms a command") << 2 << 2 << 500;
    QTest::newRow("10 ms a command") << 10 << 10 << 100;
    QTest::newRow("slows down from 1 ms to 10 ms") << 1 << 10 << 200;
    QTest::newRow("speeds up from 10 ms to 1 ms") << 10 << 1 << 400;
}

void TestSlowPeer::runPacedToASerialPeer()
{
    QFETCH(int, serviceMs);
    QFETCH(int, slowServiceMs);
    QFETCH(int, count);
    // Far shorter than the whole load: only a server that stops answering may fail a request.
    Connected fixture(quickTimeouts(300ms));
    auto serial = std::make_shared<SerialPeer>();
    serial->service = std::chrono::milliseconds(serviceMs);
    serial->slowService = std::chrono::milliseconds(slowServiceMs);
    serial->slowFrom = count / 2;
    // A server that changes its speed is followed within a few round trips; until then its
    // queue is what the old speed allowed. A window busy elsewhere learns of the new pace only
    // as it takes the replies, which on a loaded machine may be a few more round trips.
    if (slowServiceMs != serviceMs)
        serial->settledFrom = serial->slowFrom + count / 4;
    fixture.peer.setScript(serialScript(serial));
    QVERIFY(fixture.connect());

    RequestRun run(
        fixture.link, count, [](qsizetype index) { return QStringLiteral("cmd%1").arg(index); },
        [](qsizetype, const QString&) {});
    // A user's clicks during the load, once its first round trips have told the peer's pace.
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, &fixture.link,
                     [&fixture] { fixture.link.post(QStringLiteral("click")); });
    QTimer::singleShot(300ms, &clicks, [&clicks] { clicks.start(25ms); });
    const RunResult result = runAndWait(run);
    clicks.stop();
    QCOMPARE(int(result.end), int(RequestRun::End::Complete));
    QCOMPARE(result.answered, count);

    // The server's own pace is the last click's reply: once it is back, every click has met it.
    QCOMPARE(sendAndWait(fixture.link, QStringLiteral("marker")), QStringLiteral("marker"));
    QVERIFY(serial->clicks > 0);
    // What a user would notice: a click waits for the commands ahead of it, up to 50 ms, the one
    // being handled and one round trip, which on loopback is a command's time. A load with all
    // its requests queued would keep it waiting seconds.
    const qint64 bound = 50'000 + 3'000 * std::max(serviceMs, slowServiceMs);
    const qint64 longest = serial->longestClickWaitUs;
    qInfo("%d clicks, the longest waited %.1f ms", serial->clicks.load(), longest / 1000.0);
    QVERIFY2(longest <= bound,
             qPrintable(QStringLiteral("a click waited %1 ms").arg(longest / 1000.0)));
}

void TestSlowPeer::slowPeerThatKeepsAnsweringFailsNothing()
{
    // Sent at once, outside any run's pace: the last is answered long after its own deadline
    // would have passed if it had counted from its sending.
    constexpr int kCount = 30;
    Connected fixture(quickTimeouts(200ms));
    auto serial = std::make_shared<SerialPeer>();
    serial->service = serial->slowService = 20ms;
    fixture.peer.setScript(serialScript(serial));
    QVERIFY(fixture.connect());
    QObject context;
    QStringList outcomes;
    for (int index = 0; index < kCount; ++index) {
        fixture.link.request(QStringLiteral("cmd%1").arg(index), &context,
                             [&outcomes](const RequestOutcome& outcome) {
                                 outcomes.append(
                                     outcome.reply.value_or(requestFailureText(outcome.failure)));
                             });
    }
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), kCount, kGenerousMs);
    for (int index = 0; index < kCount; ++index)
        QCOMPARE(outcomes.at(index), QStringLiteral("cmd%1").arg(index));
    QVERIFY(!fixture.link.status().notAnswering);
}

void TestSlowPeer::stoppedPeerFailsTheOldestAlone()
{
    Connected fixture(quickTimeouts(300ms));
    QVERIFY(fixture.connect());
    fixture.peer.pause();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no reply to request 1 in time"));
    QObject context;
    std::optional<RequestOutcome> first;
    std::optional<RequestOutcome> second;
    fixture.link.request("first", &context, [&first](const RequestOutcome& came) { first = came; });
    fixture.link.request("second", &context,
                         [&second](const RequestOutcome& came) { second = came; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), kGenerousMs);
    QCOMPARE(first->failure, RequestFailure::Overdue);
    // The second has waited for no reply at all until now: it is not failed with the first.
    QVERIFY(!second);
    fixture.peer.resume();
    QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), kGenerousMs);
    QCOMPARE(second->reply, QStringLiteral("second"));
    QCOMPARE(fixture.peer.connections(), 1);
}

void TestSlowPeer::stoppedRunOnASlowPeerLeavesNothing()
{
    Connected fixture(quickTimeouts(10s));
    auto serial = std::make_shared<SerialPeer>();
    serial->service = serial->slowService = 5ms;
    fixture.peer.setScript(serialScript(serial));
    QVERIFY(fixture.connect());
    int repliesAfterStop = 0;
    bool stopped = false;
    qsizetype sentAtStop = 0;
    // The run asks for a text before it knows whether it may send it yet: at most one asked
    // for is still unsent.
    qsizetype asked = 0;
    RequestRun* running = nullptr;
    RequestRun run(
        fixture.link, 1000,
        [&asked](qsizetype index) {
            asked = std::max(asked, index + 1);
            return QStringLiteral("cmd%1").arg(index);
        },
        [&](qsizetype index, const QString&) {
            if (stopped) {
                ++repliesAfterStop;
                return;
            }
            if (index == 20) {
                stopped = true;
                sentAtStop = asked;
                running->stop();
            }
        });
    running = &run;
    const RunResult result = runAndWait(run);
    QCOMPARE(int(result.end), int(RequestRun::End::Stopped));
    // Its replies still in flight come, and change nothing; nothing more was sent.
    QCOMPARE(sendAndWait(fixture.link, QStringLiteral("marker")), QStringLiteral("marker"));
    QCOMPARE(repliesAfterStop, 0);
    const QStringList commands = fixture.peer.commands();
    QCOMPARE(commands.last(), QStringLiteral("marker"));
    QVERIFY(commands.size() - 1 <= sentAtStop);
    QCOMPARE(fixture.link.requestRoom(), TcpLinkProbe::pace(fixture.link));
}

QTEST_GUILESS_MAIN(TestSlowPeer)
#include "test_slow_peer.moc"
