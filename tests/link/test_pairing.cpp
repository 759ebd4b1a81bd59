// SPDX-License-Identifier: MIT
// Pairing with a server that serves only the panels it knows, against the real tiro-sim
// --tls --require-pairing: an unpaired panel is refused and its commands do nothing, the code
// goes only to the key saved, and a wrong code is refused where the right one pairs.
#include "key_id.h"
#include "link_fixtures.h"
#include "pairing_request.h"
#include "pairing_wire.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "tls_client.h"
#include "tls_identity.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A simulator that serves only paired panels, with a state folder of its own.
struct PairingSim {
    QTemporaryDir state;
    SimProcess process;

    bool start()
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        return process.start({QStringLiteral("--tls"), QStringLiteral("--require-pairing")}) &&
               QTest::qWaitFor([this] { return !process.pairingCode().isEmpty(); });
    }
};

struct Offer {
    PairingRequest::Outcome outcome = PairingRequest::Outcome::Failed;
    QString why;
};

Offer offer(const SimProcess& sim, const QString& keyId, const QString& keyFile,
            const QString& code)
{
    PairingRequest request(QStringLiteral("127.0.0.1"), sim.port(), keyId, keyFile, code, 5s);
    QSignalSpy finished(&request, &PairingRequest::finished);
    request.start();
    if (!finished.wait(kGenerousMs))
        return {};
    return {finished.at(0).at(0).value<PairingRequest::Outcome>(), finished.at(0).at(1).toString()};
}

// A client of the test's own inside TLS, with the key in `keyFile`, that writes frames and reads
// what the server sends, line by line.
class RawClient {
public:
    // The first line inside TLS; a word of what failed instead.
    QByteArray open(quint16 port, const QString& keyFile)
    {
        const TlsIdentity own = keptTlsIdentity(keyFile, QStringLiteral("test"));
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForReadyRead(kGenerousMs) || !m_socket.canReadLine())
            return "no invitation";
        m_socket.readLine();
        QSslConfiguration configuration = tls_client::configuration();
        configuration.setPrivateKey(own.privateKey);
        configuration.setLocalCertificate(own.certificate);
        m_socket.setSslConfiguration(configuration);
        m_socket.startClientEncryption();
        if (!m_socket.waitForEncrypted(kGenerousMs))
            return "no handshake";
        return send({}, 1);
    }
    // What the server sends from now on, until it has sent `lines` whole lines.
    QByteArray send(const QByteArray& frames, int lines)
    {
        m_socket.write(frames);
        QByteArray received;
        while (received.count('\n') < lines &&
               (m_socket.canReadLine() || m_socket.waitForReadyRead(kGenerousMs))) {
            while (received.count('\n') < lines && m_socket.canReadLine())
                received += m_socket.readLine();
        }
        return received;
    }

private:
    QSslSocket m_socket;
};

int refusalsWritten = 0;

void countRefusals(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("connection attempt failed")))
        ++refusalsWritten;
}

} // namespace

class TestPairing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unpairedPanelIsRefused();
    void offers_data();
    void offers();
};

// Refused at Connect, with the server's key proved and told; the key of its own that the panel
// presented is made once, mode 0600. A command of an unpaired panel gets the same answer as any
// other and is never taken up: the simulator's log, which names each command it takes, has none.
void TestPairing::unpairedPanelIsRefused()
{
    PairingSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.process.error()));
    QTemporaryDir panel;
    const QString keyFile = panel.filePath(QStringLiteral("state/disc_panel/tls-key.pem"));
    TcpLink link(quickTimeouts());
    link.setClientKeyFile(keyFile);
    refusalsWritten = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countRefusals);
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), sim.process.port()),
             int(ConnectResult::NotPaired));
    QTRY_COMPARE(link.status().refusal, LinkStatus::Refusal::NotPaired);
    // The link goes on trying; the user is told once, not at every try.
    QTRY_VERIFY(sim.process.output().contains(QLatin1String("client 3 is not paired")));
    qInstallMessageHandler(previous);
    QCOMPARE(refusalsWritten, 1);
    QCOMPARE(link.status().keyId, sim.process.tlsId());
    QVERIFY(!link.isConnected());
    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(keyFile) & ~user, QFile::ReadOwner | QFile::WriteOwner);

    RawClient raw;
    QCOMPARE(raw.open(sim.process.port(), keyFile),
             wire::encodePairing(wire::PairingAnswer::Required));
    QCOMPARE(raw.send(wire::encodeCommand(1, QStringLiteral("WS_TIRO_CMD disc_panel:next")) +
                          wire::encodeCommand(2, QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS")),
                      2),
             wire::encodeNotPaired(1) + wire::encodeNotPaired(2));
    QCOMPARE(sim.process.commandsOf(1) + sim.process.commandsOf(2) + sim.process.commandsOf(3),
             QStringList());
    QVERIFY(!sim.process.output().contains(QLatin1String("GETPLAYLISTS")));
}

void TestPairing::offers_data()
{
    QTest::addColumn<QString>("code");  // CODE: the one the simulator printed
    QTest::addColumn<bool>("keySaved"); // false: another id than the server's is saved
    QTest::addColumn<PairingRequest::Outcome>("outcome");
    QTest::newRow("the code printed pairs")
        << QStringLiteral("CODE") << true << PairingRequest::Outcome::Paired;
    QTest::newRow("a wrong code is refused")
        << QStringLiteral("00000000") << true << PairingRequest::Outcome::Refused;
    QTest::newRow("to another key than the one saved, nothing is sent")
        << QStringLiteral("CODE") << false << PairingRequest::Outcome::Failed;
}

void TestPairing::offers()
{
    QFETCH(QString, code);
    QFETCH(bool, keySaved);
    QFETCH(PairingRequest::Outcome, outcome);
    PairingSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.process.error()));
    QTemporaryDir panel;
    const QString keyFile = panel.filePath(QStringLiteral("tls-key.pem"));
    QVERIFY(keptTlsIdentity(keyFile, QStringLiteral("disc_panel")).error.isEmpty());
    const QString printed = sim.process.pairingCode();
    const QString id = keySaved ? sim.process.tlsId() : key_id::fromPublicKey("another key");
    const Offer answer = offer(sim.process, id, keyFile, QString(code).replace("CODE", printed));
    QVERIFY2(answer.outcome == outcome, qPrintable(answer.why));

    const bool paired = outcome == PairingRequest::Outcome::Paired;
    QCOMPARE(sim.process.output().contains(QLatin1String("a pairing code refused")),
             outcome == PairingRequest::Outcome::Refused);
    // Used or not, the code is never written anywhere but on its own line.
    QCOMPARE(sim.process.output().count(printed), 1);
    QVERIFY(!sim.process.errors().contains(printed));
    TcpLink link(quickTimeouts());
    link.setClientKeyFile(keyFile);
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), sim.process.port()),
             int(paired ? ConnectResult::Connected : ConnectResult::NotPaired));
    if (paired) {
        // A push for the paired panels never reaches one that is not: what an unpaired client
        // gets next is the answer to its own command, though the push left before it.
        QTemporaryDir strangerKey;
        RawClient stranger;
        QCOMPARE(stranger.open(sim.process.port(), strangerKey.filePath(QStringLiteral("key"))),
                 wire::encodePairing(wire::PairingAnswer::Required));
        QSignalSpy pushed(&link, &ServerLink::ServerEvent);
        ask(link, QStringLiteral("WS_SS_CMD dovrax sendex cdj:playlist_getfilename"));
        QTRY_COMPARE(pushed.count(), 1);
        QCOMPARE(stranger.send(wire::encodeCommand(1, QStringLiteral("x")), 1),
                 wire::encodeNotPaired(1));
        QVERIFY(ask(link, QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS"))
                    .reply.value_or(QString())
                    .contains(QLatin1String("rock.m3u")));
        QCOMPARE(offer(sim.process, id, keyFile, printed).outcome,
                 PairingRequest::Outcome::AlreadyPaired);
        // A new code, for the next panel.
        QVERIFY(sim.process.pairingCode() != printed);
    }
}

QTEST_GUILESS_MAIN(TestPairing)
#include "test_pairing.moc"
