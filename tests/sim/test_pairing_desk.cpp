// SPDX-License-Identifier: MIT
// The simulator's pairing of panels by a one-time code: which code pairs, which ones do not, how
// long a code lives and how many wrong tries it takes, and the list of panels it keeps. The
// clock is the test's own, so no test waits for a code to expire.
#include "key_id.h"
#include "pairing_desk.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kPanel = key_id::fromPublicKey("a public key");

// A desk on a clock that moves only when told, that records the codes it shows.
struct Desk {
    QTemporaryDir dir;
    PairingDesk::Clock::time_point now{};
    QStringList shown;
    PairingDesk desk{dir.filePath(QStringLiteral("state/paired-panels")),
                     PairingDesk::Limits{5min, 5},
                     [this](const QString& code, std::chrono::milliseconds) { shown << code; },
                     [this] { return now; }};

    QString code() const { return shown.isEmpty() ? QString() : shown.constLast(); }
};

// A code of eight digits that is not `code`.
QString otherThan(const QString& code)
{
    QString other = code;
    other[0] = other[0] == u'1' ? u'2' : u'1';
    return other;
}

} // namespace

class TestPairingDesk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offers_data();
    void offers();
    void pairedPanelsAreKeptPrivately();
    void damagedListIsRefused();
};

void TestPairingDesk::offers_data()
{
    QTest::addColumn<int>("wrongFirst"); // wrong codes offered before the last one
    QTest::addColumn<std::chrono::milliseconds>("waited"); // before the last offer
    // How the code in force is typed: CODE as shown ("1234-5678"), DIGITS without its dash,
    // HALF its first four digits.
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("paired");
    const QString code = QStringLiteral("CODE");
    QTest::newRow("the code shown pairs") << 0 << 0ms << code << kPanel << true;
    QTest::newRow("typed without its dash, in blanks")
        << 0 << 0ms << QStringLiteral(" DIGITS ") << kPanel << true;
    QTest::newRow("four wrong tries leave the code valid") << 4 << 0ms << code << kPanel << true;
    QTest::newRow("five wrong tries void the code: the right one is refused after")
        << 5 << 0ms << code << kPanel << false;
    QTest::newRow("valid until its five minutes end")
        << 0 << std::chrono::milliseconds(5min - 1ms) << code << kPanel << true;
    QTest::newRow("an expired code is refused")
        << 0 << std::chrono::milliseconds(5min) << code << kPanel << false;
    QTest::newRow("a digit more") << 0 << 0ms << QStringLiteral("CODE0") << kPanel << false;
    QTest::newRow("its first half") << 0 << 0ms << QStringLiteral("HALF") << kPanel << false;
    QTest::newRow("the right code from a panel that presented no key")
        << 0 << 0ms << code << QString() << false;
}

void TestPairingDesk::offers()
{
    QFETCH(int, wrongFirst);
    QFETCH(std::chrono::milliseconds, waited);
    QFETCH(QString, form);
    QFETCH(QString, panel);
    QFETCH(bool, paired);
    Desk desk;
    QCOMPARE(desk.desk.open(), QString());
    QCOMPARE(desk.shown.size(), 1);
    const QString code = desk.code();
    QVERIFY2(QRegularExpression(QStringLiteral("\\A[0-9]{4}-[0-9]{4}\\z")).match(code).hasMatch(),
             qPrintable(code));
    for (int i = 0; i < wrongFirst; ++i)
        QVERIFY(!desk.desk.offer(kPanel, otherThan(code)));
    desk.now += waited;
    QString typed = form;
    typed.replace(QStringLiteral("CODE"), code)
        .replace(QStringLiteral("DIGITS"), QString(code).remove(u'-'))
        .replace(QStringLiteral("HALF"), code.left(4));
    QCOMPARE(desk.desk.offer(panel, typed), paired);
    QCOMPARE(desk.desk.knows(kPanel), paired);
    // A code that was used, voided or expired is gone, and a new one has been shown.
    const bool renewed = paired || wrongFirst >= 5 || waited >= 5min;
    QCOMPARE(desk.shown.size(), renewed ? 2 : 1);
    if (renewed)
        QVERIFY(!desk.desk.offer(key_id::fromPublicKey("another key"), code));
}

void TestPairingDesk::pairedPanelsAreKeptPrivately()
{
    Desk desk;
    QCOMPARE(desk.desk.open(), QString());
    QVERIFY(desk.desk.offer(kPanel, desk.code()));
    const QString file = desk.dir.filePath(QStringLiteral("state/paired-panels"));
    const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(file) & ~user, QFile::ReadOwner | QFile::WriteOwner);
    PairingDesk again(file, {}, {});
    QCOMPARE(again.open(), QString());
    QVERIFY(again.knows(kPanel));
    QVERIFY(!again.knows(QString()));
}

void TestPairingDesk::damagedListIsRefused()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("paired-panels"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(kPanel.toLatin1() + "\nnot an id\n");
    out.close();
    PairingDesk desk(file, {}, {});
    QVERIFY(desk.open().contains(QLatin1String("no key id")));
}

QTEST_GUILESS_MAIN(TestPairingDesk)
#include "test_pairing_desk.moc"
