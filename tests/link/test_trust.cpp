// SPDX-License-Identifier: MIT
// The link's trust in a server: TLS to a server that invites to it, its key pinned on first use,
// and nothing at all (no frame, not one byte inside TLS or in plain text) for a server that does
// not prove the pinned key. Peers on loopback, with keys made by the simulator's own code.
#include "console.h"
#include "link_fixtures.h"
#include "tcp_link.h"
#include "tls_identity.h"
#include "tls_listener.h"
#include "wire_format.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A server on 127.0.0.1 that speaks TLS with one key, or plain text, or bytes of a test's
// choice; it records every byte it was given inside TLS (or in plain text, for the others), and
// answers each command of a greeted connection with its text.
class TrustPeer : public QObject {
public:
    enum class Kind { Tls, Plain, Raw };

    TrustPeer(Kind kind, const TlsIdentity& identity = TlsIdentity(), QByteArray first = {},
              QByteArray onData = {})
        : m_kind(kind), m_first(std::move(first)), m_onData(std::move(onData))
    {
        if (kind == Kind::Tls)
            m_server = std::make_unique<TlsListener>(
                TlsListener::serverConfiguration(identity.privateKey, identity.certificate), 10s,
                m_console);
        else
            m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::newConnection, this, &TrustPeer::accept);
    }

    bool listen(quint16 port = 0) { return m_server->listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server->serverPort(); }
    void close()
    {
        m_server->close();
        for (QTcpSocket* socket : std::as_const(m_sockets))
            socket->abort();
    }
    QByteArray received() const { return m_received; }
    int connections() const { return m_connections; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            m_sockets.append(socket);
            auto* reader = new wire::LineReader;
            connect(socket, &QObject::destroyed, [reader] { delete reader; });
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, reader] { read(*socket, *reader); });
            if (auto* tls = qobject_cast<QSslSocket*>(socket))
                connect(tls, &QSslSocket::encrypted, tls,
                        [tls] { tls->write(wire::encodeHello()); });
            else if (m_kind == Kind::Plain)
                socket->write(wire::encodeHello());
            else
                socket->write(m_first);
        }
    }

    void read(QTcpSocket& socket, wire::LineReader& reader)
    {
        const QByteArray bytes = socket.readAll();
        m_received += bytes;
        if (m_kind == Kind::Raw) {
            if (!m_onData.isEmpty())
                socket.write(std::exchange(m_onData, QByteArray()));
            return;
        }
        reader.append(bytes);
        while (const auto line = reader.next()) {
            if (const auto command = wire::decodeCommand(*line))
                socket.write(wire::encodeReply(command->id, command->command));
        }
    }

    const Kind m_kind;
    const QByteArray m_first;
    QByteArray m_onData;
    Console m_console{true};
    std::unique_ptr<QTcpServer> m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_received;
    int m_connections = 0;
};

TcpLink::Timeouts shortConnect()
{
    TcpLink::Timeouts timeouts = quickTimeouts();
    timeouts.connect = 500ms;
    return timeouts;
}

} // namespace

class TestTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstKeyIsPinned();
    void pinnedKeyIsTrusted();
    void refusedWithoutAByte_data();
    void refusedWithoutAByte();
    void beforeTheHandshake_data();
    void beforeTheHandshake();
    void plainServerGetsTheSameBytes();

private:
    QTemporaryDir m_keys;
    TlsIdentity m_real;
    TlsIdentity m_other;
};

void TestTrust::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    m_real = keptTlsIdentity(m_keys.filePath(QStringLiteral("real/tls-key.pem")),
                             QStringLiteral("tiro-sim"));
    m_other = keptTlsIdentity(m_keys.filePath(QStringLiteral("other/tls-key.pem")),
                              QStringLiteral("tiro-sim"));
    QVERIFY2(m_real.error.isEmpty(), qPrintable(m_real.error));
    QVERIFY2(m_other.error.isEmpty(), qPrintable(m_other.error));
    QVERIFY(m_real.id != m_other.id);
}

// Trusted on first use, and from then on only that key: a server with another key that takes
// its place on the same port gets nothing, however often the link tries.
void TestTrust::firstKeyIsPinned()
{
    auto real = std::make_unique<TrustPeer>(TrustPeer::Kind::Tls, m_real);
    QVERIFY(real->listen());
    const quint16 port = real->port();
    TcpLink link(quickTimeouts());
    // The panel's own key is made at the first TLS server, and offered to it; one that does not
    // ask for it serves the panel as ever.
    const QString ownKey = m_keys.filePath(QStringLiteral("panel/tls-key.pem"));
    link.setClientKeyFile(ownKey);
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), port), 0);
    QVERIFY(QFile::exists(ownKey));
    QVERIFY(link.status().encrypted);
    QCOMPARE(link.status().keyId, m_real.id);
    QCOMPARE(ask(link, QStringLiteral("inside TLS")).reply, QStringLiteral("inside TLS"));

    real->close();
    TrustPeer impostor(TrustPeer::Kind::Tls, m_other);
    QVERIFY(impostor.listen(port));
    QTRY_VERIFY_WITH_TIMEOUT(impostor.connections() >= 2, kGenerousMs);
    QTRY_COMPARE(link.status().refusal, LinkStatus::Refusal::OtherIdentity);
    QVERIFY(!link.isConnected());
    QCOMPARE(impostor.received(), QByteArray());
}

void TestTrust::pinnedKeyIsTrusted()
{
    TrustPeer real(TrustPeer::Kind::Tls, m_real);
    QVERIFY(real.listen());
    TcpLink link(quickTimeouts());
    link.setPinnedId(m_real.id);
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), real.port()), 0);
    QCOMPARE(link.status().keyId, m_real.id);
    QCOMPARE(ask(link, QStringLiteral("x")).reply, QStringLiteral("x"));
}

void TestTrust::refusedWithoutAByte_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("refusal");
    // A proxy that ends TLS on its side presents its own key, as any other server does.
    QTest::newRow("another key, such as a TLS-terminating proxy's")
        << true << int(LinkStatus::Refusal::OtherIdentity);
    QTest::newRow("plain text where a key is pinned: no downgrade")
        << false << int(LinkStatus::Refusal::NotEncrypted);
}

void TestTrust::refusedWithoutAByte()
{
    QFETCH(bool, tls);
    QFETCH(int, refusal);
    TrustPeer peer(tls ? TrustPeer::Kind::Tls : TrustPeer::Kind::Plain, m_other);
    QVERIFY(peer.listen());
    TcpLink link(quickTimeouts());
    link.setPinnedId(m_real.id);
    LinkWarnings warnings;
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), peer.port()),
             int(ConnectResult::Untrusted));
    // The status follows the outcome.
    QTRY_COMPARE(int(link.status().refusal), refusal);
    QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 3, kGenerousMs);
    QCOMPARE(int(link.status().refusal), refusal);
    QVERIFY(!link.isConnected());
    QCOMPARE(ask(link, QStringLiteral("never sent")).failure, RequestFailure::NotConnected);
    QCOMPARE(peer.received(), QByteArray());
    QVERIFY(warnings.count(m_real.id) >= 1);
}

// What a server sends before the handshake ends, and what it does in it, never gets a command.
void TestTrust::beforeTheHandshake_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("onData");
    QTest::addColumn<int>("result");
    const QByteArray invitation = wire::encodeTlsInvitation();
    QTest::newRow("the invitation, then silence: the handshake's timeout")
        << invitation << QByteArray() << int(ConnectResult::TimedOut);
    QTest::newRow("more than the invitation before the handshake")
        << invitation + "{\"hello\":\"tiro\",\"protocol\":1}\n"
        << QByteArray() << int(ConnectResult::NotTiroServer);
    QTest::newRow("garbage in place of the server's handshake") << invitation
                                                                << QByteArray("\x16\x03\x03\x00\x05"
                                                                              "garbage",
                                                                              12)
                                                                << int(ConnectResult::SocketError);
    QTest::newRow("plain text in place of the server's handshake")
        << invitation << wire::encodeHello() << int(ConnectResult::SocketError);
    QTest::newRow("an invitation cut short")
        << invitation.left(20) << QByteArray() << int(ConnectResult::TimedOut);
    QTest::newRow("a protocol this panel does not speak")
        << QByteArray("{\"hello\":\"tiro\",\"protocol\":3}\n") << QByteArray()
        << int(ConnectResult::NotTiroServer);
}

void TestTrust::beforeTheHandshake()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, onData);
    QFETCH(int, result);
    TrustPeer peer(TrustPeer::Kind::Raw, TlsIdentity(), first, onData);
    QVERIFY(peer.listen());
    TcpLink link(shortConnect());
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), peer.port()), result);
    QVERIFY(!link.isConnected());
    QVERIFY2(!peer.received().contains("command"), peer.received().constData());
}

// Exactly the frames of the commands, and nothing before them: what a plain server got before
// TLS came. The strip names the connection as not encrypted. The panel's own key is not even
// made for it.
void TestTrust::plainServerGetsTheSameBytes()
{
    TrustPeer plain(TrustPeer::Kind::Plain);
    QVERIFY(plain.listen());
    TcpLink link(quickTimeouts());
    const QString ownKey = m_keys.filePath(QStringLiteral("plain-panel/tls-key.pem"));
    link.setClientKeyFile(ownKey);
    QCOMPARE(connectAndWait(link, QStringLiteral("127.0.0.1"), plain.port()), 0);
    QVERIFY(!link.status().encrypted);
    QVERIFY(link.status().keyId.isEmpty());
    QCOMPARE(ask(link, QStringLiteral("one")).reply, QStringLiteral("one"));
    QVERIFY(link.post(QStringLiteral("two")));
    QCOMPARE(ask(link, QStringLiteral("three")).reply, QStringLiteral("three"));
    QCOMPARE(plain.received(), wire::encodeCommand(1, QStringLiteral("one")) +
                                   wire::encodeCommand(2, QStringLiteral("two")) +
                                   wire::encodeCommand(3, QStringLiteral("three")));
    QVERIFY(!QFile::exists(ownKey));
}

QTEST_GUILESS_MAIN(TestTrust)
#include "test_trust.moc"
