// SPDX-License-Identifier: MIT
// The calls that send: runs of requests in flight, commands that do not wait, and requests that
// fail.
#include "link_fixtures.h"
#include "tcp_link_probe.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// How the peer answers a run of the commands "cmd0", "cmd1", ...
enum class Play { InOrder, Swapped, SilentAt, CutAfter, EventsBetween, StopAt, StopAtThenSilent };

int indexOf(const wire::Command& command)
{
    return command.command.mid(3).toInt();
}

ScriptedPeer::Script scriptFor(Play play, int k)
{
    auto held = std::make_shared<std::optional<wire::Command>>(); // the peer's thread only
    return
        [play, k, held](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (!command.command.startsWith(QLatin1String("cmd"))) {
                connection.reply(command.id, command.command);
                return;
            }
            const int index = indexOf(command);
            switch (play) {
            case Play::InOrder:
            case Play::StopAt:
                break;
            case Play::Swapped:
                // Each pair answered the wrong way round.
                if (!*held) {
                    *held = command;
                    return;
                }
                connection.reply(command.id, command.command);
                connection.reply((*held)->id, (*held)->command);
                held->reset();
                return;
            case Play::SilentAt:
                if (index == k)
                    return;
                break;
            case Play::StopAtThenSilent:
                if (index > k)
                    return;
                break;
            case Play::CutAfter:
                if (index == k) {
                    connection.endStream();
                    return;
                }
                if (index > k)
                    return;
                break;
            case Play::EventsBetween:
                connection.raw(events("", index * 100, 100));
                break;
            }
            connection.reply(command.id, command.command);
        };
}

// A command text whose frame, with the given id, has exactly `frameBytes` before its line feed.
QString textForFrame(qint64 id, qsizetype frameBytes)
{
    const qsizetype frameOfEmpty = wire::encodeCommand(id, QString()).size() - 1;
    return QString(frameBytes - frameOfEmpty, u'x');
}

} // namespace

class TestRequestRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestRun_data();
    void requestRun();
    void runBoundAsSeenByThePeer_data();
    void runBoundAsSeenByThePeer();
    void withheldReplyLeavesNothingBehind();
    void postDoesNotWaitForAStoppedServer();
    void requestTellsFailureFromEmptyReply_data();
    void requestTellsFailureFromEmptyReply();
    void commandOverTheFrameLimitIsNotSent_data();
    void commandOverTheFrameLimitIsNotSent();
};

void TestRequestRun::requestRun_data()
{
    QTest::addColumn<int>("play");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("failure");

    using End = RequestRun::End;
    constexpr int n = 3000; // more than the bound in flight, and even for the swapped pairs
    const int none = -1;
    QTest::newRow("in order") << int(Play::InOrder) << 0 << int(End::Complete) << n << none;
    QTest::newRow("replies out of order: the earlier one is skipped")
        << int(Play::Swapped) << 0 << int(End::CutShort) << 0 << int(RequestFailure::Skipped);
    QTest::newRow("a reply never comes: the next one skips it")
        << int(Play::SilentAt) << 150 << int(End::CutShort) << 150 << int(RequestFailure::Skipped);
    QTest::newRow("the last replies never come")
        << int(Play::StopAtThenSilent) << 2000 << int(End::CutShort) << 2001
        << int(RequestFailure::Overdue);
    QTest::newRow("connection cut after k of n") << int(Play::CutAfter) << 100 << int(End::CutShort)
                                                 << 100 << int(RequestFailure::ConnectionLost);
    QTest::newRow("events between the replies")
        << int(Play::EventsBetween) << 0 << int(End::Complete) << n << none;
    QTest::newRow("the caller stops the run")
        << int(Play::StopAt) << 50 << int(End::Stopped) << 51 << none;
}

void TestRequestRun::requestRun()
{
    QFETCH(int, play);
    QFETCH(int, k);
    QFETCH(int, end);
    QFETCH(int, expected);
    QFETCH(int, failure);
    constexpr int n = 3000;

    // Only the row of replies that never come waits for a deadline; the others' peer may be
    // slow (a sanitizer build, a busy machine) with thousands of requests in flight.
    Connected fixture(quickTimeouts(Play(play) == Play::StopAtThenSilent ? 1s : 60s));
    fixture.peer.setScript(scriptFor(Play(play), Play(play) == Play::EventsBetween ? 0 : k));
    QVERIFY(fixture.connect());
    QSignalSpy restored(&fixture.link, &ServerLink::connectionRestored);
    if (Play(play) == Play::StopAtThenSilent)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no reply to request .* in time"));
    QStringList replies;
    qsizetype eventsBeforeLastReply = 0;
    RequestRun* self = nullptr;
    RequestRun run(
        fixture.link, n, [](qsizetype index) { return QStringLiteral("cmd%1").arg(index); },
        [&](qsizetype index, const QString& reply) {
            replies.append(QString::number(index) + u'=' + reply);
            eventsBeforeLastReply = fixture.log.texts.size();
            if (Play(play) == Play::StopAt && index == k)
                self->stop(); // from inside its own handler
        });
    self = &run;
    const RunResult result = runAndWait(run);

    QCOMPARE(int(result.end), end);
    QCOMPARE(result.answered, expected);
    if (failure >= 0)
        QCOMPARE(int(result.failure), failure);
    QStringList inOrder;
    for (int i = 0; i < expected; ++i)
        inOrder.append(QStringLiteral("%1=cmd%1").arg(i));
    QCOMPARE(replies, inOrder);

    if (Play(play) == Play::EventsBetween) {
        // Each reply comes after the events sent before it.
        QCOMPARE(eventsBeforeLastReply, n * 100);
        QVERIFY(fixture.log.texts == expectedEvents("", 0, n * 100));
    }
    // Whatever came late is dropped, never taken for the reply of a later command.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.link.isConnected(), kGenerousMs);
    QCOMPARE(sendAndWait(fixture.link, "after"), QStringLiteral("after"));
    if (Play(play) != Play::CutAfter)
        QCOMPARE(restored.count(), 0); // no failed request took the connection down
}

void TestRequestRun::runBoundAsSeenByThePeer_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("inFlightBytes");
    QTest::addColumn<int>("padding"); // characters added to each command
    QTest::addColumn<int>("most");    // commands the peer may hold unanswered

    QTest::newRow("by count") << 8 << 256 * 1024 << 0 << 8;
    // Frames of 1,000 to 1,100 bytes, four of them within 4,500 bytes.
    QTest::newRow("by bytes") << 128 << 4500 << 1000 << 4;
}

namespace {

// A peer that answers what it holds 50 ms after the first of them came, a pause in which a run
// past its bound would send more; it counts the most it held. A run's pace grows while round
// trips stay flat, as these do, so that it meets its own bound within a few batches.
struct Holding {
    std::atomic<int> outstanding{0};
    std::atomic<int> most{0};
    QList<wire::Command> commands; // the peer's thread only
};

ScriptedPeer::Script holdingScript(std::shared_ptr<Holding> held)
{
    return [held](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
        held->most = std::max(held->most.load(), ++held->outstanding);
        held->commands.append(command);
        if (held->commands.size() > 1)
            return;
        connection.later(50ms, [held](PeerConnection& later) {
            const QList<wire::Command> batch = std::exchange(held->commands, {});
            for (const wire::Command& each : batch)
                later.reply(each.id, each.command);
            held->outstanding -= int(batch.size());
        });
    };
}

} // namespace

void TestRequestRun::runBoundAsSeenByThePeer()
{
    QFETCH(int, inFlight);
    QFETCH(int, inFlightBytes);
    QFETCH(int, padding);
    QFETCH(int, most);
    const int count = 5 * most;
    Connected fixture;
    auto held = std::make_shared<Holding>();
    fixture.peer.setScript(holdingScript(held));
    QVERIFY(fixture.connect());

    const QString pad(padding, u'.');
    const auto text = [&pad](qsizetype index) { return QStringLiteral("cmd%1").arg(index) + pad; };
    bool repliesMatch = true;
    RequestRun run(
        fixture.link, count, text,
        [&](qsizetype index, const QString& reply) { repliesMatch &= reply == text(index); },
        RequestRun::Limits{inFlight, inFlightBytes});
    const RunResult result = runAndWait(run);
    QCOMPARE(int(result.end), int(RequestRun::End::Complete));
    QCOMPARE(result.answered, count);
    QVERIFY(repliesMatch);
    QCOMPARE(held->most.load(), most);
}

void TestRequestRun::withheldReplyLeavesNothingBehind()
{
    // The reply to a run's first request is withheld and the next 127 come at once, 1 MiB each.
    constexpr int kLarge = 127;
    Connected fixture(quickTimeouts(60s));
    const QString large(512 * 1024 - 16, u'r'); // 1 MiB as UTF-16
    fixture.peer.setScript([&large](ScriptedPeer&, PeerConnection& connection,
                                    const wire::Command& command) {
        if (command.command == QLatin1String("big0"))
            return;
        connection.reply(
            command.id, command.command.startsWith(QLatin1String("big")) ? large : command.command);
    });
    QVERIFY(fixture.connect());
    RequestRun first(
        fixture.link, kLarge + 1,
        [](qsizetype index) { return QStringLiteral("big%1").arg(index); },
        [](qsizetype, const QString&) {});
    const RunResult cut = runAndWait(first);
    // The second reply tells that the first will never come: no wait for its deadline.
    QCOMPARE(int(cut.end), int(RequestRun::End::CutShort));
    QCOMPARE(int(cut.failure), int(RequestFailure::Skipped));
    QCOMPARE(cut.answered, 0);
    // The server answers in order: once this reply is back, every reply of the run has been
    // delivered, and the run's commands have all met the script above, not the next one.
    QCOMPARE(sendAndWait(fixture.link, QStringLiteral("marker")), QStringLiteral("marker"));
    QCOMPARE(TcpLinkProbe::undeliveredBytes(fixture.link), 0);
    QVERIFY(TcpLinkProbe::peakUndeliveredBytes(fixture.link) <= TcpLink::Limits{}.undeliveredBytes);

    // Nothing of the run that was cut short still takes room in flight.
    QCOMPARE(fixture.link.requestRoom(), TcpLinkProbe::pace(fixture.link));
    auto held = std::make_shared<Holding>();
    fixture.peer.setScript(holdingScript(held));
    RequestRun next(
        fixture.link, 256, [](qsizetype index) { return QStringLiteral("cmd%1").arg(index); },
        [](qsizetype, const QString&) {}, RequestRun::Limits{64, 256 * 1024});
    const RunResult whole = runAndWait(next);
    QCOMPARE(int(whole.end), int(RequestRun::End::Complete));
    QVERIFY(held->most.load() <= 64);
    QCOMPARE(fixture.peer.connections(), 1);
}

void TestRequestRun::postDoesNotWaitForAStoppedServer()
{
    Connected fixture(quickTimeouts(2s));
    fixture.peer.setScript([](ScriptedPeer&, PeerConnection&, const wire::Command&) {});
    QVERIFY(fixture.connect());

    // Far more than the socket buffers hold while the server reads nothing.
    fixture.peer.pause();
    const QString filler(900 * 1024, u'p');
    QStringList posted;
    for (int i = 0; i < 16; ++i) {
        posted.append(QString::number(i) + u':' + filler);
        QVERIFY(fixture.link.post(posted.last()));
    }
    QVERIFY(fixture.link.isConnected());

    fixture.peer.resume();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.peer.commands().size(), posted.size(), kGenerousMs);
    QVERIFY2(fixture.peer.commands() == posted, "the commands arrived out of order");

    // None of them is answered: the state says so, and the connection stays.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.link.status().notAnswering, kGenerousMs);
    QVERIFY(fixture.link.isConnected());
    QVERIFY(fixture.link.post(QStringLiteral("still up")));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.peer.commands().size(), posted.size() + 1, kGenerousMs);
    QCOMPARE(fixture.peer.connections(), 1);
}

void TestRequestRun::requestTellsFailureFromEmptyReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<int>("failure"); // -1: answered
    QTest::addColumn<bool>("upAfter");

    QTest::newRow("an empty reply") << QStringLiteral("empty") << true << -1 << true;
    QTest::newRow("no connection")
        << QStringLiteral("empty") << false << int(RequestFailure::NotConnected) << false;
    QTest::newRow("no reply in time")
        << QStringLiteral("silence") << true << int(RequestFailure::Overdue) << true;
    QTest::newRow("connection lost before the reply")
        << QStringLiteral("cut") << true << int(RequestFailure::ConnectionLost) << false;
}

void TestRequestRun::requestTellsFailureFromEmptyReply()
{
    QFETCH(QString, command);
    QFETCH(bool, connect);
    QFETCH(int, failure);
    QFETCH(bool, upAfter);

    TcpLink::Timeouts timeouts = quickTimeouts(500ms);
    timeouts.reconnectFirst = 10s; // the link stays down once it is
    Connected fixture(timeouts);
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("cut"))
                connection.close();
            else if (command.command == QLatin1String("empty"))
                connection.reply(command.id, QString());
        });
    QVERIFY(!connect || fixture.connect());
    if (failure >= 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    const RequestOutcome outcome = ask(fixture.link, command);
    QCOMPARE(outcome.answered(), failure < 0);
    if (failure < 0)
        QCOMPARE(*outcome.reply, QString());
    else
        QCOMPARE(int(outcome.failure), failure);
    QCOMPARE(fixture.link.isConnected(), upAfter);
}

void TestRequestRun::commandOverTheFrameLimitIsNotSent_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("overLimit");

    for (const char* call : {"post", "request", "run"}) {
        QTest::addRow("%s, one byte over", call) << QString::fromLatin1(call) << 1;
        QTest::addRow("%s, exactly at the limit", call) << QString::fromLatin1(call) << 0;
    }
}

void TestRequestRun::commandOverTheFrameLimitIsNotSent()
{
    QFETCH(QString, call);
    QFETCH(int, overLimit);
    const bool sent = overLimit <= 0;

    Connected fixture;
    QVERIFY(fixture.connect());
    // Ids count from 1 on a new link; the run sends a small command first.
    const bool run = call == QLatin1String("run");
    const QString big = textForFrame(run ? 2 : 1, wire::kMaxFrameBytes + overLimit);
    if (!sent)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
    QStringList expected;
    if (run) {
        const QStringList texts{QStringLiteral("small"), big};
        RequestRun requests(
            fixture.link, 2, [&](qsizetype index) { return texts.at(index); },
            [](qsizetype, const QString&) {});
        const RunResult result = runAndWait(requests);
        QCOMPARE(result.answered, sent ? 2 : 1);
        if (!sent)
            QCOMPARE(int(result.failure), int(RequestFailure::TooLong));
        expected.append(texts.first());
    } else if (call == QLatin1String("post")) {
        QCOMPARE(fixture.link.post(big), sent);
    } else {
        const RequestOutcome outcome = ask(fixture.link, big);
        QCOMPARE(outcome.answered(), sent);
        if (!sent)
            QCOMPARE(int(outcome.failure), int(RequestFailure::TooLong));
    }
    if (sent)
        expected.append(big);
    expected.append(QStringLiteral("after"));

    QCOMPARE(sendAndWait(fixture.link, "after"), QStringLiteral("after"));
    QVERIFY2(fixture.peer.commands() == expected,
             qPrintable(QStringLiteral("the peer received %1 commands, %2 expected")
                            .arg(fixture.peer.commands().size())
                            .arg(expected.size())));
    QVERIFY(fixture.link.isConnected());
}

QTEST_GUILESS_MAIN(TestRequestRun)
#include "test_request_run.moc"
