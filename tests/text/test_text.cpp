// SPDX-License-Identifier: MIT
#include "message_text.h"
#include "text_helpers.h"

#include <QTest>

#include <limits>

// A missing value travels through the tables as a null QVariant; integers of every width as int.
namespace {

// Wraps an optional text so that one QCOMPARE covers both a value and its absence. An empty text
// stays a value: it becomes a QVariant holding an empty QString, which is not equal to none.
QVariant maybe(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The cast gives 16-bit and 32-bit results the same type as the plain int literals in the rows. An
// optional QString goes to the overload above, since a non-template function wins over an equally
// good template.
template <typename Int> QVariant maybe(const std::optional<Int>& value)
{
    return value ? QVariant(int(*value)) : QVariant();
}

// An invalid QVariant, expected wherever a function must return no value.
const QVariant none;

} // namespace

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textToInt_data();
    void textToInt();
    void leadingNumber_data();
    void leadingNumber();
    void roundToInt32_data();
    void roundToInt32();
    void splitText_data();
    void splitText();
    void midText_data();
    void midText();
    void leftText_data();
    void leftText();
    void trimText_data();
    void trimText();
    void numberText();
    void oneLine_data();
    void oneLine();
    void oneLineOfBytes_data();
    void oneLineOfBytes();
};

void TestText::textToInt_data()
{
    // Each text is converted at both widths. A row with none in the first column and a number in
    // the second holds a value that fits only 32 bits.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("int16");
    QTest::addColumn<QVariant>("int32");

    // A half goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4, so adding a half and cutting
    // off the fraction would fail here.
    QTest::newRow("2.5 rounds down to even") << "2.5" << QVariant(2) << QVariant(2);
    QTest::newRow("3.5 rounds up to even") << "3.5" << QVariant(4) << QVariant(4);
    QTest::newRow("-2.5 rounds to even") << "-2.5" << QVariant(-2) << QVariant(-2);
    QTest::newRow("0.5 rounds to 0") << "0.5" << QVariant(0) << QVariant(0);
    QTest::newRow("-0.5 rounds to 0") << "-0.5" << QVariant(0) << QVariant(0);
    QTest::newRow("1.5 rounds to 2") << "1.5" << QVariant(2) << QVariant(2);
    QTest::newRow("just above a half rounds up") << "2.500001" << QVariant(3) << QVariant(3);
    QTest::newRow("just below a half rounds down") << "-3.499" << QVariant(-3) << QVariant(-3);
    QTest::newRow("blanks around") << "   42  " << QVariant(42) << QVariant(42);
    QTest::newRow("plus sign") << "+7" << QVariant(7) << QVariant(7);
    QTest::newRow("exponent") << "1.5E2" << QVariant(150) << QVariant(150);
    QTest::newRow("negative exponent") << "2500e-3" << QVariant(2) << QVariant(2);
    QTest::newRow("trailing point") << "5." << QVariant(5) << QVariant(5);
    QTest::newRow("leading point") << ".75" << QVariant(1) << QVariant(1);
    // &H starts a hex number and &O an octal one: &H1F is 16 + 15 = 31 and &O17 is 8 + 7 = 15.
    QTest::newRow("hex") << "&H1F" << QVariant(31) << QVariant(31);
    QTest::newRow("hex lower case") << "&h7fff" << QVariant(32767) << QVariant(32767);
    QTest::newRow("octal") << " &O17 " << QVariant(15) << QVariant(15);
    // Hex digits are not read as a 16-bit pattern: &H8000 is 32768, one too many for 16 bits, and
    // not -32768.
    QTest::newRow("hex beyond 16 bits") << "&H8000" << none << QVariant(32768);

    QTest::newRow("16-bit max") << "32767" << QVariant(32767) << QVariant(32767);
    QTest::newRow("16-bit min") << "-32768" << QVariant(-32768) << QVariant(-32768);
    QTest::newRow("16-bit max + 1") << "32768" << none << QVariant(32768);
    QTest::newRow("16-bit min - 1") << "-32769" << none << QVariant(-32769);
    // The range counts after rounding. 32767.5 goes to the even 32768 and is out, while -32768.5
    // in the next row goes to the even -32768 and still fits.
    QTest::newRow("rounds past 16-bit max") << "32767.5" << none << QVariant(32768);
    QTest::newRow("rounds onto 16-bit min") << "-32768.5" << QVariant(-32768) << QVariant(-32768);
    QTest::newRow("32-bit max") << "2147483647" << none << QVariant(2147483647);
    // The limit is taken from numeric_limits because 2147483648 does not fit an int, so the
    // literal with a minus in front would have a wider type.
    QTest::newRow("32-bit min") << "-2147483648" << none
                                << QVariant(std::numeric_limits<qint32>::min());
    QTest::newRow("32-bit max + 1") << "2147483648" << none << none;
    QTest::newRow("32-bit min - 1") << "-2147483649" << none << none;
    // Halfway between 2147483647 and 2147483648, it goes to the even one, which is past the
    // maximum.
    QTest::newRow("rounds past 32-bit max") << "2147483647.5" << none << none;
    QTest::newRow("overflows a double") << "1e400" << none << none;

    // From here on the whole text must be a number. Whatever is left over makes the result none,
    // where LeadingNumber would return the part it could read, or 0.
    QTest::newRow("empty") << "" << none << none;
    QTest::newRow("only blanks") << "   " << none << none;
    QTest::newRow("letters") << "abc" << none << none;
    QTest::newRow("blank inside") << "1 2" << none << none;
    QTest::newRow("trailing letters") << "12abc" << none << none;
    // Only spaces are skipped at the ends; LeadingNumber skips tabs and line feeds as well.
    QTest::newRow("tab around is no blank") << "\t5" << none << none;
    QTest::newRow("exponent without digits") << "1e" << none << none;
    QTest::newRow("lone point") << "." << none << none;
    QTest::newRow("lone sign") << "-" << none << none;
    QTest::newRow("two signs") << "--1" << none << none;
    QTest::newRow("hex without digits") << "&H" << none << none;
    QTest::newRow("hex with a fraction") << "&H1.5" << none << none;
    QTest::newRow("infinity is no number") << "inf" << none << none;
}

void TestText::textToInt()
{
    QFETCH(QString, text);
    QFETCH(QVariant, int16);
    QFETCH(QVariant, int32);

    QCOMPARE(maybe(TextToInt16(text)), int16);
    QCOMPARE(maybe(TextToInt32(text)), int32);
}

// LeadingNumber reads from the front as far as the text makes a number and ignores the rest. It
// returns 0 when there is none, so the result alone does not tell "abc" from a real zero.
void TestText::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("number then word") << "4 devices" << 4.0;
    QTest::newRow("number then letters") << "12abc" << 12.0;
    // Blanks, tabs and line feeds are skipped even between digits, so "1 2" reads as 12 and not as
    // 1.
    QTest::newRow("blank inside") << "1 2" << 12.0;
    QTest::newRow("tab and line feed inside") << "1\t2\n3" << 123.0;
    QTest::newRow("white space in front") << " \t\n 7" << 7.0;
    // A carriage return is not among the skipped characters: it ends the number after the 5, and
    // in front it leaves nothing to read.
    QTest::newRow("carriage return stops") << "5\r6" << 5.0;
    QTest::newRow("carriage return in front") << "\r5" << 0.0;
    QTest::newRow("negative with fraction") << "-3.25" << -3.25;
    QTest::newRow("plus sign") << "+8" << 8.0;
    QTest::newRow("blank after sign") << "- 8" << -8.0;
    QTest::newRow("two signs") << "--1" << 0.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("negative leading point") << "-.5" << -0.5;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("comma stops") << "12,5" << 12.0;
    QTest::newRow("exponent") << "1.5e3" << 1500.0;
    QTest::newRow("exponent with blanks") << "1.5 E + 3" << 1500.0;
    QTest::newRow("negative exponent") << "2E-2" << 0.02;
    // An exponent mark counts only with digits behind it; otherwise the number ends before the e,
    // and 1 remains.
    QTest::newRow("exponent without digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "1e+x" << 1.0;
    // Too large a number becomes infinity here, which RoundToInt32 then turns into no value.
    QTest::newRow("overflow") << "1e400" << std::numeric_limits<double>::infinity();
    QTest::newRow("15 digits, exact") << "999999999999999" << 999999999999999.0;
    // This is 2^53 + 1, which lies halfway between two doubles; the tie goes to 2^53, which ends
    // in 992.
    QTest::newRow("16 digits, rounded as a double") << "9007199254740993" << 9007199254740992.0;
    QTest::newRow("22 digits") << "-1234567890123456789012" << -1234567890123456789012.0;
    QTest::newRow("leading zeros") << "000000000000000000042" << 42.0;
    QTest::newRow("hex") << "&H1F" << 31.0;
    QTest::newRow("hex with blanks") << "& h 1f" << 31.0;
    QTest::newRow("hex stops at non-digit") << "&H1Fz9" << 31.0;
    // Four hex digits do not wrap to a negative 16-bit number: the result is 65535, not -1.
    QTest::newRow("hex is unsigned") << "&HFFFF" << 65535.0;
    QTest::newRow("octal") << "&O17" << 15.0;
    // 8 is no octal digit, so reading stops after 17, which is 15. In the next row it comes first
    // and nothing is read.
    QTest::newRow("octal stops at 8") << "&O178" << 15.0;
    QTest::newRow("octal without digits") << "&O8" << 0.0;
    QTest::newRow("hex without digits") << "&H" << 0.0;
    QTest::newRow("unknown radix") << "&X1" << 0.0;
    // After a sign only a decimal number is read, so the & ends it at once.
    QTest::newRow("sign before radix") << "-&H10" << 0.0;
    QTest::newRow("other scripts' digits") << QString::fromUtf8("\u0663") << 0.0;
}

void TestText::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // For doubles QCOMPARE allows a relative difference of about 1 in 10^12 and takes equal
    // infinities as a match.
    QCOMPARE(LeadingNumber(text), expected);
}

void TestText::roundToInt32_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("half down to even") << 2.5 << QVariant(2);
    QTest::newRow("half up to even") << -3.5 << QVariant(-4);
    // Just under the half, so it rounds down to the maximum; 2147483647.5 below rounds past it and
    // gives none.
    QTest::newRow("max") << 2147483647.4 << QVariant(2147483647);
    QTest::newRow("rounds onto min")
        << -2147483648.5 << QVariant(std::numeric_limits<qint32>::min());
    QTest::newRow("rounds past max") << 2147483647.5 << none;
    // Neither infinity nor NaN has a nearest integer, and casting one to int would be undefined
    // behaviour, so both must give none.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << none;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << none;
}

void TestText::roundToInt32()
{
    QFETCH(double, value);
    QFETCH(QVariant, expected);
    QCOMPARE(maybe(RoundToInt32(value)), expected);
}

void TestText::splitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");

    // Quote, comma, quote: what stands between two quoted fields. Cutting there leaves the opening
    // quote on the first piece and the closing one on the last.
    const QString field = QStringLiteral("\",\"");
    // An empty text gives no pieces at all, not one empty piece, whereas a lone delimiter gives
    // two empty ones.
    QTest::newRow("empty text") << ""
                                << "," << -1 << QStringList();
    QTest::newRow("empty text with limit") << ""
                                           << "," << 2 << QStringList();
    QTest::newRow("plain") << "a,b,c"
                           << "," << -1 << QStringList{"a", "b", "c"};
    QTest::newRow("adjacent delimiters") << "a,,b"
                                         << "," << -1 << QStringList{"a", "", "b"};
    QTest::newRow("delimiters at both ends") << ",a,"
                                             << "," << -1 << QStringList{"", "a", ""};
    QTest::newRow("only a delimiter") << ","
                                      << "," << -1 << QStringList{"", ""};
    QTest::newRow("no delimiter") << "abc"
                                  << "," << -1 << QStringList{"abc"};
    QTest::newRow("field delimiter")
        << "\"x\",\"y\",\"\",\"z\"" << field << -1 << QStringList{"\"x", "y", "", "z\""};
    // The delimiter matches only as a whole. The quote and comma before b are not followed by a
    // quote, so the first cut comes after b.
    QTest::newRow("multi-char delimiter is not cut apart")
        << "a\",b\",\"c" << field << -1 << QStringList{"a\",b", "c"};
    QTest::newRow("delimiter cut short at the end")
        << "x\",\"y\"," << field << -1 << QStringList{"x", "y\","};
    // The match at the first character uses up two of the three, so the search goes on at the last
    // one and leaves "a".
    QTest::newRow("overlapping delimiters cut left to right") << "aaa"
                                                              << "aa" << -1 << QStringList{"", "a"};
    QTest::newRow("case-sensitive") << "aXbxc"
                                    << "x" << -1 << QStringList{"aXb", "c"};
    // A positive limit is the largest number of pieces: 2 allows one cut, and the rest keeps its
    // delimiters, as "a,,,b" becomes "a" and ",,b". With -1 there is no limit, and 0 gives an
    // empty list.
    QTest::newRow("limit 1 keeps the whole") << "a,b,c"
                                             << "," << 1 << QStringList{"a,b,c"};
    QTest::newRow("limit 2 keeps the rest uncut") << "a,b,c"
                                                  << "," << 2 << QStringList{"a", "b,c"};
    QTest::newRow("limit 2 rest holds adjacent delimiters") << "a,,,b"
                                                            << "," << 2 << QStringList{"a", ",,b"};
    QTest::newRow("limit above count") << "a,b"
                                       << "," << 5 << QStringList{"a", "b"};
    QTest::newRow("limit 0") << "a,b"
                             << "," << 0 << QStringList();
    // An empty delimiter cuts nowhere and returns the text as one piece.
    QTest::newRow("empty delimiter") << "a,b"
                                     << "" << -1 << QStringList{"a,b"};
}

void TestText::splitText()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitText(text, delimiter, limit), expected);
}

void TestText::midText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QVariant>("expected");

    // Positions count from 1, not from 0 as in QString::mid, so start 3 with length 2 takes "cd"
    // from "abcdef".
    QTest::newRow("from the start") << "abcdef" << qsizetype(1) << qsizetype(3) << QVariant("abc");
    QTest::newRow("inside") << "abcdef" << qsizetype(3) << qsizetype(2) << QVariant("cd");
    QTest::newRow("length past the end")
        << "abcdef" << qsizetype(5) << qsizetype(10) << QVariant("ef");
    // start + length would overflow qsizetype here, so the length has to be held against what is
    // left of the text.
    QTest::newRow("huge length") << "abcdef" << qsizetype(3)
                                 << std::numeric_limits<qsizetype>::max() << QVariant("cdef");
    QTest::newRow("length 0") << "abcdef" << qsizetype(2) << qsizetype(0) << QVariant("");
    // A start past the end still gives a value, the empty text. Only a start below 1 or a negative
    // length gives none.
    QTest::newRow("start just beyond the end")
        << "abcdef" << qsizetype(7) << qsizetype(1) << QVariant("");
    QTest::newRow("start far beyond the end")
        << "abc" << qsizetype(100) << qsizetype(1) << QVariant("");
    QTest::newRow("empty text") << "" << qsizetype(1) << qsizetype(1) << QVariant("");
    QTest::newRow("start 0") << "abc" << qsizetype(0) << qsizetype(1) << none;
    QTest::newRow("negative start") << "abc" << qsizetype(-1) << qsizetype(1) << none;
    QTest::newRow("negative length") << "abc" << qsizetype(1) << qsizetype(-1) << none;
}

void TestText::midText()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(QVariant, expected);
    QCOMPARE(maybe(MidText(text, start, length)), expected);
}

void TestText::leftText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("shorter") << "abc" << qsizetype(2) << QVariant("ab");
    QTest::newRow("longer than the text") << "abc" << qsizetype(5) << QVariant("abc");
    QTest::newRow("zero") << "abc" << qsizetype(0) << QVariant("");
    // A negative count is an error and gives none, unlike QString::left, which returns the whole
    // text for it.
    QTest::newRow("negative") << "abc" << qsizetype(-1) << none;
}

void TestText::leftText()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, n);
    QFETCH(QVariant, expected);
    QCOMPARE(maybe(LeftText(text, n)), expected);
}

void TestText::trimText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around") << "  a b  "
                                   << "a b";
    // Only spaces are removed, and the tab stops the trimming. QString::trimmed would also take
    // the tabs, line feeds and no-break space of these rows.
    QTest::newRow("tabs stay") << " \tx\t "
                               << "\tx\t";
    QTest::newRow("line feeds stay") << "\nx\n"
                                     << "\nx\n";
    QTest::newRow("no-break space stays")
        << QString::fromUtf8("\u00a0x ") << QString::fromUtf8("\u00a0x");
    QTest::newRow("only blanks") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestText::trimText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(text), expected);
}

void TestText::numberText()
{
    QCOMPARE(NumberText(0), QStringLiteral("0"));
    QCOMPARE(NumberText(-32768), QStringLiteral("-32768"));
    QCOMPARE(NumberText(1234567), QStringLiteral("1234567"));
    // Grouped for reading, whatever the machine's locale.
    QCOMPARE(GroupedNumberText(999), QStringLiteral("999"));
    // Commas are set every three digits from the right, so 999 above has none and 1234567 gets
    // two.
    QCOMPARE(GroupedNumberText(32767), QStringLiteral("32,767"));
    QCOMPARE(GroupedNumberText(1234567), QStringLiteral("1,234,567"));
}

void TestText::oneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("quoted"); // escaped(), for text shown in quotes; without a limit
    QTest::newRow("plain") << "Cover of Blue Hours" << qsizetype(-1) << "Cover of Blue Hours"
                           << "Cover of Blue Hours";
    QTest::newRow("line feeds, returns and tabs")
        << "a\nb\r\nc\td" << qsizetype(-1) << "a\\x0ab\\x0d\\x0ac\\x09d"
        << "a\\x0ab\\x0d\\x0ac\\x09d";
    QTest::newRow("ESC and a backslash") << "\x1b[31mred\\" << qsizetype(-1) << "\\x1b[31mred\\\\"
                                         << "\\x1b[31mred\\\\";
    QTest::newRow("DEL and a C1 control")
        << QStringLiteral("a\u007fb\u009bc") << qsizetype(-1) << "a\\x7fb\\x9bc"
        << "a\\x7fb\\x9bc";
    QTest::newRow("bidirectional override and line separator")
        << QStringLiteral("x\u202ey\u2028z") << qsizetype(-1) << "x\\u202ey\\u2028z"
        << "x\\u202ey\\u2028z";
    QTest::newRow("quotes escaped only for text in quotes")
        << "say \"hi\"" << qsizetype(-1) << "say \"hi\""
        << "say \\\"hi\\\"";
    QTest::newRow("letters of other scripts stay")
        << QString::fromUtf8("Ça été 日本") << qsizetype(-1) << QString::fromUtf8("Ça été 日本")
        << QString::fromUtf8("Ça été 日本");
    QTest::newRow("cut beyond the limit")
        << QString(600, u'a') << qsizetype(500) << QString(500, u'a') + QStringLiteral("...")
        << QString(600, u'a');
    QTest::newRow("exactly the limit, not cut")
        << QString(500, u'a') << qsizetype(500) << QString(500, u'a') << QString(500, u'a');
    // The bound counts what was given, not what the escapes make of it.
    QTest::newRow("limit counts characters before escaping") << "\n\n\n"
                                                             << qsizetype(2) << "\\x0a\\x0a..."
                                                             << "\\x0a\\x0a\\x0a";
}

void TestText::oneLine()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, limit);
    QFETCH(QString, line);
    QFETCH(QString, quoted);
    QCOMPARE(message_text::oneLine(text, limit), line);
    QCOMPARE(message_text::escaped(text), quoted);
}

void TestText::oneLineOfBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("a frame stays readable")
        << QByteArray(R"({"id":1,"reply":"ok"})") << qsizetype(80)
        << QByteArray(R"({"id":1,"reply":"ok"})");
    QTest::newRow("controls and a backslash")
        << QByteArray("a\x01\nb\\") << qsizetype(-1) << QByteArray("a\\x01\\x0ab\\\\");
    // A byte above 0x7f may be half a character, or none: shown by number, never as Latin-1.
    QTest::newRow("bytes beyond ASCII by number")
        << QByteArray("\xc3\xa9\xc0\xff") << qsizetype(-1) << QByteArray("\\xc3\\xa9\\xc0\\xff");
    QTest::newRow("cut beyond the limit")
        << QByteArray(100, 'a') << qsizetype(80) << QByteArray(80, 'a') + "...";
    QTest::newRow("exactly the limit, not cut")
        << QByteArray(80, 'a') << qsizetype(80) << QByteArray(80, 'a');
}

void TestText::oneLineOfBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, limit);
    QFETCH(QByteArray, line);
    QCOMPARE(message_text::oneLine(QByteArrayView(bytes), limit), line);
}

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
