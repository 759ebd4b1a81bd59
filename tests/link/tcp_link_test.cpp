// SPDX-License-Identifier: MIT
#include "test_link.h"

#include "link_fixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>

// Runs a TcpLink against a ScriptedPeer on the local machine and checks connecting, replies,
// events, reconnecting and destruction. Where a test has a method of the same name ending in
// _data, that one fills a table and QtTest runs the test once per row. A typical test sets the
// peer's script, connects, sends commands, and then compares the replies with the commands the
// peer received and the events logged. Scripts run on the peer's own thread. Events arrive only
// while the event loop turns, so checks on them use the QTRY macros, which turn it while they
// wait.
void TestLink::connectResult_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("closeOnAccept");
    // What Connect() returns: 0 greeted, 1 refused, 2 host not found, 3 no greeting in time, 4 a
    // first frame that is no valid greeting, 5 closed before the greeting.
    QTest::addColumn<int>("expected");

    const QString loopback = QStringLiteral("127.0.0.1");
    const QByteArray hello = wire::encodeHello();
    QTest::newRow("greeted") << loopback << hello << true << false << 0;
    QTest::newRow("greeted, by name") << QStringLiteral("localhost") << hello << true << false << 0;
    // Members the link does not need must not make it turn the greeting down.
    QTest::newRow("greeting with more members")
        << loopback
        << QByteArray(R"({"hello":"tiro","protocol":1,"name":"TIRO 4"})"
                      "\n")
        << true << false << 0;
    QTest::newRow("refused") << loopback << hello << false << false << 1;
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on any
    // network.
    QTest::newRow("host not found")
        << QStringLiteral("no-such-host.invalid") << hello << true << false << 2;
    QTest::newRow("never greets") << loopback << QByteArray() << true << false << 3;
    // Without its line feed the frame is never complete. The link keeps waiting and reports a
    // timeout, not a wrong peer.
    QTest::newRow("greeting without line feed")
        << loopback << hello.chopped(1) << true << false << 3;
    // A well-formed frame, but not a greeting, and the greeting has to come first.
    QTest::newRow("first frame is an event")
        << loopback << wire::encodeEvent("cdjr", "playing[x]") << true << false << 4;
    QTest::newRow("greeting of protocol 2") << loopback
                                            << QByteArray(R"({"hello":"tiro","protocol":2})"
                                                          "\n")
                                            << true << false << 4;
    // This line does end in a line feed, so it can be judged at once and gives 4 instead of a
    // timeout.
    QTest::newRow("another protocol")
        << loopback << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << true << false << 4;
    // One byte past the limit and no line feed: the size alone must settle it, without waiting for
    // the deadline.
    QTest::newRow("endless first line")
        << loopback << QByteArray(wire::kMaxFrameBytes + 1, ' ') << true << false << 4;
    QTest::newRow("closes before greeting") << loopback << hello << true << true << 5;
}

void TestLink::connectResult()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, greeting);
    QFETCH(bool, listening);
    QFETCH(bool, closeOnAccept);
    QFETCH(int, expected);

    ScriptedPeer peer;
    peer.setGreeting(greeting);
    peer.setCloseOnAccept(closeOnAccept);
    // Listens even for the refused row, because that is how the peer gets a port. Once it stops
    // listening, nobody answers there.
    QVERIFY(peer.listen());
    if (!listening)
        peer.stopListening();
    TcpLink::Timeouts timeouts = quickTimeouts();
    // Just the rows that are meant to time out set this deadline, so a slow machine does not turn
    // the other results into a 3.
    if (expected == int(ConnectResult::TimedOut))
        timeouts.connect = 500ms;
    timeouts.reconnectFirst = 60s; // no retry within the test
    TcpLink link(timeouts);
    LinkWarnings warnings;

    QCOMPARE(link.Connect(host, portArgument(peer.port())), expected);
    // A peer that is no TIRO server is a mistake a user must see; the rest are retried quietly.
    QCOMPARE(warnings.count(QStringLiteral("the peer is not a TIRO server")),
             expected == int(ConnectResult::NotTiroServer) ? 1 : 0);
    QCOMPARE(link.isConnected(), expected == 0);
    // SendCommand() returns the reply as a plain string and an empty one on failure. The peer
    // echoes commands, so "ping" proves a round trip.
    QCOMPARE(link.SendCommand("ping"), expected == 0 ? QStringLiteral("ping") : QString());
    QCOMPARE(peer.commands(), expected == 0 ? QStringList{"ping"} : QStringList{});
}

void TestLink::commandTextArrivesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("line break") << QStringLiteral("WS_TIRO_CMD disc_panel:speak[one\ntwo]");
    QTest::newRow("carriage return and tab") << QStringLiteral("speak[a\r\n\tb]");
    QTest::newRow("quotes, brackets and commas")
        << QStringLiteral("search[artist = \"AC/DC\"], title = \"Back, in\"]");
    // The text imitates the end of one frame and the start of a reply. In a raw literal the \n is
    // a backslash and a letter, not a line break.
    QTest::newRow("backslashes and JSON") << QStringLiteral(R"(speak[\"}{"id":9,"reply":"x"}\n])");
    QTest::newRow("non-ASCII") << QString::fromUtf8("speak[Motörhead – ♫ 😀]");
    // 0xD83D is the first half of a surrogate pair. Alone it has no valid UTF-8 form, so it
    // survives only if the frame carries it in another way.
    QTest::newRow("lone surrogate") << QStringLiteral("speak[") + QChar(0xD83D) + u']';
    QTest::newRow("empty") << QString();
}

// The text makes the trip twice, as a command and as the echoed reply, so encoding and decoding
// are checked in both directions.
void TestLink::commandTextArrivesUnchanged()
{
    QFETCH(QString, text);
    Connected fixture;
    QVERIFY(fixture.connect());
    QCOMPARE(fixture.link.SendCommand(text), text);
    // An empty string is also what a failed call returns, so for the empty row it is this list
    // that proves the command arrived.
    QCOMPARE(fixture.peer.commands(), QStringList{text});
}

void TestLink::replyTimeoutBreaksLinkAndLateReplyIsDiscarded()
{
    ScriptedPeer peer;
    std::atomic<qint64> stalledId{0};
    peer.setScript([&](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
        if (command.command == QLatin1String("stall")) {
            stalledId = command.id;
            return;
        }
        // A slow server catching up: the reply to the stalled command comes first.
        if (stalledId)
            connection.reply(stalledId, QStringLiteral("late"));
        connection.reply(command.id, command.command);
    });
    QVERIFY(peer.listen());
    TcpLink::Timeouts timeouts = quickTimeouts(1s);
    timeouts.reconnectFirst = 1s; // long enough to see the link down
    TcpLink link(timeouts);
    QCOMPARE(link.Connect("127.0.0.1", portArgument(peer.port())), 0);

    // Ids count from 1 on a new link, so the stalled command is request 1.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no reply to request 1 in time"));
    QCOMPARE(link.SendCommand("stall"), QString());
    QVERIFY(!link.isConnected());
    QCOMPARE(link.SendCommand("while down"), QString());

    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);
    // The first connection and one reconnect. The overdue reply cost the link its old connection.
    QCOMPARE(peer.connections(), 2);
    // The peer sends "late" under id 1 ahead of the right reply. If ids started again at 1 after a
    // reconnect, "late" would be taken for this answer.
    QCOMPARE(link.SendCommand("after"), QStringLiteral("after"));
    // "while down" is not in the list: it failed at once and was not kept for the new connection.
    QCOMPARE(peer.commands(), (QStringList{"stall", "after"}));
}

void TestLink::replyToAnotherIdIsDiscarded()
{
    Connected fixture;
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("odd replies")) {
                // "odd replies" is request 2, so this one answers request 1, which is already
                // done, and the next one answers request 3, which is not yet sent.
                connection.reply(command.id - 1, QStringLiteral("stale"));
                connection.reply(command.id + 1, QStringLiteral("early")); // the next command's id
            }
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    QCOMPARE(fixture.link.SendCommand("first"), QStringLiteral("first"));
    QCOMPARE(fixture.link.SendCommand("odd replies"), QStringLiteral("odd replies"));
    // This command gets id 3. Had the early reply been kept, it would be returned here.
    QCOMPARE(fixture.link.SendCommand("next"), QStringLiteral("next"));
    QVERIFY(fixture.link.isConnected());
}

void TestLink::eventsComeAfterTheCallInOrder()
{
    Connected fixture;
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("events")) {
                // Gives e1 to e3, and the command "more" adds e4 and e5. They go out ahead of the
                // reply, so the link reads them while the call is still waiting.
                connection.raw(events("e", 1, 3));
            } else if (command.command == QLatin1String("more")) {
                connection.raw(events("e", 4, 2));
            }
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    QString moreReply;
    // A handler that sends a command: what arrives meanwhile waits until the handler is done.
    log.onEvent = [&](const QString& text) {
        if (text == QLatin1String("e1"))
            moreReply = log.call("more");
    };

    QCOMPARE(log.call("events"), QStringLiteral("events"));
    // The three events came in before the reply, yet none may be delivered until the call is over
    // and the event loop runs.
    QVERIFY(log.texts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), 5, kGenerousMs);
    QCOMPARE(log.texts, expectedEvents("e", 1, 5));
    QCOMPARE(moreReply, QStringLiteral("more"));
    QVERIFY(!log.deliveredInsideCall);
    // e4 and e5 arrive while the handler of e1 is still running. A depth of 1 shows that they
    // waited and did not start a second handler inside the first.
    QCOMPARE(log.maxDepth, 1);
}

void TestLink::nestedEventLoopGetsNoSecondDelivery()
{
    Connected fixture;
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    // As a modal box would: a handler that runs an event loop while more events arrive.
    log.onEvent = [&](const QString& text) {
        if (text != QLatin1String("e1"))
            return;
        // Sent from within the handler, so that e2 and e3 arrive while its own loop runs. They
        // must wait until that handler returns.
        fixture.peer.send(events("e", 2, 2));
        QEventLoop loop;
        QTimer::singleShot(300ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    fixture.peer.send(events("e", 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), 3, kGenerousMs);
    QCOMPARE(log.texts, expectedEvents("e", 1, 3));
    QCOMPARE(log.maxDepth, 1);
}

void TestLink::floodIsDeliveredWholeWhileCommandsWork()
{
    constexpr int kDuringCall = 200'000; // far beyond the backlog at which reading pauses
    constexpr int kPushed = 150'000;
    // The reply to "flood" comes behind 200,000 events, so it needs a long deadline.
    Connected fixture(quickTimeouts(30s));
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("flood"))
                connection.raw(events("", 0, kDuringCall));
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    // Stays at -1 if the timer never fires, which the check below also rejects.
    qsizetype deliveredWhenTimerRan = -1;
    QString pingReply;
    log.onEvent = [&](const QString& text) {
        // A timer of zero fires on the next turn of the event loop and notes how many events were
        // out by then. A number short of the whole flood shows that delivery is split into
        // portions with other work let in between.
        if (text == QLatin1String("0"))
            QTimer::singleShot(0, &log.context, [&] { deliveredWhenTimerRan = log.texts.size(); });
        // With most of the flood still undelivered, and reading paused for it.
        if (text == QLatin1String("100000"))
            pingReply = log.call("ping");
    };

    // The reply comes after the whole flood: the socket must be read while a call waits.
    QCOMPARE(log.call("flood"), QStringLiteral("flood"));
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), kDuringCall, 60'000);
    QCOMPARE(pingReply, QStringLiteral("ping"));
    QVERIFY2(deliveredWhenTimerRan > 0 && deliveredWhenTimerRan < kDuringCall,
             "the flood was delivered without a turn for the event loop");
    QVERIFY(log.texts == expectedEvents("", 0, kDuringCall));

    // Pushed while no call waits: reading pauses and resumes as delivery catches up.
    fixture.peer.send(events("", kDuringCall, kPushed));
    // The log is not cleared, so the total is 350,000. The second batch is numbered on from
    // 200,000, and one comparison covers order and completeness of both.
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), kDuringCall + kPushed, 60'000);
    QVERIFY(log.texts == expectedEvents("", 0, kDuringCall + kPushed));
    QVERIFY(!log.deliveredInsideCall);
    QVERIFY(fixture.link.isConnected());
}

void TestLink::droppedConnectionFailsFastAndComesBack()
{
    ScriptedPeer peer;
    peer.setScript(
        [](ScriptedPeer& self, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("drop"))
                self.stopListening(); // the server goes away: no reply, no new connections
            else
                connection.reply(command.id, command.command);
        });
    QVERIFY(peer.listen());
    // Kept because the link goes on trying this port, so the peer has to come back on the same
    // one.
    const quint16 port = peer.port();
    // With 60 s allowed for a reply, a failure within 30 s can only come from noticing the closed
    // connection.
    TcpLink link(quickTimeouts(60s));
    QCOMPARE(link.SendCommand("before Connect"), QString());
    QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), 0);

    QElapsedTimer timer;
    timer.start();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("server closed the connection"));
    QCOMPARE(link.SendCommand("drop"), QString());
    QVERIFY2(timer.elapsed() < 30'000, "waited for the reply deadline instead of failing at once");
    QVERIFY(!link.isConnected());
    QCOMPARE(link.SendCommand("while down"), QString());

    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);
    QCOMPARE(link.SendCommand("back"), QStringLiteral("back"));
    // Neither "before Connect" nor "while down" reached the peer, and "drop" was not sent a second
    // time.
    QCOMPARE(peer.commands(), (QStringList{"drop", "back"}));
}

void TestLink::reconnectsAfterFailedConnect()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    const quint16 port = peer.port();
    peer.stopListening();
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.connect = 500ms;
    TcpLink link(timeouts);
    // A failed Connect() still starts the retries: the link comes up later in this test without a
    // second call.
    QCOMPARE(link.Connect("127.0.0.1", portArgument(port)), 1);

    // Back, but silent: each attempt times out and the next one follows.
    peer.setGreeting({});
    QVERIFY(peer.listen(port));
    // A second accepted connection means that the first attempt ran out of time and another one
    // followed.
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 2, kGenerousMs);
    QVERIFY(!link.isConnected());

    peer.setGreeting(wire::encodeHello());
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);
    QCOMPARE(link.SendCommand("hello"), QStringLiteral("hello"));
}

void TestLink::protocolFaultClosesAndKeepsEarlierEvents_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("warning");

    const QString tooLong = QStringLiteral("longer than 1 MiB");
    const QString invalid = QStringLiteral("not valid");
    // A complete frame, line feed included, whose text alone fills the limit. The next row has no
    // line feed, so there the link must give up while still collecting the line.
    QTest::newRow("frame over 1 MiB")
        << wire::encodeEvent("cdjr", QString(wire::kMaxFrameBytes, u'x')) << tooLong;
    QTest::newRow("endless line") << QByteArray(wire::kMaxFrameBytes + 100, '{') << tooLong;
    QTest::newRow("not JSON") << QByteArray("<html>\n") << invalid;
    QTest::newRow("not an object") << QByteArray("[1,2]\n") << invalid;
    // Ids count from 1, so a reply to 0 cannot belong to any command.
    QTest::newRow("reply id 0") << QByteArray(R"({"id":0,"reply":"x"})"
                                              "\n")
                                << invalid;
    QTest::newRow("event without text") << QByteArray(R"({"source":"cdjr"})"
                                                      "\n")
                                        << invalid;
    QTest::newRow("empty line") << QByteArray("\n") << invalid;
}

void TestLink::protocolFaultClosesAndKeepsEarlierEvents()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, warning);
    Connected fixture;
    QVERIFY(fixture.connect());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connection to the server closed: .*" +
                                                          QRegularExpression::escape(warning)));
    LinkWarnings warnings;
    // Sent in one piece, so good events, fault and later event can be read together. Those before
    // the fault must still be delivered, and the one behind it must be dropped.
    fixture.peer.send(events("before ", 1, 2) + fault + events("after ", 1, 1));
    // Both conditions are needed: isConnected() alone is still true on the old connection until
    // the fault has been read.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.peer.connections() == 2 && fixture.link.isConnected(),
                             kGenerousMs);
    QCOMPARE(warnings.count(warning), 1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.log.texts, expectedEvents("before ", 1, 2), kGenerousMs);
    QCOMPARE(fixture.link.SendCommand("still here"), QStringLiteral("still here"));
    // Compared again after a full round trip on the new connection, to show that "after 1" has not
    // slipped in.
    QCOMPARE(fixture.log.texts, expectedEvents("before ", 1, 2));
}

void TestLink::destructionWhileBusyIsClean()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ScriptedPeer silent;
    silent.setGreeting({});
    QVERIFY(silent.listen());
    // The peer is destroyed when the lambda returns, which leaves a port number with nobody
    // listening, so Connect() is refused.
    const quint16 gone = [] {
        ScriptedPeer closed;
        closed.listen();
        return closed.port();
    }();

    // Declared outside the blocks, so the counter outlives the links whose handler writes to it.
    qsizetype delivered = 0;
    auto deliveredCounter = [&delivered](const QString&, const QString&) { ++delivered; };
    {
        // Delivering a flood, with more still arriving.
        auto* link = new TcpLink(quickTimeouts());
        QObject::connect(link, &ServerLink::ServerEvent, link, deliveredCounter);
        QCOMPARE(link->Connect("127.0.0.1", portArgument(peer.port())), 0);
        peer.send(events("", 0, 100'000));
        // Goes on after the first few events, so the deletion falls in the middle of the flood.
        QTRY_VERIFY_WITH_TIMEOUT(delivered > 0, kGenerousMs);
        delete link;
    }
    const qsizetype deliveredBeforeDeletion = delivered;
    {
        // Waiting to reconnect after a failed Connect.
        TcpLink link(quickTimeouts());
        QCOMPARE(link.Connect("127.0.0.1", portArgument(gone)), 1);
    }
    {
        // In the middle of an attempt: connected, the greeting not yet come.
        TcpLink::Timeouts timeouts = quickTimeouts();
        timeouts.connect = 100ms;
        TcpLink link(timeouts);
        QCOMPARE(link.Connect("127.0.0.1", portArgument(silent.port())), 3);
        // The second connection is an attempt the link made by itself. It is still waiting for a
        // greeting when the block ends and destroys the link.
        QTRY_VERIFY_WITH_TIMEOUT(silent.connections() >= 2, kGenerousMs);
    }
    // Gives leftover queued calls and timers their chance to run. Any that still reached a deleted
    // link would raise the counter or crash here.
    QCoreApplication::processEvents();
    QCOMPARE(delivered, deliveredBeforeDeletion);
}

// Supplies main() with a QCoreApplication, so no display is needed, and runs the tests of
// TestLink, including the pipelined ones.
QTEST_GUILESS_MAIN(TestLink)
