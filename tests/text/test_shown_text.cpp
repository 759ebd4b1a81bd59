// SPDX-License-Identifier: MIT
#include "shown_text.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks how shown::drawnText makes invisible or direction-changing characters visible as marks
// like <U+202E>, and how it cuts long text. The table pairs each input with its drawn form, kept
// characters included; the two other tests count what is left after a cut, in UTF-16 units of the
// input rather than of the drawn text.
class TestShownText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawnText_data();
    void drawnText();
    void longTextIsCut();
    void cutKeepsSurrogatePairs();
};

void TestShownText::drawnText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("drawn");

    QTest::newRow("plain text unchanged") << "Blue Hours"
                                          << "Blue Hours";
    QTest::newRow("tab and line ends kept") << "a\tb\r\nc\nd\re"
                                            << "a\tb\r\nc\nd\re";
    QTest::newRow("right-to-left override") << u"Tr\u202Eack"_s << "Tr<U+202E>ack";
    QTest::newRow("isolates and marks")
        << u"\u2066a\u2069\u200F\u061C"_s << "<U+2066>a<U+2069><U+200F><U+061C>";
    QTest::newRow("line separator") << u"one\u2028cdjr:two"_s << "one<U+2028>cdjr:two";
    QTest::newRow("paragraph separator") << u"a\u2029b"_s << "a<U+2029>b";
    QTest::newRow("zero width space and BOM") << u"a\u200Bb\uFEFF"_s << "a<U+200B>b<U+FEFF>";
    // The length is passed because the text holds a NUL, where a plain C string would end.
    QTest::newRow("control characters")
        << QString::fromLatin1("a\0b\x1b\x7f", 5) << "a<U+0000>b<U+001B><U+007F>";
    QTest::newRow("C1 control") << u"a\u0085b"_s << "a<U+0085>b";
    // One code point stored as two UTF-16 units, and drawn as one mark with its full value.
    QTest::newRow("tag character, a surrogate pair") << u"flag\U000E0041"_s << "flag<U+E0041>";
    QTest::newRow("joiners of scripts and emoji kept")
        << u"\U0001F468\u200D\U0001F469 \u0645\u200C\u06CC"_s
        << u"\U0001F468\u200D\U0001F469 \u0645\u200C\u06CC"_s;
    QTest::newRow("right-to-left letters kept")
        << u"\u05E9\u05DC\u05D5\u05DD"_s << u"\u05E9\u05DC\u05D5\u05DD"_s;
    QTest::newRow("lone surrogate kept")
        << u"a"_s + QChar(0xd800) + u"b"_s << u"a"_s + QChar(0xd800) + u"b"_s;
}

void TestShownText::drawnText()
{
    QFETCH(QString, text);
    QFETCH(QString, drawn);
    QCOMPARE(shown::drawnText(text), drawn);
}

void TestShownText::longTextIsCut()
{
    const QString exact(shown::kMaxDrawnChars, u'x');
    QCOMPARE(shown::drawnText(exact), exact);
    const QString longer = exact + QStringLiteral("yz");
    QCOMPARE(shown::drawnText(longer), exact + u"\u2026 (2 more characters)"_s);
    // Marks count toward the cut: a flood of overrides cannot make the drawn text longer.
    const QString overrides(100'000, QChar(0x202e));
    // Each mark takes 8 characters, so 10 overrides fill the limit of 80, and 100000 - 10 = 99990
    // are left for the tail to count.
    const QString drawn = shown::drawnText(overrides, 80);
    QVERIFY(drawn.startsWith(QStringLiteral("<U+202E><U+202E>")));
    QVERIFY(drawn.size() < 80 + 40);
    QVERIFY(drawn.endsWith(QStringLiteral(" (99990 more characters)")));
}

void TestShownText::cutKeepsSurrogatePairs()
{
    const QString pair = u"\U0001F3B5"_s;
    const QString text = QString(9, u'x') + pair + pair;
    // Nine x leave room for one unit, but the pair needs two. It is kept whole, so 11 units are
    // drawn before the tail, and the 2 counted there are the second pair.
    const QString drawn = shown::drawnText(text, 10);
    QCOMPARE(drawn, QString(9, u'x') + pair + u"\u2026 (2 more characters)"_s);
}

QTEST_GUILESS_MAIN(TestShownText)
#include "test_shown_text.moc"
