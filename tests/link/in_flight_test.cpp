// SPDX-License-Identifier: MIT
#include "test_link.h"

#include "in_flight.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// One deadline an hour away and one already expired when it is made, so the tests never have to
// sleep.
const QDeadlineTimer kLater(1h);
const QDeadlineTimer kPassed(0ms);

// Makes "no reply" and an empty reply different texts, which a comparison can print.
QString shown(const std::optional<QString>& reply)
{
    return reply.value_or(QStringLiteral("<no reply>"));
}

} // namespace

void TestLink::inFlightHandsRepliesOverByIdOnly()
{
    InFlight inFlight;
    inFlight.add(1, kLater, InFlight::Wanted::Yes, 10);
    inFlight.add(2, kLater, InFlight::Wanted::Yes, 20);
    inFlight.add(3, kLater, InFlight::Wanted::Yes, 30);

    QVERIFY(inFlight.answer(3, QStringLiteral("three")));  // out of order
    QVERIFY(!inFlight.answer(3, QStringLiteral("again"))); // a second reply to one id
    QVERIFY(!inFlight.answer(4, QStringLiteral("early"))); // to an id not yet sent
    // No request has the id 0: overdue() returns it to say that none is late.
    QVERIFY(!inFlight.answer(0, QStringLiteral("stale")));
    QCOMPARE(inFlight.outcome(1), InFlight::Outcome::Pending);
    QCOMPARE(inFlight.outcome(3), InFlight::Outcome::Answered);
    // Taking a pending request yields nothing and leaves it in place, so its reply is still
    // accepted below.
    QCOMPARE(shown(inFlight.take(1)), QStringLiteral("<no reply>"));

    QVERIFY(inFlight.answer(1, QString()));
    QCOMPARE(shown(inFlight.take(1)), QString()); // an empty reply is a reply
    QCOMPARE(shown(inFlight.take(3)), QStringLiteral("three"));
    QCOMPARE(inFlight.outcome(1), InFlight::Outcome::Gone);
    QCOMPARE(inFlight.size(), 1);
    // 10 + 20 + 30 bytes were added; taking 1 and 3 gives back 40 and leaves request 2 with its
    // 20.
    QCOMPARE(inFlight.bytes(), 20);
}

void TestLink::inFlightDropsUnwantedReplies()
{
    InFlight inFlight;
    inFlight.add(1, kLater, InFlight::Wanted::No, 10);
    inFlight.add(2, kLater, InFlight::Wanted::Yes, 20);
    inFlight.add(3, kLater, InFlight::Wanted::Yes, 30);

    // True although nobody wants the reply: the id was known. The entry goes at once, without a
    // take().
    QVERIFY(inFlight.answer(1, QStringLiteral("posted")));
    QCOMPARE(inFlight.outcome(1), InFlight::Outcome::Gone);
    // A run stopped early: one reply came before, one after.
    QVERIFY(inFlight.answer(2, QStringLiteral("before")));
    // Request 2 is answered, so it is dropped here. Request 3 has to stay until its reply comes,
    // or that reply would look like one to an unknown id.
    inFlight.unwant(2);
    inFlight.unwant(3);
    QCOMPARE(inFlight.size(), 1);
    QVERIFY(inFlight.answer(3, QStringLiteral("after")));
    QVERIFY(inFlight.empty());
    QCOMPARE(inFlight.bytes(), 0);
}

void TestLink::inFlightDeadlineIsTheOldestUnanswered()
{
    InFlight inFlight;
    QCOMPARE(inFlight.overdue(), 0);
    QVERIFY(inFlight.nextDeadline().isForever());

    // A reply nobody waits for still has its deadline: the server stopped answering.
    inFlight.add(7, kPassed, InFlight::Wanted::No, 10);
    inFlight.add(8, kLater, InFlight::Wanted::Yes, 10);
    // Gives the id of the late request, 7, not how many are late.
    QCOMPARE(inFlight.overdue(), 7);

    QVERIFY(inFlight.answer(7, QString()));
    QCOMPARE(inFlight.overdue(), 0);
    QCOMPARE(inFlight.nextDeadline(), kLater);

    // An answered request waiting to be taken counts no longer.
    inFlight.add(9, kPassed, InFlight::Wanted::Yes, 10);
    QVERIFY(inFlight.answer(8, QString()));
    // Request 8 is answered but not yet taken; it must not hide 9, which is late.
    QCOMPARE(inFlight.overdue(), 9);
    QVERIFY(inFlight.answer(9, QString()));
    // Both 8 and 9 are still held here, but with nothing left to wait for there is no deadline.
    QVERIFY(inFlight.nextDeadline().isForever());
}

void TestLink::inFlightKeepsWhatCameBeforeTheConnectionWent()
{
    InFlight inFlight;
    inFlight.add(1, kLater, InFlight::Wanted::Yes, 10);
    inFlight.add(2, kLater, InFlight::Wanted::Yes, 20);
    inFlight.add(3, kLater, InFlight::Wanted::No, 30);
    QVERIFY(inFlight.answer(1, QStringLiteral("whole")));

    // Removes 2 and 3, wanted or not, with their 20 and 30 bytes. The answered request 1 keeps its
    // 10 and can still be taken.
    inFlight.dropUnanswered();
    QCOMPARE(inFlight.outcome(2), InFlight::Outcome::Gone);
    QCOMPARE(inFlight.bytes(), 10);
    QCOMPARE(shown(inFlight.take(1)), QStringLiteral("whole"));
    // The id went with the connection, so a late reply is refused and does not bring the entry
    // back.
    QVERIFY(!inFlight.answer(2, QStringLiteral("late, on no connection")));
    QVERIFY(inFlight.empty());
}
