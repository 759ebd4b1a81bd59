// SPDX-License-Identifier: MIT
// Trust on first use, as the settings file keeps it: a key's id is saved with its address where
// the file keeps that server or none, and never over another server's address.
#include "fake_link.h"
#include "server_pinning.h"
#include "server_settings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kKeyId = QStringLiteral("OXC4Q2W-XWXOBY4-6LVMLLR-DJ4OLLP");

QString fileWith(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("disc_panel.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestServerPinning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstKeyIsSavedOnlyOverItsOwnServer_data();
    void firstKeyIsSavedOnlyOverItsOwnServer();
};

void TestServerPinning::firstKeyIsSavedOnlyOverItsOwnServer_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("host"); // the address in use, of the command line or the file
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("hostAfter");

    QTest::newRow("no settings") << QByteArray() << "den.local" << true << "den.local";
    QTest::newRow("another group only")
        << QByteArray("[jukebox]\nfollow_playing=true\n") << "den.local" << true << "den.local";
    QTest::newRow("the file's own server")
        << QByteArray("[server]\nhost=den.local\nport=12112\n") << "den.local" << true
        << "den.local";
    QTest::newRow("the file's server, its name in capitals")
        << QByteArray("[server]\nhost=DEN.local\nport=12112\n") << "den.local" << true
        << "den.local";
    QTest::newRow("the file's IPv6 server") << QByteArray("[server]\nhost=[::1]\nport=12112\n")
                                             << "::1" << true << "[::1]";
    QTest::newRow("another host, as --host gives it")
        << QByteArray("[server]\nhost=attic.local\nport=12112\n") << "den.local" << false
        << "attic.local";
    QTest::newRow("another port")
        << QByteArray("[server]\nhost=den.local\nport=4242\n") << "den.local" << false
        << "den.local";
}

void TestServerPinning::firstKeyIsSavedOnlyOverItsOwnServer()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, host);
    QFETCH(bool, saved);
    QFETCH(QString, hostAfter);
    QTemporaryDir dir;
    ServerConfig config;
    config.host = host;
    config.settingsFile = fileWith(dir, file);
    FakeLink link;
    ServerPinning pinning(link);
    pinning.use(config);
    QSignalSpy pinned(&pinning, &ServerPinning::pinned);
    if (!saved)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("keeps another server"));

    LinkStatus up;
    up.state = LinkStatus::State::Connected;
    up.encrypted = true;
    up.keyId = kKeyId;
    Q_EMIT link.statusChanged(up);

    QCOMPARE(pinned.count(), 1);
    QCOMPARE(pinned.at(0).at(1).toBool(), saved);
    QSettings after(config.settingsFile, QSettings::IniFormat);
    QCOMPARE(after.value(QStringLiteral("server/id")).toString(), saved ? kKeyId : QString());
    QCOMPARE(after.value(QStringLiteral("server/host"), host).toString(), hostAfter);
    // The key is trusted for the run all the same.
    QCOMPARE(pinned.at(0).at(0).value<ServerConfig>().serverId, kKeyId);
    if (!file.contains("follow_playing"))
        return;
    QCOMPARE(after.value(QStringLiteral("jukebox/follow_playing")).toString(),
             QStringLiteral("true"));
}

QTEST_GUILESS_MAIN(TestServerPinning)
#include "test_server_pinning.moc"
