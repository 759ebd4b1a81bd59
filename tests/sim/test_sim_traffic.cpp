// SPDX-License-Identifier: MIT
// The simulator under traffic: pipelined requests, a link delay, a server that handles its
// commands one after another, the addresses it serves, and how fast it stops. Runs the real
// program, with its output on a pipe that the test reads or not.
#include "delay_line.h"
#include "require_program.h"
#include "service_line.h"
#include "wire_format.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kQuery = QStringLiteral("WS_SS_CMD dovrax ");
const QString kJukebox = QStringLiteral("WS_SS_CMD dovrax sendex cdj:");

// tiro-sim with its stdout on a pipe of the test's own, so that a test can leave it unread the way
// a terminal that falls behind does.
class Sim {
public:
    ~Sim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        if (m_stdout >= 0)
            ::close(m_stdout);
    }

    // Starts it with a free panel port and a free cover page port, and reads its lines up to the
    // one that says where the page is served (or, with --no-http, the first one).
    bool start(const QStringList& arguments)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        m_stdout = pipe[0];
        const int childEnd = pipe[1];
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([childEnd] {
            ::dup2(childEnd, STDOUT_FILENO);
            // A test that aborts must not leave its simulator running.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process.start(qEnvironmentVariable("TIRO_SIM"),
                        QStringList{"--port", "0", "--http-port", "0"} + arguments);
        ::close(childEnd);
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(
            QStringLiteral("^tiro-sim: listening on (\\S+):(\\d+)$"));
        static const QRegularExpression cover(
            QStringLiteral("^tiro-sim: cover page at http://(\\S+):(\\d+)/cover\\.asp$"));
        const bool http = !arguments.contains(QStringLiteral("--no-http"));
        while (const auto line = readLine()) {
            if (const auto match = listening.match(*line); match.hasMatch()) {
                if (port == 0)
                    port = quint16(match.captured(2).toUInt());
                listening_.append(match.captured(1));
            } else if (const auto page = cover.match(*line); page.hasMatch()) {
                httpPort = quint16(page.captured(2).toUInt());
            } else {
                break;
            }
            if (port != 0 && (!http || httpPort != 0))
                return true;
        }
        return false;
    }

    // One line of its output, waiting at most 10 s.
    std::optional<QString> readLine()
    {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            if (const qsizetype end = m_output.indexOf('\n'); end >= 0) {
                const QString line = QString::fromUtf8(m_output.left(end));
                m_output.remove(0, end + 1);
                return line;
            }
            pollfd ready = {m_stdout, POLLIN, 0};
            if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
                return std::nullopt;
            char bytes[4096];
            const ssize_t got = ::read(m_stdout, bytes, sizeof bytes);
            if (got <= 0)
                return std::nullopt;
            m_output.append(bytes, got);
        }
    }

    QProcess& process() { return m_process; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    quint16 port = 0;
    quint16 httpPort = 0;
    QStringList listening_; // addresses as printed, in order

private:
    QProcess m_process;
    int m_stdout = -1;
    QByteArray m_output;
};

// A panel's end of a connection, reading with generous deadlines.
struct Peer {
    QTcpSocket socket;
    wire::LineReader reader;

    bool connectTo(const QHostAddress& address, quint16 port)
    {
        socket.connectToHost(address, port);
        return socket.waitForConnected(10000);
    }
    std::optional<wire::ServerFrame> frame()
    {
        const QDeadlineTimer deadline(10000);
        for (;;) {
            if (const auto line = reader.next())
                return wire::decodeServerFrame(*line);
            if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            reader.append(socket.readAll());
        }
    }
    bool greeted()
    {
        const auto first = frame();
        return first && std::holds_alternative<wire::Hello>(*first);
    }
    std::optional<wire::Reply> reply()
    {
        const auto next = frame();
        if (!next || !std::holds_alternative<wire::Reply>(*next))
            return std::nullopt;
        return std::get<wire::Reply>(*next);
    }
    void send(const QByteArray& frames)
    {
        socket.write(frames);
        socket.flush();
    }
};

// What reaches an address and port: a greeting, an HTTP answer, or nothing.
bool greets(const QHostAddress& address, quint16 port)
{
    Peer peer;
    return peer.connectTo(address, port) && peer.greeted();
}

bool servesCoverPage(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(10000))
        return false;
    socket.write("GET /cover.asp HTTP/1.1\r\nHost: tiro\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("</html>") && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 200") && answer.contains("</html>");
}

bool refuses(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return !socket.waitForConnected(10000) &&
           socket.error() == QAbstractSocket::ConnectionRefusedError;
}

bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

} // namespace

class TestSimTraffic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void delayLineKeepsSpacing();
    void delayLineStopsWhenCleared();
    void delayLineHandsOnLongRunWhole();
    void serviceLineSkipsGoneOwners();
    void pipelinedRepliesInOrder_data();
    void pipelinedRepliesInOrder();
    void latency_data();
    void latency();
    void serviceSpacesReplies_data();
    void serviceSpacesReplies();
    void serviceServesClientsInTurn();
    void listen_data();
    void listen();
    void refusedBeforeListening_data();
    void refusedBeforeListening();
    void stopsAtOnce_data();
    void stopsAtOnce();
};

void TestSimTraffic::delayLineKeepsSpacing()
{
    // Frames behind wait for their own time, not for the ones in front to be handed on first.
    QElapsedTimer clock;
    QList<QPair<QByteArray, qint64>> released; // frame, ms after the start; "" for the break
    DelayLine line(150ms, [&](const DelayLine::Frame& frame) {
        released.append({frame.value_or(QByteArray()), clock.elapsed()});
    });
    clock.start();
    line.push(QByteArray("a"));
    QTest::qWait(60);
    line.push(QByteArray("b"));
    line.push(std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 3, 10000);
    QCOMPARE(released.at(0).first, QByteArray("a"));
    QCOMPARE(released.at(1).first, QByteArray("b"));
    QCOMPARE(released.at(2).first, QByteArray());
    QVERIFY2(released.at(0).second >= 150, qPrintable(QString::number(released.at(0).second)));
    QVERIFY(released.at(1).second >= 60 + 150);
    // Handed on one after the other, "b" would come a whole delay after "a".
    QVERIFY2(released.at(1).second - released.at(0).second < 150,
             qPrintable(QString::number(released.at(1).second - released.at(0).second)));
    QVERIFY(line.isEmpty());
}

void TestSimTraffic::delayLineStopsWhenCleared()
{
    // A frame that ends the connection clears the line: nothing behind it may be handed on to a
    // client that is being deleted.
    QList<QByteArray> released;
    DelayLine* line = nullptr;
    DelayLine owned(1ms, [&](const DelayLine::Frame& frame) {
        released.append(*frame);
        if (*frame == "bad")
            line->clear();
    });
    line = &owned;
    for (const char* frame : {"1", "bad", "2", "3"})
        owned.push(QByteArray(frame));
    QTRY_VERIFY_WITH_TIMEOUT(owned.isEmpty(), 10000);
    // It serves again afterwards, in order: a frame left behind the clearing would come first.
    owned.push(QByteArray("later"));
    QTRY_VERIFY_WITH_TIMEOUT(released.contains("later"), 10000);
    QCOMPARE(released, (QList<QByteArray>{"1", "bad", "later"}));
}

void TestSimTraffic::delayLineHandsOnLongRunWhole()
{
    // More frames fall due at once than are handed on in one turn of the event loop; the rest
    // follow in later turns, in order, while other events are served between.
    constexpr int kFrames = 2000;
    QList<int> released;
    int turnsBetween = 0;
    DelayLine line(1ms, [&](const DelayLine::Frame& frame) { released.append(frame->toInt()); });
    for (int i = 0; i < kFrames; ++i)
        line.push(QByteArray::number(i));
    QThread::msleep(20); // all due before the event loop first looks
    QTimer otherWork;
    QObject::connect(&otherWork, &QTimer::timeout, [&] {
        if (!released.isEmpty() && released.size() < kFrames)
            ++turnsBetween;
    });
    otherWork.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), kFrames, 10000);
    for (int i = 0; i < kFrames; ++i)
        QCOMPARE(released.at(i), i);
    QVERIFY(turnsBetween > 0);
}

void TestSimTraffic::serviceLineSkipsGoneOwners()
{
    // A client that goes while its commands wait must not be called back: it is being deleted.
    // Its command under way still ends, and those behind it are handled in their turn.
    QStringList events;
    auto gone = std::make_unique<QObject>();
    QObject staying;
    ServiceLine line(2ms);
    const auto task = [&events](QObject* owner, const QString& name) {
        return ServiceLine::Task{owner, [&events, name] { events << name + " started"; },
                                 [&events, name] { events << name + " ended"; }};
    };
    line.push(task(gone.get(), QStringLiteral("a")));
    line.push(task(&staying, QStringLiteral("b")));
    line.push(task(gone.get(), QStringLiteral("c")));
    line.push(task(&staying, QStringLiteral("d")));
    QCOMPARE(events, QStringList{"a started"});
    gone.reset();
    // The line serves in order: once a last task has ended, a call for "c" would have come.
    line.push(task(&staying, QStringLiteral("e")));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("e ended"), 10000);
    QCOMPARE(events, (QStringList{"a started", "b started", "b ended", "d started", "d ended",
                                  "e started", "e ended"}));
    QCOMPARE(line.waiting(), 0);
}

void TestSimTraffic::pipelinedRepliesInOrder_data()
{
    QTest::addColumn<QString>("latency");
    QTest::addColumn<QString>("service");
    QTest::newRow("no latency") << "0"
                                << "0";
    QTest::newRow("1 ms latency") << "1"
                                  << "0";
    // Each command's pushes leave with its reply, after its handling.
    QTest::newRow("handled one after another") << "0"
                                               << "0.02";
}

void TestSimTraffic::pipelinedRepliesInOrder()
{
    REQUIRE_PROGRAM();
    QFETCH(QString, latency);
    QFETCH(QString, service);
    Sim sim;
    QVERIFY(sim.start({"--no-http", "--quiet", "--big-playlist", "32767", "--house", "4,100,20",
                       "--latency", latency, "--service", service}));
    Peer panel;
    QVERIFY(panel.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(panel.greeted());
    panel.send(wire::encodeCommand(1, QStringLiteral("WS_TIRO_CMD disc_panel:loadplaylist[big]")));
    QVERIFY(panel.reply());
    for (int i = 0; i < 2; ++i) // the script's own message and the new playlist's file name
        QVERIFY(panel.frame());

    // Item queries, each answered by a push, between code-name queries answered in the reply;
    // all written before the first reply is read.
    constexpr int kRequests = 10000;
    QByteArray frames;
    for (int id = 2; id < 2 + kRequests; ++id) {
        frames += id % 2 == 0
                      ? wire::encodeCommand(
                            id, kJukebox + QStringLiteral("playlist_getitem[%1]").arg(id / 2))
                      : wire::encodeCommand(id, kQuery + QStringLiteral("GetCodeName Device %1,%2")
                                                             .arg(id % 100 + 1)
                                                             .arg(id % 20 + 1));
    }
    panel.send(frames);
    for (int id = 2; id < 2 + kRequests; ++id) {
        const auto reply = panel.reply();
        QVERIFY2(reply, qPrintable(QStringLiteral("no reply %1").arg(id)));
        QCOMPARE(reply->id, qint64(id));
        if (id % 2 == 0) {
            QCOMPARE(reply->reply, QStringLiteral("OK"));
            const auto pushed = panel.frame();
            QVERIFY(pushed && std::holds_alternative<wire::Event>(*pushed));
            QVERIFY2(std::get<wire::Event>(*pushed).text.startsWith(
                         QStringLiteral("playlist_item[\"%1\",").arg(id / 2)),
                     qPrintable(std::get<wire::Event>(*pushed).text));
        } else {
            QCOMPARE(reply->reply, QStringLiteral("CODE_%1").arg(id % 20 + 1));
        }
    }
}

void TestSimTraffic::latency_data()
{
    QTest::addColumn<QString>("latency");
    QTest::addColumn<double>("milliseconds");
    QTest::addColumn<int>("pipelined");

    QTest::newRow("100 ms") << "100" << 100.0 << 20;
    QTest::newRow("half a millisecond") << "0.5" << 0.5 << 2000;
}

void TestSimTraffic::latency()
{
    REQUIRE_PROGRAM();
    QFETCH(QString, latency);
    QFETCH(double, milliseconds);
    QFETCH(int, pipelined);
    Sim sim;
    QVERIFY(sim.start({"--no-http", "--quiet", "--latency", latency}));
    Peer panel;
    QVERIFY(panel.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(panel.greeted());
    const qint64 delay = qint64(milliseconds * 1e6); // ns

    QElapsedTimer clock;
    clock.start();
    panel.send(wire::encodeCommand(1, kQuery + QStringLiteral("NumDovras")));
    const auto one = panel.reply();
    QVERIFY(one && one->reply == QStringLiteral("2"));
    QVERIFY2(clock.nsecsElapsed() >= delay, qPrintable(QString::number(clock.nsecsElapsed())));

    // Frames behind are not held up by those in front: the run takes about one delay, far from
    // one delay per frame.
    QByteArray frames;
    for (int id = 2; id < 2 + pipelined; ++id)
        frames += wire::encodeCommand(id, kQuery + QStringLiteral("NumDevices"));
    clock.restart();
    panel.send(frames);
    for (int id = 2; id < 2 + pipelined; ++id) {
        const auto reply = panel.reply();
        QVERIFY(reply);
        QCOMPARE(reply->id, qint64(id));
    }
    const qint64 took = clock.nsecsElapsed();
    QVERIFY2(took >= delay, qPrintable(QString::number(took)));
    QVERIFY2(took < delay * pipelined / 2, qPrintable(QString::number(took)));
}

void TestSimTraffic::serviceSpacesReplies_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("latency");
    QTest::addColumn<int>("burst");

    QTest::newRow("3 ms") << "3"
                          << "0" << 30;
    QTest::newRow("a tenth of a millisecond") << "0.1"
                                              << "0" << 1000;
    QTest::newRow("behind a latency") << "0.25"
                                      << "1" << 200;
}

void TestSimTraffic::serviceSpacesReplies()
{
    // A burst written at once is handled one command after another: the kth reply cannot leave
    // before k service times have passed since the burst came, however the wake-ups fall.
    REQUIRE_PROGRAM();
    QFETCH(QString, service);
    QFETCH(QString, latency);
    QFETCH(int, burst);
    Sim sim;
    QVERIFY(sim.start({"--no-http", "--quiet", "--service", service, "--latency", latency}));
    Peer panel;
    QVERIFY(panel.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(panel.greeted());
    const qint64 serviceNs = qRound64(service.toDouble() * 1e6);
    const qint64 latencyNs = qRound64(latency.toDouble() * 1e6);

    QByteArray frames;
    for (int id = 1; id <= burst; ++id)
        frames +=
            wire::encodeCommand(id, kQuery + QStringLiteral("GetDeviceName %1").arg(id % 3 + 1));
    QElapsedTimer clock;
    clock.start();
    panel.send(frames);
    for (int id = 1; id <= burst; ++id) {
        const auto reply = panel.reply();
        const qint64 came = clock.nsecsElapsed();
        QVERIFY2(reply, qPrintable(QStringLiteral("no reply %1").arg(id)));
        QCOMPARE(reply->id, qint64(id));
        QVERIFY(!reply->reply.isEmpty());
        QVERIFY2(came >= latencyNs + id * serviceNs,
                 qPrintable(QStringLiteral("reply %1 after %2 ns").arg(id).arg(came)));
    }
}

void TestSimTraffic::serviceServesClientsInTurn()
{
    // One line for the whole server: a second panel's command waits for the first panel's
    // commands that came before it, and is handled after them.
    REQUIRE_PROGRAM();
    constexpr int kBurst = 10;
    constexpr qint64 kServiceNs = 20'000'000;
    Sim sim;
    QVERIFY(sim.start({"--no-http", "--service", "20"}));
    Peer first;
    Peer second;
    QVERIFY(first.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(first.greeted());
    QVERIFY(second.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(second.greeted());

    QByteArray frames;
    for (int id = 1; id <= kBurst; ++id)
        frames += wire::encodeCommand(id, kQuery + QStringLiteral("NumDovras"));
    QElapsedTimer clock;
    clock.start();
    first.send(frames);
    // Once the first reply is out, the rest of the burst is queued behind it.
    const auto firstReply = first.reply();
    QVERIFY(firstReply && firstReply->id == 1);
    second.send(wire::encodeCommand(1, kQuery + QStringLiteral("NumDevices")));
    const auto secondReply = second.reply();
    QVERIFY(secondReply && secondReply->id == 1);
    QVERIFY2(clock.nsecsElapsed() >= (kBurst + 1) * kServiceNs,
             qPrintable(QString::number(clock.nsecsElapsed())));
    for (int id = 2; id <= kBurst; ++id) {
        const auto reply = first.reply();
        QVERIFY(reply);
        QCOMPARE(reply->id, qint64(id));
    }
    // The log names them in the order they were taken up.
    QStringList taken;
    while (taken.size() < kBurst + 1) {
        const auto line = sim.readLine();
        QVERIFY(line);
        if (line->contains(QLatin1String(": WS_"))) // not a line about clients or addresses
            taken << *line;
    }
    QStringList expected(kBurst, QStringLiteral("client 1: WS_SS_CMD dovrax NumDovras"));
    expected << QStringLiteral("client 2: WS_SS_CMD dovrax NumDevices");
    QCOMPARE(taken, expected);
}

void TestSimTraffic::listen_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("served");
    QTest::addColumn<QStringList>("refused");

    QTest::newRow("another loopback address only")
        << QStringList{"--listen", "127.0.0.2"} << QStringList{"127.0.0.2"}
        << QStringList{"127.0.0.1"};
    QTest::newRow("two addresses") << QStringList{"--listen", "127.0.0.2", "--listen", "127.0.0.1"}
                                   << QStringList{"127.0.0.2", "127.0.0.1"} << QStringList{};
    QTest::newRow("IPv6 loopback")
        << QStringList{"--listen", "::1"} << QStringList{"::1"} << QStringList{"127.0.0.1"};
    QTest::newRow("default") << QStringList{} << QStringList{"127.0.0.1", "::1"}
                             << QStringList{"127.0.0.2"};
}

void TestSimTraffic::listen()
{
    REQUIRE_PROGRAM();
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, served);
    QFETCH(QStringList, refused);
    if ((arguments.contains(QStringLiteral("::1")) || arguments.isEmpty()) && !hasIpv6Loopback())
        QSKIP("this machine has no ::1");
    Sim sim;
    QVERIFY(sim.start(QStringList{"--quiet"} + arguments));
    QStringList printed;
    for (const QString& address : served)
        printed.append(address.contains(u':') ? u'[' + address + u']' : address);
    QCOMPARE(sim.listening_, printed);
    for (const QString& address : served) {
        QVERIFY2(greets(QHostAddress(address), sim.port), qPrintable(address));
        QVERIFY2(servesCoverPage(QHostAddress(address), sim.httpPort), qPrintable(address));
    }
    for (const QString& address : refused) {
        QVERIFY2(refuses(QHostAddress(address), sim.port), qPrintable(address));
        QVERIFY2(refuses(QHostAddress(address), sim.httpPort), qPrintable(address));
    }
    // Loopback addresses need no warning.
    QCOMPARE(sim.errors(), QString());
}

void TestSimTraffic::refusedBeforeListening_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("host name as address")
        << QStringList{"--listen", "127.0.0.2", "--listen", "localhost"}
        << R"(tiro-sim: --listen takes an IPv4 or IPv6 address, such as 127.0.0.2 or ::1, not "localhost")";
    QTest::newRow("negative latency")
        << QStringList{"--latency", "-1"}
        << R"(tiro-sim: --latency takes milliseconds from 0 to 60000, such as 2 or 0.5, not "-1")";
    QTest::newRow("empty big playlist")
        << QStringList{"--big-playlist", "0"}
        << R"(tiro-sim: --big-playlist takes a number from 1 to 32767, not "0")";
    QTest::newRow("service time in seconds")
        << QStringList{"--service", "0.1s"}
        << R"(tiro-sim: --service takes milliseconds from 0 to 60000, such as 2 or 0.5, not "0.1s")";
}

void TestSimTraffic::refusedBeforeListening()
{
    REQUIRE_PROGRAM();
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    process.start(qEnvironmentVariable("TIRO_SIM"), QStringList{"--port", "0"} + arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), message + u'\n');
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestSimTraffic::stopsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("pipelined");

    QTest::newRow("idle") << QStringList{"--quiet"} << 0;
    QTest::newRow("frames waiting out a latency") << QStringList{"--latency", "5000"} << 10;
    // 10,000 commands print about 500 KB, far more than a pipe holds.
    QTest::newRow("output nobody reads") << QStringList{} << 10000;
}

void TestSimTraffic::stopsAtOnce()
{
    REQUIRE_PROGRAM();
    QFETCH(QStringList, arguments);
    QFETCH(int, pipelined);
    Sim sim;
    QVERIFY(sim.start(QStringList{"--no-http"} + arguments));
    Peer panel;
    QVERIFY(panel.connectTo(QHostAddress::LocalHost, sim.port));
    QVERIFY(panel.greeted());
    QByteArray frames;
    for (int id = 1; id <= pipelined; ++id)
        frames += wire::encodeCommand(id, kQuery + QStringLiteral("NumDevices"));
    panel.send(frames);
    if (!arguments.contains(QStringLiteral("--latency"))) {
        // The replies all come while the output waits unread.
        for (int id = 1; id <= pipelined; ++id) {
            const auto reply = panel.reply();
            QVERIFY(reply);
            QCOMPARE(reply->id, qint64(id));
        }
    }
    QElapsedTimer clock;
    clock.start();
    sim.process().terminate();
    // A generous bound: this checks that it does not wait for anything, not how fast it is.
    QVERIFY2(sim.process().waitForFinished(1000), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimTraffic)
#include "test_sim_traffic.moc"
