// SPDX-License-Identifier: MIT
// What the two threads of TcpLink hand each other: the outbox and the inbox keep the order of
// what was put, and tell the other side only when it must be woken; the inbox counts the memory
// its arrivals hold, and stops and resumes the reading for a full backlog without ever losing
// the call that resumes it.
#include "link_mailbox.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using linkio::Arrival;
using linkio::Inbox;
using linkio::Outbox;

Q_DECLARE_METATYPE(linkio::Arrival)

namespace {

// Arrivals of two kinds, so that the order kept is that of the puts, whatever their kind.
Arrival arrivalNumber(int number)
{
    if (number % 2 == 0)
        return linkio::Answer{number, QString::number(number), 1};
    return wire::Event{QStringLiteral("cdjr"), QString::number(number)};
}

QString labelOf(const Arrival& arrival)
{
    if (const auto* event = std::get_if<wire::Event>(&arrival))
        return event->text;
    return QString::number(std::get<linkio::Answer>(arrival).id);
}

// Runs `steps` ("put" or "take", separated by spaces) on a box, and writes what each step gave:
// "tell" or "quiet" for a put, the numbers taken in brackets for a take.
template <typename Box, typename Put, typename Take>
QString play(const QString& steps, Box& box, Put put, Take take)
{
    QStringList outcomes;
    int next = 1;
    for (const QString& step : steps.split(u' ')) {
        if (step == QLatin1String("put")) {
            outcomes.append(put(box, next++) ? QStringLiteral("tell") : QStringLiteral("quiet"));
        } else {
            QStringList taken = take(box);
            outcomes.append(u'[' + taken.join(u' ') + u']');
        }
    }
    return outcomes.join(u' ');
}

// One arrival's share of the backlog in the back-pressure tables: all of them are alike.
Arrival unitArrival()
{
    return wire::Event{QStringLiteral("cdjr"), QStringLiteral("time[61]")};
}
const qsizetype kUnit = linkio::heldBytes(unitArrival());

} // namespace

class TestMailbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void orderAndWakeUps_data();
    void orderAndWakeUps();
    void bytesAreTwoACharacter_data();
    void bytesAreTwoACharacter();
    void pauseAndResume_data();
    void pauseAndResume();
    void noResumeIsLostBetweenTwoThreads();
};

void TestMailbox::orderAndWakeUps_data()
{
    QTest::addColumn<bool>("inbox");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("outcomes");

    // The I/O thread writes everything that one take gives it, and is told again by the next
    // put after it.
    QTest::newRow("outbox: told by the first put after a take")
        << false << "put put put take put take"
        << "tell quiet quiet [1 2 3] tell [4]";
    QTest::newRow("outbox: a take of nothing leaves it to be told")
        << false << "take put put take take put"
        << "[] tell quiet [1 2] [] tell";
    // The user-interface thread takes until it finds nothing: until then a put need not tell it.
    QTest::newRow("inbox: quiet after a take that found something")
        << true << "put put take put take take put"
        << "tell quiet [1 2] quiet [3] [] tell";
    QTest::newRow("inbox: a take of nothing leaves it to be told")
        << true << "take put put take take put"
        << "[] tell quiet [1 2] [] tell";
}

void TestMailbox::orderAndWakeUps()
{
    QFETCH(bool, inbox);
    QFETCH(QString, steps);
    QFETCH(QString, outcomes);

    if (inbox) {
        Inbox box;
        const auto put = [](Inbox& in, int number) { return in.put(arrivalNumber(number)); };
        const auto take = [](Inbox& in) {
            QStringList labels;
            for (const Arrival& arrival : in.take())
                labels.append(labelOf(arrival));
            return labels;
        };
        QCOMPARE(play(steps, box, put, take), outcomes);
    } else {
        Outbox box;
        const auto put = [](Outbox& out, int number) {
            return out.put({1, number, InFlight::Wanted::Yes, QByteArray::number(number)});
        };
        const auto take = [](Outbox& out) {
            QStringList labels;
            for (const linkio::Outgoing& outgoing : out.take())
                labels.append(QString::fromLatin1(outgoing.frame));
            return labels;
        };
        QCOMPARE(play(steps, box, put, take), outcomes);
    }
}

void TestMailbox::bytesAreTwoACharacter_data()
{
    QTest::addColumn<Arrival>("arrival");
    QTest::addColumn<qsizetype>("characters"); // held by its texts, two bytes each

    // ASCII, where a text's UTF-8 on the wire is half the memory it takes as a QString.
    const QString thousand(1000, u'x');
    QTest::newRow("an event of 1,000 characters")
        << Arrival(wire::Event{QStringLiteral("cdjr"), thousand}) << qsizetype(1000);
    QTest::newRow("an event of a mebibyte")
        << Arrival(wire::Event{QStringLiteral("cdjr"), QString(1 << 20, u'x')})
        << qsizetype(1 << 20);
    QTest::newRow("an event's source of 1,000 characters")
        << Arrival(wire::Event{thousand, QString()}) << qsizetype(1000);
    QTest::newRow("a reply of 1,000 characters")
        << Arrival(linkio::Answer{7, thousand, 1}) << qsizetype(1000);
    // The I/O thread drops the text of a reply that nobody waits for.
    QTest::newRow("a reply nobody waits for holds no text")
        << Arrival(linkio::Answer{7, std::nullopt, 1}) << qsizetype(0);
}

void TestMailbox::bytesAreTwoACharacter()
{
    QFETCH(Arrival, arrival);
    QFETCH(qsizetype, characters);

    Inbox inbox;
    inbox.put(std::move(arrival));
    const qsizetype held = inbox.bytes();
    QVERIFY2(held >= 2 * characters, qPrintable(QString::number(held)));
    // Beyond the texts, no more than an arrival's fixed size: the bound is the one configured.
    QVERIFY2(held <= 2 * characters + 1024, qPrintable(QString::number(held)));
    QCOMPARE(inbox.peakBytes(), held);

    // What is delivered gives back exactly what it counted, or the count drifts until the
    // reading pauses for good.
    std::deque<Arrival> taken = inbox.take();
    QCOMPARE(taken.size(), size_t(1));
    inbox.delivered(taken.front(), 0);
    QCOMPARE(inbox.bytes(), qsizetype(0));
    QCOMPARE(inbox.peakBytes(), held);
}

void TestMailbox::pauseAndResume_data()
{
    // In arrivals of one size: the reading pauses over `pauseAbove`, and is resumed once the
    // backlog is down to `resumeAt`.
    QTest::addColumn<int>("pauseAbove");
    QTest::addColumn<int>("resumeAt");
    // The steps, each with what it gave: "pause: paused" when the reading stays paused and a
    // resume is promised, "pause: reads on" when it is not; "deliver: resume" when that delivery
    // must resume the reading, "deliver: -" when not.
    QTest::addColumn<QString>("sequence");

    QTest::newRow("paused while full: resumed once, at resumeAt")
        << 2 << 1 << "put 4, pause: paused, deliver: -, deliver: -, deliver: resume, deliver: -";
    QTest::newRow("paused while full: resumed only once all is delivered")
        << 1 << 0 << "put 3, pause: paused, deliver: -, deliver: -, deliver: resume";
    QTest::newRow("delivered down to above resumeAt: no resume")
        << 2 << 1 << "put 4, pause: paused, deliver: -, deliver: -";
    QTest::newRow("delivered meanwhile: reads on, and nothing is left to resume")
        << 2 << 1 << "put 4, deliver: -, deliver: -, pause: reads on, deliver: -, deliver: -";
    QTest::newRow("all delivered meanwhile: reads on")
        << 2 << 1
        << "put 3, deliver: -, deliver: -, deliver: -, pause: reads on, put 1, deliver: -";
    QTest::newRow("a backlog at pauseAbove is not over it") << 2 << 1 << "put 2, pause: reads on";
    QTest::newRow("paused again after a resume: resumed again")
        << 2 << 1
        << "put 3, pause: paused, deliver: -, deliver: resume, put 3, pause: paused, deliver: -, "
           "deliver: -, deliver: resume, deliver: -";
}

void TestMailbox::pauseAndResume()
{
    QFETCH(int, pauseAbove);
    QFETCH(int, resumeAt);
    QFETCH(QString, sequence);

    Inbox inbox;
    std::deque<Arrival> taken;
    QStringList played;
    for (const QString& step : sequence.split(QStringLiteral(", "))) {
        const QString action = step.section(u':', 0, 0);
        if (action.startsWith(QLatin1String("put "))) {
            for (int i = action.mid(4).toInt(); i > 0; --i)
                inbox.put(unitArrival());
            played.append(action);
        } else if (action == QLatin1String("pause")) {
            const bool paused = inbox.pauseReading(pauseAbove * kUnit);
            played.append(paused ? QStringLiteral("pause: paused")
                                 : QStringLiteral("pause: reads on"));
        } else {
            QCOMPARE(action, QStringLiteral("deliver"));
            if (taken.empty())
                taken = inbox.take();
            QVERIFY(!taken.empty());
            const bool resume = inbox.delivered(taken.front(), resumeAt * kUnit);
            taken.pop_front();
            played.append(resume ? QStringLiteral("deliver: resume")
                                 : QStringLiteral("deliver: -"));
        }
    }
    QCOMPARE(played.join(QStringLiteral(", ")), sequence);
}

void TestMailbox::noResumeIsLostBetweenTwoThreads()
{
    // An I/O thread that puts until the backlog is full, then pauses and waits for the resume it
    // was promised, and a user-interface thread that delivers the backlog meanwhile. A wake-up
    // can be lost only when the last delivery lands between the two steps of the pause, a few
    // nanoseconds wide: so each round starts both sides together, and the delivery's lead over
    // the pause follows the outcomes, so that it hovers where the two meet on any machine. A lost
    // wake-up leaves the I/O thread waiting for ever; here it waits 5 s, and the test fails.
    constexpr int kRounds = 100'000;
    // On a loaded machine the rounds are slower; fewer of them then, but the test still ends.
    const QDeadlineTimer budget(3s);
    constexpr int kArrivals = 3;
    const qsizetype pauseAbove = (kArrivals - 1) * kUnit;
    const qsizetype resumeAt = kUnit;
    Inbox inbox;
    QSemaphore resumes;
    std::atomic<int> filled{-1};    // the round whose backlog the I/O thread has put
    std::atomic<int> taken{-1};     // the round whose backlog the delivery has taken: both go
    std::atomic<int> delivered{-1}; // the round whose backlog is delivered
    std::atomic<bool> stop{false};
    // How much later than the pause the delivery starts, in turns of a spin loop; earlier when
    // negative. Later after a delivery that came first, earlier after one that came last.
    std::atomic<int> lead{0};
    int paused = 0;
    int readOn = 0;
    int lostAtRound = -1;
    int resumed = 0;

    const auto advance = [](std::atomic<int>& stage, int round) {
        stage.store(round);
        stage.notify_all();
    };
    // Spins for a moment, so that both sides start a round together, then sleeps: another
    // thread may need this processor.
    const auto waitFor = [&stop](const std::atomic<int>& stage, int round) {
        for (int spins = 0; spins < 10'000; ++spins) {
            if (stage.load() == round || stop.load())
                return;
        }
        for (int now = stage.load(); now != round && !stop.load(); now = stage.load())
            stage.wait(now);
    };
    const auto spin = [](int turns) {
        volatile int turn = 0;
        while (turn < turns)
            turn = turn + 1;
    };

    std::thread delivering([&] {
        for (int round = 0;; ++round) {
            waitFor(filled, round);
            if (stop.load())
                return;
            std::deque<Arrival> arrivals = inbox.take();
            advance(taken, round);
            spin(lead.load());
            for (const Arrival& arrival : arrivals) {
                if (inbox.delivered(arrival, resumeAt)) {
                    ++resumed;
                    resumes.release();
                }
            }
            advance(delivered, round);
        }
    });
    int round = 0;
    for (; round < kRounds && !budget.hasExpired(); ++round) {
        while (inbox.bytes() <= pauseAbove)
            inbox.put(unitArrival());
        advance(filled, round);
        waitFor(taken, round);
        spin(-lead.load());
        if (inbox.pauseReading(pauseAbove)) {
            ++paused;
            lead.fetch_sub(1);
            if (!resumes.tryAcquire(1, 5s)) {
                lostAtRound = round;
                break;
            }
        } else {
            ++readOn;
            lead.fetch_add(1);
        }
        waitFor(delivered, round);
    }
    stop.store(true);
    advance(filled, -2);
    delivering.join();

    qInfo("%d rounds: %d paused and resumed, %d read on as the backlog was delivered meanwhile",
          paused + readOn, paused, readOn);
    QVERIFY2(
        lostAtRound < 0,
        qPrintable(QStringLiteral("no resume came for the pause of round %1").arg(lostAtRound)));
    // Exactly one resume for each pause: none for a reading that went on.
    QCOMPARE(resumed, paused);
    QCOMPARE(resumes.available(), 0);
    QCOMPARE(inbox.bytes(), qsizetype(0));
    // Both ways round came often, or the rounds did not meet where a wake-up can be lost: on one
    // processor, or on a machine busy with other work, the two sides may only take turns, and
    // then the run showed nothing either way.
    if (paused <= round / 10 || readOn <= round / 10)
        QSKIP("the two sides took turns and never met where a wake-up can be lost");
}

QTEST_GUILESS_MAIN(TestMailbox)
#include "test_mailbox.moc"
