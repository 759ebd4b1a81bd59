// SPDX-License-Identifier: MIT
// A peer that vanishes without a word, as a powered-off server or a pulled cable does: the
// link finds it by the transport's own dead-peer detection, and a peer that is merely stopped
// is no dead peer. It drops packets with nftables, so it runs as root in a network namespace of
// its own, which it enters by starting itself again inside `unshare -n`.
#include "link_fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

namespace {

const char* const kInsideNamespace = "DISC_LINK_TEST_NAMESPACE";

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Every packet to or from the port is dropped from now on, in this namespace alone.
bool dropTraffic(quint16 port)
{
    const QString rules = QStringLiteral("table inet vanish {\n"
                                         "  chain input { type filter hook input priority 0;\n"
                                         "    tcp dport %1 drop\n    tcp sport %1 drop\n  }\n"
                                         "}\n")
                              .arg(port);
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(rules.toUtf8());
    nft.closeWriteChannel();
    return nft.waitForFinished(10'000) && nft.exitCode() == 0;
}

} // namespace

class TestDeadPeer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void vanishedPeerIsFound_data();
    void vanishedPeerIsFound();
};

void TestDeadPeer::initTestCase()
{
    if (!qEnvironmentVariableIsSet(kInsideNamespace))
        QSKIP("runs inside a network namespace of its own; see main()");
    QVERIFY(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}));
}

void TestDeadPeer::vanishedPeerIsFound_data()
{
    QTest::addColumn<bool>("sending");
    // Data that goes unacknowledged ends the connection at the user timeout; an idle
    // connection ends when its keepalive probes go unanswered.
    QTest::newRow("while a request is out") << true;
    QTest::newRow("while idle") << false;
}

void TestDeadPeer::vanishedPeerIsFound()
{
    QFETCH(bool, sending);
    TcpLink::Timeouts timeouts = quickTimeouts(60s); // longer than the detection
    timeouts.reconnectFirst = 60s;
    Connected fixture(timeouts);
    QVERIFY(fixture.connect());
    QCOMPARE(sendAndWait(fixture.link, "before"), QStringLiteral("before"));
    QVERIFY(dropTraffic(fixture.peer.port()));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connection to the server closed"));
    QElapsedTimer timer;
    timer.start();
    std::optional<RequestOutcome> outcome;
    QObject context;
    if (sending)
        fixture.link.request("lost", &context, [&](const RequestOutcome& came) { outcome = came; });
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.link.isConnected(), 30'000);
    qInfo("a vanished peer found after %.1f s", timer.elapsed() / 1000.0);
    QVERIFY(timer.elapsed() >= 4'000); // no guess: the transport said so
    if (sending) {
        QVERIFY(outcome);
        QCOMPARE(outcome->failure, RequestFailure::ConnectionLost);
    }
}

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet(kInsideNamespace) && geteuid() == 0 &&
        !QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty() &&
        !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
        // Again, inside a namespace whose loopback and rules are its own.
        qputenv(kInsideNamespace, "1");
        QStringList arguments{QStringLiteral("-n"), QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QProcess inside;
        inside.setProcessChannelMode(QProcess::ForwardedChannels);
        inside.start(QStringLiteral("unshare"), arguments);
        if (!inside.waitForFinished(-1))
            return 1;
        return inside.exitStatus() == QProcess::NormalExit ? inside.exitCode() : 1;
    }
    QCoreApplication app(argc, argv);
    TestDeadPeer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dead_peer.moc"
