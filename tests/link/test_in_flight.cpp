// SPDX-License-Identifier: MIT
// The requests in flight: which one a reply answers, which one is overdue, and what an answer
// tells the pace.
#include "in_flight.h"

#include <QTest>

using namespace std::chrono_literals;

class TestInFlight : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inFlightAnswers_data();
    void inFlightAnswers();
    void inFlightOverdueIsTheOldestAlone();
    void inFlightDeadlineRunsOnlyForTheOldest();
    void inFlightAnswerTellsThePace();
};

void TestInFlight::inFlightAnswers_data()
{
    QTest::addColumn<qint64>("replyId");
    QTest::addColumn<int>("wanted"); // -1: the reply is no answer
    QTest::addColumn<qsizetype>("left");

    // Requests 1 (wanted), 2 (not wanted), 3 (wanted) are in flight.
    QTest::newRow("the oldest") << qint64(1) << int(InFlight::Wanted::Yes) << qsizetype(2);
    QTest::newRow("one nobody waits for") << qint64(2) << int(InFlight::Wanted::No) << qsizetype(1);
    QTest::newRow("a later one skips those before it")
        << qint64(3) << int(InFlight::Wanted::Yes) << qsizetype(0);
    QTest::newRow("an id never sent") << qint64(4) << -1 << qsizetype(3);
    QTest::newRow("an id before them all") << qint64(0) << -1 << qsizetype(3);
}

void TestInFlight::inFlightAnswers()
{
    QFETCH(qint64, replyId);
    QFETCH(int, wanted);
    QFETCH(qsizetype, left);
    InFlight inFlight(1h);
    inFlight.add(1, InFlight::Wanted::Yes);
    inFlight.add(2, InFlight::Wanted::No);
    inFlight.add(3, InFlight::Wanted::Yes);

    const std::optional<InFlight::Answered> answer = inFlight.answer(replyId);
    QCOMPARE(answer ? int(answer->wanted) : -1, wanted);
    QCOMPARE(inFlight.size(), left);
    // A second reply to the same id is no answer.
    QVERIFY(!inFlight.answer(replyId));
}

void TestInFlight::inFlightOverdueIsTheOldestAlone()
{
    InFlight inFlight(0ms);
    QVERIFY(inFlight.nextDeadline().isForever());
    inFlight.add(1, InFlight::Wanted::Yes);
    inFlight.add(2, InFlight::Wanted::No);
    QVERIFY(inFlight.nextDeadline().hasExpired());

    const std::optional<InFlight::Request> overdue = inFlight.takeOverdue();
    QVERIFY(overdue);
    QCOMPARE(overdue->id, 1);
    QCOMPARE(inFlight.size(), 1);
    QVERIFY(inFlight.takeOverdue());
    QVERIFY(inFlight.empty());
    QVERIFY(inFlight.nextDeadline().isForever());
}

void TestInFlight::inFlightDeadlineRunsOnlyForTheOldest()
{
    // Sent long ago, each of them, but a reply came just now: the server is answering, and the
    // next one gets the whole timeout from now.
    constexpr auto timeout = 1h;
    InFlight inFlight(timeout);
    const InFlight::Clock::time_point longAgo = InFlight::Clock::now() - 2 * timeout;
    for (qint64 id = 1; id <= 3; ++id)
        inFlight.add(id, InFlight::Wanted::Yes, longAgo);
    QVERIFY(inFlight.answer(1));
    QVERIFY(!inFlight.takeOverdue());
    QVERIFY(inFlight.nextDeadline().remainingTimeAsDuration() > timeout - 1min);
}

void TestInFlight::inFlightAnswerTellsThePace()
{
    InFlight inFlight(1h);
    const InFlight::Clock::time_point start = InFlight::Clock::now();
    inFlight.add(1, InFlight::Wanted::Yes, start);
    inFlight.add(2, InFlight::Wanted::No, start);
    inFlight.add(3, InFlight::Wanted::Yes, start + 1ms);
    inFlight.add(4, InFlight::Wanted::Yes, start + 1ms);

    const std::optional<InFlight::Answered> first = inFlight.answer(1, start + 5ms);
    QVERIFY(first);
    QCOMPARE(first->roundTrip, std::chrono::nanoseconds(5ms));
    QCOMPARE(first->repliesMeanwhile, 1);
    QCOMPARE(first->inFlight, 4);
    // Request 2 is skipped: a reply to a later id is one reply, not two.
    const std::optional<InFlight::Answered> third = inFlight.answer(3, start + 9ms);
    QVERIFY(third);
    QCOMPARE(third->roundTrip, std::chrono::nanoseconds(8ms));
    QCOMPARE(third->repliesMeanwhile, 2);
    QCOMPARE(third->inFlight, 2);
    // Sent before any reply came: it saw both, and its own.
    QCOMPARE(inFlight.answer(4, start + 10ms)->repliesMeanwhile, 3);
}

QTEST_GUILESS_MAIN(TestInFlight)
#include "test_in_flight.moc"
