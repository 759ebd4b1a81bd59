// SPDX-License-Identifier: MIT
// The pace of requests in flight, against a model of a server that handles its commands one
// after another: virtual time, so that a 10 ms server and a thousand requests take no time.
#include "request_pace.h"

#include <QTest>

#include <algorithm>
#include <deque>
#include <functional>

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

namespace {

// A run of `count` requests kept in flight by `pace`, each sent as soon as the window has room,
// to a server `oneWay` away that takes serviceOf(index) for request `index`.
struct Load {
    nanoseconds oneWay{0};
    std::function<nanoseconds(qsizetype index)> serviceOf;
    qsizetype count = 0;
};

struct Outcome {
    nanoseconds took{0};
    // How long a command that came to the server at the same time as request i waited there
    // before the server took it: what a click during the load would wait.
    std::vector<nanoseconds> waitAt;
    std::vector<qsizetype> windowAt; // the pace's window as request i was answered
};

Outcome play(RequestPace& pace, const Load& load)
{
    struct Sent {
        nanoseconds answeredAt;
        nanoseconds sentAt;
        qint64 repliesBefore;
    };
    Outcome outcome;
    std::deque<Sent> inFlight;
    nanoseconds now{0};
    nanoseconds serverFree{0};
    qint64 replies = 0;
    qsizetype sent = 0;
    while (replies < load.count) {
        while (sent < load.count &&
               (inFlight.empty() || qsizetype(inFlight.size()) < pace.window())) {
            const nanoseconds arrives = now + load.oneWay;
            const nanoseconds starts = std::max(arrives, serverFree);
            outcome.waitAt.push_back(starts - arrives);
            serverFree = starts + load.serviceOf(sent);
            inFlight.push_back({serverFree + load.oneWay, now, replies});
            ++sent;
        }
        const Sent answered = inFlight.front();
        const qsizetype unanswered = qsizetype(inFlight.size());
        inFlight.pop_front();
        now = answered.answeredAt;
        ++replies;
        pace.answered(now - answered.sentAt, replies - answered.repliesBefore, unanswered);
        outcome.windowAt.push_back(pace.window());
    }
    outcome.took = now;
    return outcome;
}

nanoseconds longestWait(const Outcome& outcome, qsizetype from)
{
    return *std::max_element(outcome.waitAt.begin() + from, outcome.waitAt.end());
}

std::function<nanoseconds(qsizetype)> steady(nanoseconds service)
{
    return [service](qsizetype) { return service; };
}

double ms(nanoseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

} // namespace

class TestRequestPace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paceHoldsTheServersQueueShort_data();
    void paceHoldsTheServersQueueShort();
    void paceGrowsToItsCeilingOnAFastServer();
    void paceFollowsAServerThatChangesSpeed_data();
    void paceFollowsAServerThatChangesSpeed();
    void paceStaysClosedWithoutUseAndStartsAgainAfterSilence();
};

void TestRequestPace::paceHoldsTheServersQueueShort_data()
{
    QTest::addColumn<double>("serviceMs");
    QTest::addColumn<double>("oneWayMs");

    for (const double service : {0.1, 0.3, 1.0, 3.0, 10.0}) {
        for (const double oneWay : {0.0, 0.5, 5.0}) {
            const QByteArray name = QByteArray::number(service) + " ms a command, " +
                                    QByteArray::number(oneWay) + " ms each way";
            QTest::newRow(name.constData()) << service << oneWay;
        }
    }
}

void TestRequestPace::paceHoldsTheServersQueueShort()
{
    QFETCH(double, serviceMs);
    QFETCH(double, oneWayMs);
    const auto service = std::chrono::duration_cast<nanoseconds>(
        std::chrono::duration<double, std::milli>(serviceMs));
    const auto oneWay = std::chrono::duration_cast<nanoseconds>(
        std::chrono::duration<double, std::milli>(oneWayMs));
    constexpr qsizetype kCount = 3000;
    RequestPace pace;
    const Outcome outcome = play(pace, {oneWay, steady(service), kCount});

    // Once the first round trips have told the server's pace, a click waits behind no more than
    // the target and a few commands; before that, while the window grows faster than round
    // trips can tell it, no more than 50 ms more.
    const nanoseconds roundTrip = 2 * oneWay + service;
    const nanoseconds settledBound = pace.tuning().target + 3 * service;
    const nanoseconds startBound = 50ms + 2 * service + roundTrip;
    const qsizetype started = 4 * pace.tuning().first;
    QVERIFY2(longestWait(outcome, started) <= startBound,
             qPrintable(QStringLiteral("a click waited %1 ms at the server as the load started")
                            .arg(ms(longestWait(outcome, started)))));
    QVERIFY2(longestWait(outcome, kCount / 2) <= settledBound,
             qPrintable(QStringLiteral("a click waited %1 ms at the server")
                            .arg(ms(longestWait(outcome, kCount / 2)))));
    // And the server never waits for the panel: the load takes what the server needs for it.
    const nanoseconds floor = std::max<nanoseconds>(kCount * service, 2 * oneWay);
    QVERIFY2(outcome.took <= floor * 115 / 100 + 40 * roundTrip,
             qPrintable(QStringLiteral("took %1 ms, the server alone %2 ms")
                            .arg(ms(outcome.took))
                            .arg(ms(floor))));
}

void TestRequestPace::paceGrowsToItsCeilingOnAFastServer()
{
    RequestPace pace;
    const Outcome outcome = play(pace, {50us, steady(100ns), 20'000});
    QCOMPARE(pace.window(), pace.tuning().most);
    // Doubling each round trip, from the first window to the ceiling.
    const auto reached =
        std::find(outcome.windowAt.begin(), outcome.windowAt.end(), pace.tuning().most);
    QVERIFY(reached - outcome.windowAt.begin() <= 2 * pace.tuning().most);
}

void TestRequestPace::paceFollowsAServerThatChangesSpeed_data()
{
    QTest::addColumn<double>("beforeMs");
    QTest::addColumn<double>("afterMs");

    QTest::newRow("slows down") << 0.05 << 5.0;
    QTest::newRow("speeds up") << 5.0 << 0.05;
}

void TestRequestPace::paceFollowsAServerThatChangesSpeed()
{
    QFETCH(double, beforeMs);
    QFETCH(double, afterMs);
    const auto toNs = [](double value) {
        return std::chrono::duration_cast<nanoseconds>(
            std::chrono::duration<double, std::milli>(value));
    };
    const nanoseconds before = toNs(beforeMs);
    const nanoseconds after = toNs(afterMs);
    constexpr qsizetype kCount = 4000;
    constexpr qsizetype kChange = kCount / 2;
    RequestPace pace;
    const Outcome outcome = play(
        pace, {500us, [&](qsizetype index) { return index < kChange ? before : after; }, kCount});

    const qsizetype windowBefore = outcome.windowAt[kChange - 1];
    const qsizetype windowAfter = outcome.windowAt.back();
    if (after > before)
        QVERIFY2(windowAfter * 10 < windowBefore,
                 qPrintable(QStringLiteral("%1 then %2").arg(windowBefore).arg(windowAfter)));
    else
        QVERIFY2(windowAfter > windowBefore * 10,
                 qPrintable(QStringLiteral("%1 then %2").arg(windowBefore).arg(windowAfter)));
    // The queue is short again within a quarter of the load.
    QVERIFY(longestWait(outcome, kChange + kCount / 4) <= pace.tuning().target + 2 * after);
}

void TestRequestPace::paceStaysClosedWithoutUseAndStartsAgainAfterSilence()
{
    RequestPace pace;
    // One request at a time, answered at once: that tells nothing of a larger window.
    for (int reply = 0; reply < 1000; ++reply)
        pace.answered(100us, 1, 1);
    QCOMPARE(pace.window(), pace.tuning().first);

    play(pace, {50us, steady(100ns), 20'000});
    QCOMPARE(pace.window(), pace.tuning().most);
    pace.overdue();
    QCOMPARE(pace.window(), pace.tuning().first);
}

QTEST_GUILESS_MAIN(TestRequestPace)
#include "test_request_pace.moc"
