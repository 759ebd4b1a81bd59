// SPDX-License-Identifier: MIT
// The TCP link against a scripted peer: connecting, commands and replies, events, and faults.
#include "link_fixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>

class TestTcpLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectResult_data();
    void connectResult();
    void commandTextArrivesUnchanged_data();
    void commandTextArrivesUnchanged();
    void overdueReplyFailsAloneAndLateReplyIsDiscarded();
    void skippedReplyFailsAtOnce();
    void stoppedPeerFailsRequestsAlone();
    void replyToAnotherIdIsDiscarded();
    void repliesAndEventsComeInWireOrder();
    void nestedEventLoopGetsNoSecondDelivery();
    void floodIsDeliveredWholeWhileCommandsWork();
    void droppedConnectionFailsFastAndComesBack();
    void reconnectsAfterFailedConnect();
    void protocolFaultClosesAndKeepsEarlierEvents_data();
    void protocolFaultClosesAndKeepsEarlierEvents();
    void destructionWhileBusyIsClean();
    void endingLinkSendsWhatWasPosted();
};

void TestTcpLink::connectResult_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("closeOnAccept");
    QTest::addColumn<int>("expected");

    const QString loopback = QStringLiteral("127.0.0.1");
    const QByteArray hello = wire::encodeHello();
    QTest::newRow("greeted") << loopback << hello << true << false << 0;
    QTest::newRow("greeted, by name") << QStringLiteral("localhost") << hello << true << false << 0;
    QTest::newRow("greeting with more members")
        << loopback
        << QByteArray(R"({"hello":"tiro","protocol":1,"name":"TIRO 4"})"
                      "\n")
        << true << false << 0;
    QTest::newRow("refused") << loopback << hello << false << false << 1;
    QTest::newRow("host not found")
        << QStringLiteral("no-such-host.invalid") << hello << true << false << 2;
    QTest::newRow("never greets") << loopback << QByteArray() << true << false << 3;
    QTest::newRow("greeting without line feed")
        << loopback << hello.chopped(1) << true << false << 3;
    QTest::newRow("first frame is an event")
        << loopback << wire::encodeEvent("cdjr", "playing[x]") << true << false << 4;
    QTest::newRow("greeting of protocol 3") << loopback
                                            << QByteArray(R"({"hello":"tiro","protocol":3})"
                                                          "\n")
                                            << true << false << 4;
    QTest::newRow("another protocol")
        << loopback << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << true << false << 4;
    QTest::newRow("endless first line")
        << loopback << QByteArray(wire::kMaxFrameBytes + 1, ' ') << true << false << 4;
    QTest::newRow("closes before greeting") << loopback << hello << true << true << 5;
}

void TestTcpLink::connectResult()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, greeting);
    QFETCH(bool, listening);
    QFETCH(bool, closeOnAccept);
    QFETCH(int, expected);

    ScriptedPeer peer;
    peer.setGreeting(greeting);
    peer.setCloseOnAccept(closeOnAccept);
    QVERIFY(peer.listen());
    if (!listening)
        peer.stopListening();
    TcpLink::Timeouts timeouts = quickTimeouts();
    if (expected == int(ConnectResult::TimedOut))
        timeouts.connect = 500ms;
    timeouts.reconnectFirst = 60s; // no retry within the test
    TcpLink link(timeouts);
    LinkWarnings warnings;

    QCOMPARE(connectAndWait(link, host, peer.port()), expected);
    // A peer that is no TIRO server is a mistake a user must see; the rest are retried quietly.
    QCOMPARE(warnings.count(QStringLiteral("the peer is not a TIRO server")),
             expected == int(ConnectResult::NotTiroServer) ? 1 : 0);
    QCOMPARE(link.isConnected(), expected == 0);
    if (expected != 0)
        QTest::ignoreMessage(QtWarningMsg, "command not sent, not connected: ping");
    QCOMPARE(sendAndWait(link, "ping"), expected == 0 ? QStringLiteral("ping") : QString());
    QCOMPARE(peer.commands(), expected == 0 ? QStringList{"ping"} : QStringList{});
}

void TestTcpLink::commandTextArrivesUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("line break") << QStringLiteral("WS_TIRO_CMD disc_panel:speak[one\ntwo]");
    QTest::newRow("carriage return and tab") << QStringLiteral("speak[a\r\n\tb]");
    QTest::newRow("quotes, brackets and commas")
        << QStringLiteral("search[artist = \"AC/DC\"], title = \"Back, in\"]");
    QTest::newRow("backslashes and JSON") << QStringLiteral(R"(speak[\"}{"id":9,"reply":"x"}\n])");
    QTest::newRow("non-ASCII") << QString::fromUtf8("speak[Motörhead – ♫ 😀]");
    QTest::newRow("lone surrogate") << QStringLiteral("speak[") + QChar(0xD83D) + u']';
    QTest::newRow("empty") << QString();
}

void TestTcpLink::commandTextArrivesUnchanged()
{
    QFETCH(QString, text);
    Connected fixture;
    QVERIFY(fixture.connect());
    QCOMPARE(sendAndWait(fixture.link, text), text);
    QCOMPARE(fixture.peer.commands(), QStringList{text});
}

void TestTcpLink::overdueReplyFailsAloneAndLateReplyIsDiscarded()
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
            connection.reply(stalledId.exchange(0), QStringLiteral("late"));
        connection.reply(command.id, command.command);
    });
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts(500ms));
    QCOMPARE(connectAndWait(link, "127.0.0.1", peer.port()), 0);
    QSignalSpy status(&link, &ServerLink::statusChanged);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("no reply to request 1 in time; the connection stays"));
    const RequestOutcome stalled = ask(link, "stall");
    QVERIFY(!stalled.answered());
    QCOMPARE(stalled.failure, RequestFailure::Overdue);
    QVERIFY(link.isConnected());
    QVERIFY(link.status().notAnswering);

    QCOMPARE(sendAndWait(link, "after"), QStringLiteral("after"));
    QVERIFY(!link.status().notAnswering);
    QCOMPARE(peer.connections(), 1);
    QCOMPARE(peer.commands(), (QStringList{"stall", "after"}));
    QCOMPARE(status.count(), 2); // not answering, then answering again
}

void TestTcpLink::skippedReplyFailsAtOnce()
{
    Connected fixture(quickTimeouts(60s));
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command != QLatin1String("never"))
                connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    QStringList outcomes;
    const auto record = [&outcomes](const QString& name) {
        return [&outcomes, name](const RequestOutcome& outcome) {
            outcomes.append(name + u'=' +
                            outcome.reply.value_or(requestFailureText(outcome.failure)));
        };
    };
    QObject context;
    fixture.link.request("never", &context, record("never"));
    fixture.link.request("answered", &context, record("answered"));
    // Long before the minute of the reply timeout.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, kGenerousMs);
    QCOMPARE(outcomes, (QStringList{"never=" + requestFailureText(RequestFailure::Skipped),
                                    "answered=answered"}));
    QVERIFY(fixture.link.isConnected());
}

void TestTcpLink::stoppedPeerFailsRequestsAlone()
{
    // A server process stopped by a signal: its kernel still acknowledges, so the connection
    // stays, and each request fails at its own deadline.
    Connected fixture(quickTimeouts(300ms));
    QVERIFY(fixture.connect());
    fixture.peer.pause();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no reply to request 1 in time"));
    QCOMPARE(ask(fixture.link, "one").failure, RequestFailure::Overdue);
    QCOMPARE(ask(fixture.link, "two").failure, RequestFailure::Overdue);
    QVERIFY(fixture.link.isConnected());
    fixture.peer.resume();
    QCOMPARE(sendAndWait(fixture.link, "three"), QStringLiteral("three"));
    QCOMPARE(fixture.peer.connections(), 1);
}

void TestTcpLink::replyToAnotherIdIsDiscarded()
{
    Connected fixture;
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("odd replies")) {
                connection.reply(command.id - 1, QStringLiteral("stale"));
                connection.reply(command.id + 1, QStringLiteral("early")); // the next command's id
            }
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    QCOMPARE(sendAndWait(fixture.link, "first"), QStringLiteral("first"));
    QCOMPARE(sendAndWait(fixture.link, "odd replies"), QStringLiteral("odd replies"));
    QCOMPARE(sendAndWait(fixture.link, "next"), QStringLiteral("next"));
    QVERIFY(fixture.link.isConnected());
}

void TestTcpLink::repliesAndEventsComeInWireOrder()
{
    Connected fixture;
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("events"))
                connection.raw(events("e", 1, 3));
            else if (command.command == QLatin1String("more"))
                connection.raw(events("e", 4, 2));
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    QObject context;
    const auto replyInLog = [&](const RequestOutcome& outcome) {
        log.texts.append(QStringLiteral("reply: ") + outcome.reply.value_or("<failed>"));
    };
    // A handler that sends a request: its reply comes after what arrived before it.
    log.onEvent = [&](const QString& text) {
        if (text == QLatin1String("e1"))
            fixture.link.request("more", &context, replyInLog);
    };
    fixture.link.request("events", &context, replyInLog);
    QVERIFY(log.texts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), 7, kGenerousMs);
    QStringList expected = expectedEvents("e", 1, 3);
    expected << "reply: events";
    expected += expectedEvents("e", 4, 2);
    expected << "reply: more";
    QCOMPARE(log.texts, expected);
    QCOMPARE(log.maxDepth, 1);
}

void TestTcpLink::nestedEventLoopGetsNoSecondDelivery()
{
    Connected fixture;
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    // As a modal box would: a handler that runs an event loop while more events arrive.
    log.onEvent = [&](const QString& text) {
        if (text != QLatin1String("e1"))
            return;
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

void TestTcpLink::floodIsDeliveredWholeWhileCommandsWork()
{
    constexpr int kBeforeReply = 200'000; // far beyond the backlog at which reading pauses
    constexpr int kPushed = 150'000;
    Connected fixture(quickTimeouts(30s));
    fixture.peer.setScript(
        [](ScriptedPeer&, PeerConnection& connection, const wire::Command& command) {
            if (command.command == QLatin1String("flood"))
                connection.raw(events("", 0, kBeforeReply));
            connection.reply(command.id, command.command);
        });
    QVERIFY(fixture.connect());
    EventLog& log = fixture.log;
    qsizetype deliveredWhenTimerRan = -1;
    QString floodReply;
    QString pingReply;
    QObject context;
    log.onEvent = [&](const QString& text) {
        if (text == QLatin1String("0"))
            QTimer::singleShot(0, &log.context, [&] { deliveredWhenTimerRan = log.texts.size(); });
        // With most of the flood still to come, and reading paused for it.
        if (text == QLatin1String("100000"))
            fixture.link.SendCommand("ping", &context,
                                     [&](const QString& reply) { pingReply = reply; });
    };

    // The reply comes after the whole flood: it is read as the flood is delivered.
    fixture.link.SendCommand("flood", &context, [&](const QString& reply) { floodReply = reply; });
    QTRY_COMPARE_WITH_TIMEOUT(pingReply, QStringLiteral("ping"), 60'000);
    QCOMPARE(floodReply, QStringLiteral("flood"));
    QCOMPARE(log.texts.size(), kBeforeReply);
    QVERIFY2(deliveredWhenTimerRan > 0 && deliveredWhenTimerRan < kBeforeReply,
             "the flood was delivered without a turn for the event loop");
    QVERIFY(log.texts == expectedEvents("", 0, kBeforeReply));

    // Pushed while nothing waits: reading pauses and resumes as delivery catches up.
    fixture.peer.send(events("", kBeforeReply, kPushed));
    QTRY_COMPARE_WITH_TIMEOUT(log.texts.size(), kBeforeReply + kPushed, 60'000);
    QVERIFY(log.texts == expectedEvents("", 0, kBeforeReply + kPushed));
    QVERIFY(fixture.link.isConnected());
}

void TestTcpLink::droppedConnectionFailsFastAndComesBack()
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
    const quint16 port = peer.port();
    TcpLink link(quickTimeouts(60s));
    QTest::ignoreMessage(QtWarningMsg, "command not sent, not connected: before Connect");
    QCOMPARE(ask(link, "before Connect").failure, RequestFailure::NotConnected);
    QCOMPARE(connectAndWait(link, "127.0.0.1", port), 0);

    QElapsedTimer timer;
    timer.start();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("server closed the connection"));
    QCOMPARE(ask(link, "drop").failure, RequestFailure::ConnectionLost);
    QVERIFY2(timer.elapsed() < 30'000, "waited for the reply deadline instead of failing at once");
    QVERIFY(!link.isConnected());
    QTest::ignoreMessage(QtWarningMsg, "command not sent, not connected: while down");
    QCOMPARE(ask(link, "while down").failure, RequestFailure::NotConnected);

    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);
    QCOMPARE(sendAndWait(link, "back"), QStringLiteral("back"));
    QCOMPARE(peer.commands(), (QStringList{"drop", "back"}));
}

void TestTcpLink::reconnectsAfterFailedConnect()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    const quint16 port = peer.port();
    peer.stopListening();
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.connect = 500ms;
    TcpLink link(timeouts);
    QCOMPARE(connectAndWait(link, "127.0.0.1", port), 1);

    // Back, but silent: each attempt times out and the next one follows.
    peer.setGreeting({});
    QVERIFY(peer.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 2, kGenerousMs);
    QVERIFY(!link.isConnected());

    peer.setGreeting(wire::encodeHello());
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kGenerousMs);
    QCOMPARE(sendAndWait(link, "hello"), QStringLiteral("hello"));
}

void TestTcpLink::protocolFaultClosesAndKeepsEarlierEvents_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("warning");

    const QString tooLong = QStringLiteral("longer than 1 MiB");
    const QString invalid = QStringLiteral("not valid");
    QTest::newRow("frame over 1 MiB")
        << wire::encodeEvent("cdjr", QString(wire::kMaxFrameBytes, u'x')) << tooLong;
    QTest::newRow("endless line") << QByteArray(wire::kMaxFrameBytes + 100, '{') << tooLong;
    QTest::newRow("not JSON") << QByteArray("<html>\n") << invalid;
    QTest::newRow("not an object") << QByteArray("[1,2]\n") << invalid;
    QTest::newRow("reply id 0") << QByteArray(R"({"id":0,"reply":"x"})"
                                              "\n")
                                << invalid +
                                       QStringLiteral(" arrived: reply without a valid id (a whole "
                                                      "number from 1 to 2^53): {\"id\":0,");
    // The warning names the fault, and shows where it is in a long line.
    QTest::newRow("a fault far into the line")
        << QByteArray(R"({"source":"cdjr","text":")") + QByteArray(300, 'a') + "\x01\"}\n"
        << QStringLiteral("raw control character in a string at byte 325: ...") +
               QString(40, u'a') + QStringLiteral("\\x01\"}");
    QTest::newRow("event without text") << QByteArray(R"({"source":"cdjr"})"
                                                      "\n")
                                        << invalid;
    QTest::newRow("empty line") << QByteArray("\n") << invalid;
}

void TestTcpLink::protocolFaultClosesAndKeepsEarlierEvents()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, warning);
    Connected fixture;
    QVERIFY(fixture.connect());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connection to the server closed: .*" +
                                                          QRegularExpression::escape(warning)));
    LinkWarnings warnings;
    fixture.peer.send(events("before ", 1, 2) + fault + events("after ", 1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.peer.connections() == 2 && fixture.link.isConnected(),
                             kGenerousMs);
    QCOMPARE(warnings.count(warning), 1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.log.texts, expectedEvents("before ", 1, 2), kGenerousMs);
    QCOMPARE(sendAndWait(fixture.link, "still here"), QStringLiteral("still here"));
    QCOMPARE(fixture.log.texts, expectedEvents("before ", 1, 2));
}

void TestTcpLink::destructionWhileBusyIsClean()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ScriptedPeer silent;
    silent.setGreeting({});
    QVERIFY(silent.listen());
    const quint16 gone = [] {
        ScriptedPeer closed;
        closed.listen();
        return closed.port();
    }();

    qsizetype delivered = 0;
    auto deliveredCounter = [&delivered](const QString&, const QString&) { ++delivered; };
    {
        // Delivering a flood, with more still arriving.
        auto* link = new TcpLink(quickTimeouts());
        QObject::connect(link, &ServerLink::ServerEvent, link, deliveredCounter);
        QCOMPARE(connectAndWait(*link, "127.0.0.1", peer.port()), 0);
        peer.send(events("", 0, 100'000));
        QTRY_VERIFY_WITH_TIMEOUT(delivered > 0, kGenerousMs);
        delete link;
    }
    const qsizetype deliveredBeforeDeletion = delivered;
    {
        // Waiting to reconnect after a failed Connect.
        TcpLink link(quickTimeouts());
        QCOMPARE(connectAndWait(link, "127.0.0.1", gone), 1);
    }
    {
        // In the middle of an attempt: connected, the greeting not yet come.
        TcpLink::Timeouts timeouts = quickTimeouts();
        timeouts.connect = 100ms;
        TcpLink link(timeouts);
        QCOMPARE(connectAndWait(link, "127.0.0.1", silent.port()), 3);
        QTRY_VERIFY_WITH_TIMEOUT(silent.connections() >= 2, kGenerousMs);
    }
    QCoreApplication::processEvents();
    QCOMPARE(delivered, deliveredBeforeDeletion);
}

void TestTcpLink::endingLinkSendsWhatWasPosted()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    // More than the kernel's buffers take at once, so that the end finds some still waiting in
    // the socket's own buffer.
    const QString filler(400'000, u'x');
    constexpr int kCommands = 20;
    {
        TcpLink link(quickTimeouts());
        QCOMPARE(connectAndWait(link, "127.0.0.1", peer.port()), 0);
        for (int i = 0; i < kCommands; ++i)
            QVERIFY(link.post(QStringLiteral("WS_TIRO_CMD speak[%1 %2]").arg(i).arg(filler)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(peer.commands().size(), kCommands, kGenerousMs);
    QVERIFY(peer.commands().last().startsWith(QStringLiteral("WS_TIRO_CMD speak[19 ")));
}

QTEST_GUILESS_MAIN(TestTcpLink)
#include "test_tcp_link.moc"
