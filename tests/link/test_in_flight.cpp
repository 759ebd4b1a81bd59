// SPDX-License-Identifier: MIT
#include "test_link.h"

#include "in_flight.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QDeadlineTimer kLater(1h);
const QDeadlineTimer kPassed(0ms);

} // namespace

void TestLink::inFlightAnswers_data()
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

void TestLink::inFlightAnswers()
{
    QFETCH(qint64, replyId);
    QFETCH(int, wanted);
    QFETCH(qsizetype, left);
    InFlight inFlight;
    inFlight.add(1, kLater, InFlight::Wanted::Yes);
    inFlight.add(2, kLater, InFlight::Wanted::No);
    inFlight.add(3, kLater, InFlight::Wanted::Yes);

    const std::optional<InFlight::Wanted> answer = inFlight.answer(replyId);
    QCOMPARE(answer ? int(*answer) : -1, wanted);
    QCOMPARE(inFlight.size(), left);
    // A second reply to the same id is no answer.
    QVERIFY(!inFlight.answer(replyId));
}

void TestLink::inFlightOverdueIsTheOldestAlone()
{
    InFlight inFlight;
    QVERIFY(inFlight.nextDeadline().isForever());
    inFlight.add(1, kPassed, InFlight::Wanted::Yes);
    inFlight.add(2, kLater, InFlight::Wanted::Yes);
    QCOMPARE(inFlight.nextDeadline(), kPassed);

    const std::optional<InFlight::Request> overdue = inFlight.takeOverdue();
    QVERIFY(overdue);
    QCOMPARE(overdue->id, 1);
    // The next one still has its time: it is not failed with the one before it.
    QVERIFY(!inFlight.takeOverdue());
    QCOMPARE(inFlight.nextDeadline(), kLater);
    QCOMPARE(inFlight.answer(2), InFlight::Wanted::Yes);
    QVERIFY(inFlight.empty());
}
