// SPDX-License-Identifier: MIT
// What DNS-SD carries, read without the network: TXT records, ids, the lines printed, and the
// simulator's kept id and key.
#include "announce.h"
#include "find_servers.h"
#include "found_server.h"
#include "key_id.h"
#include "tls_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kName = QStringLiteral("tiro-sim");

} // namespace

class TestDiscoveryText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serviceText_data();
    void serviceText();
    void serverId_data();
    void serverId();
    void serverLine_data();
    void serverLine();
    void usableEndpoint_data();
    void usableEndpoint();
    void tlsIsTold_data();
    void tlsIsTold();
    void keyIdForm_data();
    void keyIdForm();
    void keptKeyIsMadeOnceAndKept();
    void keyThatOthersMayReadIsRefused();
    void keysMadeAtOnceAreOneKey();
    void keptIdIsMadeOnceAndKept();
    void damagedKeptIdIsRefusedAndLeftAlone();
    void idPath_data();
    void idPath();
};

void TestDiscoveryText::serviceText_data()
{
    QTest::addColumn<QList<QByteArray>>("strings");
    QTest::addColumn<QString>("protocol"); // "-": no value
    QTest::addColumn<QString>("id");

    using L = QList<QByteArray>;
    QTest::newRow("both keys") << L{"proto=1", "id=abc"} << "1"
                               << "abc";
    // Key names match in any case, while the value is passed on as written.
    QTest::newRow("keys in any case") << L{"PROTO=1", "Id=abc"} << "1"
                                      << "abc";
    QTest::newRow("no keys") << L{} << "-"
                             << "-";
    QTest::newRow("other keys ignored") << L{"txtvers=1", "path=/"} << "-"
                                        << "-";
    // The parser only reports the protocol. Turning away one that is not spoken is left to its
    // caller.
    QTest::newRow("another protocol") << L{"proto=2"} << "2"
                                      << "-";
    QTest::newRow("first of a repeated key") << L{"id=one", "id=two"} << "-"
                                             << "one";
    // A key that is present without a value gives an empty string, which differs from "-", the
    // mark for an absent key.
    QTest::newRow("key without a value") << L{"proto"} << ""
                                         << "-";
    // An unusable id is reported as absent, so callers never receive the refused text.
    QTest::newRow("id with a blank refused") << L{"id=a b"} << "-"
                                             << "-";
    QTest::newRow("id with a line feed refused") << L{"id=a\nb"} << "-"
                                                 << "-";
}

void TestDiscoveryText::serviceText()
{
    QFETCH(QList<QByteArray>, strings);
    QFETCH(QString, protocol);
    QFETCH(QString, id);
    const dns_sd::ServiceText text = dns_sd::parseServiceText(strings);
    QCOMPARE(text.protocol.value_or(QStringLiteral("-")), protocol);
    QCOMPARE(text.id.value_or(QStringLiteral("-")), id);
}

void TestDiscoveryText::serverId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("uuid") << "3f0c9e52-8a4b-4c1d-9d2e-0a1b2c3d4e5f" << true;
    QTest::newRow("dots and underscores") << "a.b_c" << true;
    // This row and the next fix the limit from both sides: 64 characters pass and 65 do not.
    QTest::newRow("64 characters") << QString(64, u'x') << true;
    QTest::newRow("65 characters") << QString(65, u'x') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    // Unicode counts this character as a letter, so a check built on QChar::isLetter() alone would
    // wrongly accept it.
    QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9") << false;
}

void TestDiscoveryText::serverId()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(dns_sd::isValidServerId(id), valid);
}

void TestDiscoveryText::serverLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::newRow("IPv4") << "Living room"
                          << "192.168.1.20"
                          << "Living room\t192.168.1.20:12112";
    QTest::newRow("IPv6 in brackets") << "Den"
                                      << "fd00::5"
                                      << "Den\t[fd00::5]:12112";
    QTest::newRow("link-local with its scope") << "Den"
                                               << "fe80::1%eth0"
                                               << "Den\t[fe80::1%eth0]:12112";
    // A scope by number reads like a place for arg() to fill.
    QTest::newRow("link-local with a numbered scope") << "Den"
                                                      << "fe80::1%2"
                                                      << "Den\t[fe80::1%2]:12112";
    // A name is anyone's text: it must not add a line or drive the terminal.
    QTest::newRow("control characters escaped") << "a\nb\tc\x1b[31m"
                                                << "10.0.0.1"
                                                << "a\\x0ab\\x09c\\x1b[31m\t10.0.0.1:12112";
    QTest::newRow("backslash escaped, so escapes stay readable") << "a\\x0a"
                                                                 << "10.0.0.1"
                                                                 << "a\\x5cx0a\t10.0.0.1:12112";
    // python-zeroconf announced such a name; a terminal drew it as "localhost:12112".
    QTest::newRow("direction override shown as a mark")
        << QStringLiteral("evil\u202e2112:tsohlacol") << "10.0.0.1"
        << QStringLiteral("evil<U+202E>2112:tsohlacol\t10.0.0.1:12112");
    QTest::newRow("format character beyond 16 bits shown as a mark")
        << QStringLiteral("a\U000E0041b") << "10.0.0.1"
        << QStringLiteral("a<U+E0041>b\t10.0.0.1:12112");
    QTest::newRow("non-ASCII kept") << QStringLiteral("K\u00fcche") << "10.0.0.1"
                                    << QStringLiteral("K\u00fcche\t10.0.0.1:12112");
}

void TestDiscoveryText::serverLine()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, line);
    // The leading :: is needed because the slot of the same name hides the free function. The port
    // is fixed at 12112, which each expected line repeats, and the two empty members do not show
    // in the line.
    QCOMPARE(::serverLine(FoundServer{name, address, 12112, {}, {}}), line);
}

void TestDiscoveryText::usableEndpoint_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("usable");
    QTest::newRow("IPv4") << "192.168.1.20" << 12112 << true;
    QTest::newRow("IPv6 link-local") << "fe80::1%eth0" << 12112 << true;
    QTest::newRow("loopback") << "127.0.0.1" << 12112 << true;
    QTest::newRow("port 0") << "192.168.1.20" << 0 << false;
    QTest::newRow("IPv4 any") << "0.0.0.0" << 12112 << false;
    QTest::newRow("IPv6 any") << "::" << 12112 << false;
    QTest::newRow("broadcast") << "255.255.255.255" << 12112 << false;
    QTest::newRow("multicast") << "224.0.0.251" << 12112 << false;
}

void TestDiscoveryText::usableEndpoint()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, usable);
    QCOMPARE(dns_sd::isUsableEndpoint(address, quint16(port)), usable);
}

void TestDiscoveryText::tlsIsTold_data()
{
    using L = QList<QByteArray>;
    QTest::addColumn<L>("strings");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("listed");
    QTest::newRow("protocol 2 is TLS") << L{"proto=2", "id=x"} << true << true;
    QTest::newRow("tls=1 beside protocol 2") << L{"proto=2", "tls=1"} << true << true;
    QTest::newRow("plain") << L{"proto=1", "id=x"} << false << true;
    QTest::newRow("no protocol") << L{"id=x"} << false << true;
    QTest::newRow("tls other than 1") << L{"proto=1", "tls=yes"} << false << true;
    QTest::newRow("a protocol this panel does not speak") << L{"proto=3"} << false << false;
}

void TestDiscoveryText::tlsIsTold()
{
    QFETCH(QList<QByteArray>, strings);
    QFETCH(bool, tls);
    QFETCH(bool, listed);
    const dns_sd::ServiceText text = dns_sd::parseServiceText(strings);
    QCOMPARE(text.tls, tls);
    QCOMPARE(dns_sd::isKnownProtocol(text.protocol), listed);
}

void TestDiscoveryText::keyIdForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Derived from a fixed key: the derivation must never change, or every saved id breaks.
    const QString id = key_id::fromPublicKey(QByteArray("a public key"));
    QTest::newRow("derived") << id << true;
    QString changed = id;
    changed[3] = changed[3] == u'A' ? u'B' : u'A';
    QTest::newRow("one character changed: the check catches it") << changed << false;
    QString swapped = id;
    std::swap(swapped[0], swapped[1]);
    if (swapped != id)
        QTest::newRow("neighbours swapped") << swapped << false;
    QTest::newRow("lower case") << id.toLower() << false;
    QTest::newRow("without dashes") << QString(id).remove(u'-') << false;
    QTest::newRow("a plain id") << "3f0c9e52-living-room" << false;
}

void TestDiscoveryText::keyIdForm()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(key_id::isKeyId(text), valid);
    QVERIFY(!valid || dns_sd::isValidServerId(text));
    // Worked out apart from the program: SHA-256, base32, cut, Luhn mod 32 on each half.
    QCOMPARE(key_id::fromPublicKey("a public key"),
             QStringLiteral("BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6O2"));
}

void TestDiscoveryText::keptKeyIsMadeOnceAndKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/tiro-sim/tls-key.pem"));
    const TlsIdentity first = keptTlsIdentity(path, kName);
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QVERIFY(key_id::isKeyId(first.id));
    // Mode 0600 (Qt's "user" bits only repeat the owner's for the owner).
    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(path) & ~user, QFile::ReadOwner | QFile::WriteOwner);
    // The id is the key's as a panel derives it from the certificate.
    QCOMPARE(key_id::fromPublicKey(first.certificate.publicKey().toDer()), first.id);
    QCOMPARE(keptTlsIdentity(path, kName).id, first.id);
    QVERIFY(keptTlsIdentity(dir.filePath(QStringLiteral("other/tls-key.pem")), kName).id !=
            first.id);
}

// The panel's link and its pairing may both make the panel's key at once: each must get the key
// that the file keeps, never one of its own that another's write replaced.
void TestDiscoveryText::keysMadeAtOnceAreOneKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/disc_panel/tls-key.pem"));
    constexpr int kMakers = 8;
    std::array<QString, kMakers> ids;
    std::vector<std::thread> makers;
    std::atomic<int> ready = 0;
    for (int i = 0; i < kMakers; ++i) {
        makers.emplace_back([&, i] {
            // All start together, so that their writes meet.
            ++ready;
            while (ready < kMakers) {
            }
            ids[size_t(i)] = keptTlsIdentity(path, kName).id;
        });
    }
    for (std::thread& maker : makers)
        maker.join();
    const QString kept = keptTlsIdentity(path, kName).id;
    QVERIFY(key_id::isKeyId(kept));
    for (const QString& id : ids)
        QCOMPARE(id, kept);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("tls-key.pem")});
}

void TestDiscoveryText::keyThatOthersMayReadIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tls-key.pem"));
    QVERIFY(keptTlsIdentity(path, kName).error.isEmpty());
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const TlsIdentity refused = keptTlsIdentity(path, kName);
    QVERIFY(refused.id.isEmpty());
    QVERIFY2(refused.error.contains(QLatin1String("may be read by others")),
             qPrintable(refused.error));
    // Left as it is: the user decides.
    QVERIFY(QFile::exists(path));
}

void TestDiscoveryText::keptIdIsMadeOnceAndKept()
{
    QTemporaryDir dir;
    // Neither "state" nor "tiro-sim" exists yet, so the first call also has to create the folders.
    const QString path = dir.filePath(QStringLiteral("state/tiro-sim/server-id"));
    const KeptId first = keptServerId(path);
    QVERIFY2(dns_sd::isValidServerId(first.id), qPrintable(first.error));
    // The second call must return the stored id. Making a fresh one each time would fail here.
    QCOMPARE(keptServerId(path).id, first.id);
    // Another server's state gets another id.
    QVERIFY(keptServerId(dir.filePath(QStringLiteral("other/server-id"))).id != first.id);
}

void TestDiscoveryText::damagedKeptIdIsRefusedAndLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server-id"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an id\n");
    // Closing writes the buffered text to disk, so that keptServerId() reads the damaged content
    // and not an empty file.
    file.close();
    const KeptId kept = keptServerId(path);
    QCOMPARE(kept.id, QString());
    // The message has to name the file, since the user must find it to repair or remove it.
    QVERIFY2(kept.error.contains(path), qPrintable(kept.error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The content must be unchanged: a damaged file is reported, not replaced with a new id.
    QCOMPARE(file.readAll(), QByteArray("not an id\n"));
}

void TestDiscoveryText::idPath_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("path");
    QTest::newRow("state home") << QStringList{"XDG_STATE_HOME=/s", "HOME=/h"}
                                << "/s/tiro-sim/server-id";
    QTest::newRow("unset") << QStringList{"HOME=/h"} << "/h/.local/state/tiro-sim/server-id";
    // The XDG rules accept absolute paths only, so "s" is treated as unset and the path is built
    // from HOME.
    QTest::newRow("relative is ignored")
        << QStringList{"XDG_STATE_HOME=s", "HOME=/h"} << "/h/.local/state/tiro-sim/server-id";
}

void TestDiscoveryText::idPath()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, path);
    // Starts empty and receives only the row's variables, so the machine's own HOME and
    // XDG_STATE_HOME cannot affect the result.
    QProcessEnvironment given;
    // Splits at the first "=" only: "HOME=/h" gives HOME and /h, and any further "=" would stay in
    // the value.
    for (const QString& pair : environment)
        given.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(serverIdPath(given), path);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDiscoveryText)
#include "test_discovery_text.moc"
