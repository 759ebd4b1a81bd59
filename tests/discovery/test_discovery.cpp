// SPDX-License-Identifier: MIT
// DNS-SD end to end, inside namespaces of the test's own: the simulator's announcement, services
// published by avahi's own tool, the panel's --find-servers and the browser it is built on.
#include "find_servers.h"
#include "found_server.h"
#include "mdns_namespace.h"
#include "server_browser.h"
#include "sim_process.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

namespace {

bool waitForAnnouncement(const SimProcess& sim)
{
    return QTest::qWaitFor([&] { return sim.output().contains(QLatin1String("announced \"")); },
                           10000);
}

Finished findServers()
{
    return runToEnd(QStringLiteral(DISC_PANEL_PROGRAM), {QStringLiteral("--find-servers")});
}

// The last sighting of `name`, at `address` when one is given; the daemon may still tell of
// servers that earlier tests stopped, until their records expire.
std::optional<FoundServer> named(const QSignalSpy& found, const QString& name,
                                 const QString& address = {})
{
    for (qsizetype i = found.size() - 1; i >= 0; --i) {
        const auto server = found.at(i).at(0).value<FoundServer>();
        if (server.name == name && (address.isEmpty() || server.address == address))
            return server;
    }
    return std::nullopt;
}

// What the spy saw, for a failure's message.
QByteArray sightings(const QSignalSpy& found)
{
    QStringList seen;
    for (const QVariantList& signal : found) {
        const auto server = signal.at(0).value<FoundServer>();
        seen.append(server.name + u' ' + addressText(server.address, server.port));
    }
    return ("seen: " + seen.join(QStringLiteral(", "))).toUtf8();
}

QString line(const QString& name, const SimProcess& sim)
{
    return name + QStringLiteral("\t127.0.0.1:") + QString::number(sim.port());
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
    std::unique_ptr<MdnsDaemons> m_daemons;
    QTemporaryDir m_state;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void commandLineListsEveryTiroServerAndNothingElse();
    void serverThatGoesAwayIsLostAndKeepsItsIdAcrossRestarts();
    void takenNameGetsTheNextOne();
    void foundAtTheAddressOfItsFamily_data();
    void foundAtTheAddressOfItsFamily();
    void nothingFoundIsNoError();
    void withoutDnsSd_data();
    void withoutDnsSd();
};

void TestDiscovery::initTestCase()
{
    if (!mdns_namespace::skipReason().isEmpty())
        QSKIP(qPrintable(mdns_namespace::skipReason()));
    // The simulator keeps its id here, never in the user's own state folder.
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    m_daemons = std::make_unique<MdnsDaemons>();
    QVERIFY2(m_daemons->startBus() && m_daemons->startAvahi(), qPrintable(m_daemons->error()));
}

void TestDiscovery::init()
{
    if (!mdns_namespace::skipReason().isEmpty())
        QSKIP(qPrintable(mdns_namespace::skipReason()));
    // A row that stopped the daemons leaves them stopped; each test starts from both running.
    if (!m_daemons->avahiRunning()) {
        m_daemons->stopBus();
        QVERIFY2(m_daemons->startBus() && m_daemons->startAvahi(), qPrintable(m_daemons->error()));
    }
}

void TestDiscovery::cleanupTestCase()
{
    if (!m_daemons)
        return;
    m_daemons.reset();
    // Every daemon, simulator and publisher that the tests started has ended with them.
    QTRY_COMPARE_WITH_TIMEOUT(mdns_namespace::runningHere(mdns_namespace::kStarted), QStringList(),
                              5000);
}

void TestDiscovery::commandLineListsEveryTiroServerAndNothingElse()
{
    SimProcess living, kitchen;
    QVERIFY2(living.start({"--announce", "Living room", "--server-id", "living-1"}),
             qPrintable(living.error()));
    QVERIFY2(kitchen.start({"--announce", "Kitchen", "--server-id", "kitchen-1"}),
             qPrintable(kitchen.error()));
    QVERIFY(waitForAnnouncement(living));
    QVERIFY(waitForAnnouncement(kitchen));
    QVERIFY(living.output().contains(QLatin1String("loopback only")));
    // A server that is not the simulator, published by avahi itself, and three decoys: another
    // service type, a TIRO service of a protocol this panel does not speak, and one at port 0.
    // And a name that a direction override would make read as an address.
    Published attic, printer, future, zero, spoof;
    QVERIFY(attic.start({"Attic \"tab\"", "_tiro._tcp", "4242", "proto=1", "id=attic"}));
    QVERIFY(printer.start({"Printer", "_ipp._tcp", "631"}));
    QVERIFY(future.start({"Future", "_tiro._tcp", "4343", "proto=3"}));
    QVERIFY(zero.start({"Zero", "_tiro._tcp", "0", "proto=1"}));
    QVERIFY(spoof.start({QStringLiteral("evil\u202e2112:tsohlacol"), "_tiro._tcp", "4444"}));

    const Finished found = findServers();
    QCOMPARE(found.err, QString());
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("Attic \"tab\"\t127.0.0.1:4242"), line("Kitchen", kitchen),
                          line("Living room", living),
                          QStringLiteral("evil<U+202E>2112:tsohlacol\t127.0.0.1:4444")}));
}

void TestDiscovery::serverThatGoesAwayIsLostAndKeepsItsIdAcrossRestarts()
{
    ServerBrowser browser;
    QSignalSpy found(&browser, &ServerBrowser::found);
    QSignalSpy lost(&browser, &ServerBrowser::lost);
    QVERIFY2(browser.start(), qPrintable(browser.error()));

    auto sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({"--announce", "Den"}), qPrintable(sim->error()));
    const QString v4 = QStringLiteral("127.0.0.1");
    QTRY_VERIFY2_WITH_TIMEOUT(named(found, QStringLiteral("Den"), v4), sightings(found).constData(),
                              10000);
    const FoundServer first = *named(found, QStringLiteral("Den"), v4);
    // Never told of at its IPv6 address first: the one answer is the IPv4 one.
    for (const QVariantList& signal : std::as_const(found)) {
        const auto server = signal.at(0).value<FoundServer>();
        if (server.name == first.name)
            QCOMPARE(server.address, v4);
    }
    found.clear();
    QCOMPARE(first.name, QStringLiteral("Den"));
    QCOMPARE(first.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(first.port, sim->port());
    QVERIFY(dns_sd::isValidServerId(first.id));
    // The id was made once and kept in the state folder.
    QFile kept(m_state.filePath(QStringLiteral("tiro-sim/server-id")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(kept.readAll()).trimmed(), first.id);

    sim.reset();
    QTRY_VERIFY_WITH_TIMEOUT(lost.contains(QVariantList{first.key}), 10000);

    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({"--announce", "Den"}), qPrintable(sim->error()));
    QTRY_VERIFY2_WITH_TIMEOUT(named(found, QStringLiteral("Den"), v4), sightings(found).constData(),
                              10000);
    const FoundServer again = *named(found, QStringLiteral("Den"), v4);
    QCOMPARE(again.id, first.id);
    QCOMPARE(again.port, sim->port());
}

void TestDiscovery::takenNameGetsTheNextOne()
{
    SimProcess first, second;
    QVERIFY2(first.start({"--announce", "Den", "--server-id", "den-1"}), qPrintable(first.error()));
    QVERIFY(waitForAnnouncement(first));
    QVERIFY2(second.start({"--announce", "Den", "--server-id", "den-2"}),
             qPrintable(second.error()));
    QVERIFY(waitForAnnouncement(second));
    QVERIFY2(second.output().contains(QLatin1String("announced \"Den #2\"")),
             qPrintable(second.output()));
    const Finished found = findServers();
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{line("Den", first), line("Den #2", second)}));
}

// The test's daemon speaks mDNS over IPv4 alone. A server with an address of each family is
// found at its IPv4 address, every time; one with an IPv6 address alone, at that.
void TestDiscovery::foundAtTheAddressOfItsFamily_data()
{
    QTest::addColumn<QStringList>("listen");
    QTest::addColumn<QString>("host");
    // An id of its own for each row: the id names the server's host, and the daemon may still
    // hold the addresses of the last row's for a moment.
    QTest::newRow("both loopbacks") << QStringList{"--server-id", "porch"} << "127.0.0.1";
    QTest::newRow("IPv6 alone") << QStringList{"--listen", "::1", "--server-id", "porch-v6"}
                                << "[::1]";
}

void TestDiscovery::foundAtTheAddressOfItsFamily()
{
    QFETCH(QStringList, listen);
    QFETCH(QString, host);
    for (int run = 0; run < 3; ++run) {
        SimProcess sim;
        QVERIFY2(sim.start(listen + QStringList{"--announce", "Porch"}),
                 qPrintable(sim.error()));
        QVERIFY(waitForAnnouncement(sim));
        const QString expected = QStringLiteral("Porch\t%1:%2").arg(host).arg(sim.port());
        // A listing may come before avahi has resolved the service, and then names nothing;
        // the first that names it must name it at the right address, not a later one.
        const QString named = QStringLiteral("Porch\t");
        QString out;
        for (const QDeadlineTimer deadline(20000);
             !out.contains(named) && !deadline.hasExpired();)
            out = findServers().out;
        QCOMPARE(out.split(u'\n', Qt::SkipEmptyParts), QStringList{expected});
    }
}

void TestDiscovery::nothingFoundIsNoError()
{
    const Finished found = findServers();
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out, QString());
    QCOMPARE(found.err.count(u'\n'), 1);
}

void TestDiscovery::withoutDnsSd_data()
{
    QTest::addColumn<bool>("keepBus");
    QTest::addColumn<QString>("cause");
    QTest::newRow("no avahi-daemon") << true << "avahi-daemon is not running";
    QTest::newRow("no system bus") << false << "no system bus";
}

void TestDiscovery::withoutDnsSd()
{
    QFETCH(bool, keepBus);
    QFETCH(QString, cause);
    m_daemons->stopAvahi();
    if (!keepBus)
        m_daemons->stopBus();

    const Finished found = findServers();
    QCOMPARE(found.status, 1);
    QCOMPARE(found.out, QString());
    QCOMPARE(found.err.count(u'\n'), 1);
    QVERIFY2(found.err.contains(QLatin1String("DNS-SD")) && found.err.contains(cause),
             qPrintable(found.err));

    // The simulator says so in one line and serves on.
    SimProcess sim;
    QVERIFY2(sim.start({"--announce", "Den"}), qPrintable(sim.error()));
    QTRY_COMPARE(sim.errors().count(u'\n'), 1);
    QVERIFY2(sim.errors().contains(QLatin1String("DNS-SD")), qPrintable(sim.errors()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.port());
    QVERIFY(socket.waitForReadyRead(5000));
    QVERIFY(socket.readLine().contains("\"hello\":\"tiro\""));
}

int main(int argc, char* argv[])
{
    // Before any thread: a process with threads cannot enter a mount namespace.
    mdns_namespace::enter();
    QCoreApplication app(argc, argv);
    TestDiscovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery.moc"
