// SPDX-License-Identifier: MIT
// The calls that send: pipelined runs, commands that do not wait, and requests that fail.
#include "test_link.h"

#include "link_fixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// How the peer answers a pipelined run of the commands "cmd0", "cmd1", ...
enum class Play { InOrder, Swapped, SilentAt, CutAfter, EventsBetween, StopAt, StopAtThenSilent };

// Drops the three letters of "cmd" and reads the rest as a number, so "cmd150" gives 150. toInt()
// gives 0 for text that is not a number, so the prefix must be checked first, as scriptFor() does.
int indexOf(const wire::Command& command)
{
    return command.command.mid(3).toInt();
}

// Builds the peer's handler for one play. Leaving the switch by break echoes the command as its
// reply; a return inside it holds that reply back. SilentAt, CutAfter and StopAtThenSilent change
// course at index k, and the other plays ignore it here.
ScriptedPeer::Script scriptFor(Play play, int k)
{
    // Shared, so that copies of the handler see one held command. An optional captured by value
    // would be const inside this lambda and could not be set.
    auto held = std::make_shared<std::optional<wire::Command>>(); // the peer's thread only
    return
        [play, k, held](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            // Commands outside the run, such as the closing "after", are echoed whatever the play.
            // Without this, "after" would count as index 0, and in the Swapped play it would be
            // held for a partner that never comes.
            if (!command.command.startsWith(QLatin1String("cmd"))) {
                connection.reply(command.id, command.command);
                return;
            }
            const int index = indexOf(command);
            switch (play) {
            // The peer has nothing special to do for StopAt: there the caller's reply handler ends
            // the run.
            case Play::InOrder:
            case Play::StopAt:
                break;
            case Play::Swapped:
                // Each pair answered the wrong way round.
                if (!*held) {
                    *held = command;
                    return;
                }
                // The newer reply goes out first: "cmd0" is held, then "cmd1" is answered before
                // "cmd0". An odd number of commands would leave the last one unanswered.
                connection.reply(command.id, command.command);
                connection.reply((*held)->id, (*held)->command);
                // Without the reset, "cmd2" would be paired with "cmd0" again instead of starting
                // a new pair.
                held->reset();
                return;
            case Play::SilentAt:
                // Only the reply to k is left out. Later commands are still answered, yet the run
                // must not hand those replies over, because they lie behind a gap.
                if (index == k)
                    return;
                break;
            case Play::StopAtThenSilent:
                // Replies up to and including k go out, so the caller does get the one at which it
                // stops.
                if (index > k)
                    return;
                break;
            case Play::CutAfter:
                // Indexes 0 to k - 1 are already answered when the connection closes, so k = 100
                // leaves 100 replies.
                if (index == k) {
                    connection.close();
                    return;
                }
                break;
            case Play::EventsBetween:
                // A hundred events go ahead of each reply, numbered on from index * 100: "cmd2"
                // brings 200 to 299. The numbers run on without a gap over the whole run, so one
                // list can check them.
                connection.raw(events("", index * 100, 100));
                break;
            }
            connection.reply(command.id, command.command);
        };
}

// A command text whose frame, with the given id, has exactly `frameBytes` before its line feed.
QString textForFrame(qint64 id, qsizetype frameBytes)
{
    // Measures what the frame costs without any text, less its line feed. The id is part of that
    // cost, so it must be the one the link will really use. Each 'x' then adds one byte: if the
    // empty frame took 20 bytes, a target of 100 would need 80 letters.
    const qsizetype frameOfEmpty = wire::encodeCommand(id, QString()).size() - 1;
    return QString(frameBytes - frameOfEmpty, u'x');
}

} // namespace

// The column "expected" counts the replies handed to the caller, "upAfter" is the link's state as
// soon as the run returns, and "breaksLater" marks a run whose unanswered rest brings the link
// down afterwards.
void TestLink::pipelineRun_data()
{
    QTest::addColumn<int>("play");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("upAfter");
    QTest::addColumn<bool>("breaksLater");

    constexpr int n = 300; // more than the bound in flight, and even for the swapped pairs
    QTest::newRow("in order") << int(Play::InOrder) << 0 << n << true << false;
    QTest::newRow("replies out of order, taken by id")
        << int(Play::Swapped) << 0 << n << true << false;
    QTest::newRow("a reply missing at the deadline")
        << int(Play::SilentAt) << 150 << 150 << false << false;
    QTest::newRow("connection cut after k of n")
        << int(Play::CutAfter) << 100 << 100 << false << false;
    QTest::newRow("events between the replies")
        << int(Play::EventsBetween) << 0 << n << true << false;
    // The reply at which the caller stops counts as answered: k = 50 covers indexes 0 to 50, which
    // makes 51.
    QTest::newRow("the caller stops the run") << int(Play::StopAt) << 50 << 51 << true << false;
    // The replies the run no longer wants are still due.
    QTest::newRow("the caller stops the run, the rest never answered")
        << int(Play::StopAtThenSilent) << 50 << 51 << true << true;
}

void TestLink::pipelineRun()
{
    QFETCH(int, play);
    QFETCH(int, k);
    QFETCH(int, expected);
    QFETCH(bool, upAfter);
    QFETCH(bool, breaksLater);
    // Must equal n in pipelineRun_data(), since the expected counts there are built on it.
    constexpr int n = 300;

    Connected fixture(quickTimeouts(1s));
    fixture.peer.setScript(scriptFor(Play(play), k));
    QVERIFY(fixture.connect());
    // Created after the first connect, so it counts only a later return of the connection.
    QSignalSpy restored(&fixture.link, &ServerLink::connectionRestored);
    QStringList replies;
    // Marks the span of the pipelined call for the log, so that an event delivered before the call
    // returns shows in deliveredInsideCall.
    fixture.log.insideCall = true;
    const qsizetype answered = fixture.link.pipeline(
        n, [](qsizetype index) { return QStringLiteral("cmd%1").arg(index); },
        [&](qsizetype index, const QString& reply) {
            replies.append(QString::number(index) + u'=' + reply);
            // Relies on the order of the enumerators: StopAt and StopAtThenSilent come last, so
            // the comparison picks just these two. A play added behind them would stop at k as
            // well.
            return !(Play(play) >= Play::StopAt && index == k);
        });
    fixture.log.insideCall = false;

    QCOMPARE(answered, expected);
    QStringList inOrder;
    for (int i = 0; i < expected; ++i)
        inOrder.append(QStringLiteral("%1=cmd%1").arg(i));
    // Index and text are compared together, so the swapped row passes only if replies are matched
    // by id and still handed over in the order of sending.
    QCOMPARE(replies, inOrder);
    QCOMPARE(fixture.link.isConnected(), upAfter);

    if (Play(play) == Play::EventsBetween) {
        // Events wait for the event loop, which this macro turns. All 300 * 100 = 30,000 must
        // arrive.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.log.texts.size(), n * 100, kGenerousMs);
        QVERIFY(fixture.log.texts == expectedEvents("", 0, n * 100));
    }
    QVERIFY(!fixture.log.deliveredInsideCall);
    // Commands sent beyond k are still owed a reply. Once one is overdue the link breaks and
    // reconnects, which gives a single restoration.
    if (breaksLater)
        QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, kGenerousMs);
    // Whatever came late is dropped, never taken for the reply of a later command.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.link.isConnected(), kGenerousMs);
    QCOMPARE(fixture.link.request(QStringLiteral("after")), QStringLiteral("after"));
}

void TestLink::pipelineBoundAsSeenByThePeer_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("inFlightBytes");
    QTest::addColumn<int>("padding"); // characters added to each command
    QTest::addColumn<int>("most");    // commands the peer may hold unanswered

    // One bound is tested per row, with the other out of reach: eight short commands come nowhere
    // near 256 KiB, and four frames are far from a count of 128.
    QTest::newRow("by count") << 8 << 256 * 1024 << 0 << 8;
    // Frames of 1,000 to 1,100 bytes, four of them within 4,500 bytes.
    QTest::newRow("by bytes") << 128 << 4500 << 1000 << 4;
}

// Checks the bound from both sides. The peer stays silent until it holds a full window, so a link
// that sends too few never finishes, and the recorded peak shows a link that sends too many.
void TestLink::pipelineBoundAsSeenByThePeer()
{
    QFETCH(int, inFlight);
    QFETCH(int, inFlightBytes);
    QFETCH(int, padding);
    QFETCH(int, most);
    // Must be a multiple of the window, because the peer would never answer an incomplete last
    // batch. A window of 8 gives 40 commands in five batches.
    const int count = 5 * most;
    TcpLink::Limits limits;
    limits.inFlight = inFlight;
    limits.inFlightBytes = inFlightBytes;
    Connected fixture(quickTimeouts(), limits);
    // The peer answers only once it holds a whole window, and then only after a pause in which
    // a link past its bound would send more.
    struct Held {
        // Counts commands received but not yet answered, including those of a batch waiting out
        // its pause, which have already left the list below.
        std::atomic<int> outstanding{0};
        std::atomic<int> most{0};
        QList<wire::Command> commands; // the peer's thread only
    };
    auto held = std::make_shared<Held>();
    fixture.peer.setScript([held, most](ScriptedPeer&, PeerConnection& connection,
                                        const wire::Command& command) {
        held->most = std::max(held->most.load(), ++held->outstanding);
        held->commands.append(command);
        if (held->commands.size() < most)
            return;
        // The exchange moves the batch out and leaves an empty list, so commands that arrive
        // during the pause start a new batch.
        connection.later(50ms,
                         [held, batch = std::exchange(held->commands, {})](PeerConnection& later) {
                             for (const wire::Command& each : batch)
                                 later.reply(each.id, each.command);
                             held->outstanding -= int(batch.size());
                         });
    });
    QVERIFY(fixture.connect());

    const QString pad(padding, u'.');
    const auto text = [&pad](qsizetype index) { return QStringLiteral("cmd%1").arg(index) + pad; };
    const qsizetype answered =
        fixture.link.pipeline(count, text, [&text](qsizetype index, const QString& reply) {
            return reply == text(index);
        });
    QCOMPARE(answered, count);
    // Tests for equality, because a window that is never filled is as wrong as one that is
    // exceeded.
    QCOMPARE(held->most.load(), most);
}

void TestLink::postDoesNotWaitForAStoppedServer()
{
    TcpLink::Timeouts timeouts = quickTimeouts(2s);
    timeouts.reconnectFirst = 1s; // long enough to see the link down
    Connected fixture(timeouts);
    // Takes commands but never replies, so the posted ones become overdue later on.
    fixture.peer.setScript([](ScriptedPeer&, PeerConnection&, const wire::Command&) {});
    QVERIFY(fixture.connect());

    // Far more than the socket buffers hold while the server reads nothing.
    fixture.peer.pause();
    // Large, yet with its number and frame still below the limit of 1 MiB. Sixteen of them make
    // about 14 MB.
    const QString filler(900 * 1024, u'p');
    QStringList posted;
    for (int i = 0; i < 16; ++i) {
        // The leading number makes each text different, so the comparison below can tell their
        // order.
        posted.append(QString::number(i) + u':' + filler);
        QVERIFY(fixture.link.post(posted.last()));
    }
    QVERIFY(fixture.link.isConnected());

    fixture.peer.resume();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.peer.commands().size(), posted.size(), kGenerousMs);
    QVERIFY2(fixture.peer.commands() == posted, "the commands arrived out of order");

    // None of them is answered: the first overdue reply breaks the link.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.link.isConnected(), kGenerousMs);
    QCOMPARE(fixture.link.status().reason, QStringLiteral("the server stopped answering"));
    // Must be announced before the call that logs it; QtTest fails the test if the message never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, "command not sent, not connected: while down");
    QVERIFY(!fixture.link.post(QStringLiteral("while down")));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.link.isConnected(), kGenerousMs);
    // The count has not moved after the reconnect: the unanswered commands were not sent again,
    // and the one refused while down was not kept for later.
    QCOMPARE(fixture.peer.commands().size(), posted.size());
}

void TestLink::requestTellsFailureFromEmptyReply_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("answered");

    QTest::newRow("an empty reply") << QStringLiteral("empty") << true << true;
    QTest::newRow("no connection") << QStringLiteral("empty") << false << false;
    QTest::newRow("no reply in time") << QStringLiteral("silence") << true << false;
    QTest::newRow("connection lost before the reply") << QStringLiteral("cut") << true << false;
}

// A failed request gives no value, while an empty reply gives a value that is an empty string. The
// text "<failed>" can only come from value_or(), so it keeps the two apart.
void TestLink::requestTellsFailureFromEmptyReply()
{
    QFETCH(QString, command);
    QFETCH(bool, connect);
    QFETCH(bool, answered);

    Connected fixture(quickTimeouts(500ms));
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            // "silence" matches neither branch and gets no reply, which leaves the request to its
            // deadline of 500 ms.
            if (command.command == QLatin1String("cut"))
                connection.close();
            else if (command.command == QLatin1String("empty"))
                connection.reply(command.id, QString());
        });
    // The row without a connection skips connect() altogether, so its link has never been up.
    QVERIFY(!connect || fixture.connect());
    const std::optional<QString> reply = fixture.link.request(command);
    QCOMPARE(reply.has_value(), answered);
    QCOMPARE(reply.value_or(QStringLiteral("<failed>")), answered ? QString() : "<failed>");
    QCOMPARE(fixture.link.isConnected(), answered);
}

void TestLink::commandOverTheFrameLimitIsNotSent_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("overLimit");

    for (const char* call : {"post", "request", "pipeline"}) {
        QTest::addRow("%s, one byte over", call) << QString::fromLatin1(call) << 1;
        QTest::addRow("%s, exactly at the limit", call) << QString::fromLatin1(call) << 0;
    }
}

void TestLink::commandOverTheFrameLimitIsNotSent()
{
    QFETCH(QString, call);
    QFETCH(int, overLimit);
    // The limit itself is allowed; one byte more is refused.
    const bool sent = overLimit <= 0;

    Connected fixture;
    QVERIFY(fixture.connect());
    // Ids count from 1 on a new link; the pipelined run sends a small command first.
    const bool pipelined = call == QLatin1String("pipeline");
    const QString big = textForFrame(pipelined ? 2 : 1, wire::kMaxFrameBytes + overLimit);
    QStringList expected;
    if (pipelined) {
        const QStringList texts{QStringLiteral("small"), big};
        const qsizetype answered = fixture.link.pipeline(
            2, [&](qsizetype index) { return texts.at(index); },
            [](qsizetype, const QString&) { return true; });
        // When the second command is too long, the run ends after "small" and reports 1, not a
        // failure of the whole run.
        QCOMPARE(answered, sent ? 2 : 1);
        expected.append(texts.first());
    } else if (call == QLatin1String("post")) {
        QCOMPARE(fixture.link.post(big), sent);
    } else {
        QCOMPARE(fixture.link.request(big).has_value(), sent);
    }
    if (sent)
        expected.append(big);
    expected.append(QStringLiteral("after"));

    QCOMPARE(fixture.link.request(QStringLiteral("after")), QStringLiteral("after"));
    QVERIFY2(fixture.peer.commands() == expected,
             qPrintable(QStringLiteral("the peer received %1 commands, %2 expected")
                            .arg(fixture.peer.commands().size())
                            .arg(expected.size())));
    // Refusing a command is no connection fault: the link stays up, and "after" has just been
    // answered on it.
    QVERIFY(fixture.link.isConnected());
}
