// SPDX-License-Identifier: MIT
#include "text_helpers.h"

#include <QLocale>
#include <QVarLengthArray>

#include <cmath>
#include <limits>

namespace {

// Walks a text one character at a time. In lenient mode blanks, tabs and line feeds are
// invisible wherever they stand, the way LeadingNumber reads server texts such as "1 2".
class Cursor {
public:
    Cursor(QStringView text, bool skipWhiteSpace) : m_text(text), m_skipWhiteSpace(skipWhiteSpace)
    {
    }

    // The next visible character, or U+0000 at the end.
    char16_t peek()
    {
        skip();
        return m_pos < m_text.size() ? m_text[m_pos].unicode() : u'\0';
    }
    void advance()
    {
        skip();
        ++m_pos;
    }
    bool atEnd()
    {
        skip();
        return m_pos >= m_text.size();
    }

private:
    void skip()
    {
        if (!m_skipWhiteSpace)
            return;
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n')
                break;
            ++m_pos;
        }
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    bool m_skipWhiteSpace;
};

bool isDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The value of c as a digit in base 8 or 16, or -1. Only ASCII digits count: other scripts'
// digits are no part of the server's numbers.
int digitValue(char16_t c, int base)
{
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    return value < base ? value : -1;
}

// "&H1F" or "&O17" at the cursor. Consumes nothing unless at least one digit follows the marker.
std::optional<double> scanRadixNumber(Cursor& cursor)
{
    Cursor look = cursor;
    if (look.peek() != u'&')
        return std::nullopt;
    look.advance();
    const char16_t marker = look.peek();
    int base = 0;
    if (marker == u'H' || marker == u'h')
        base = 16;
    else if (marker == u'O' || marker == u'o')
        base = 8;
    else
        return std::nullopt;
    look.advance();
    if (digitValue(look.peek(), base) < 0)
        return std::nullopt;
    double value = 0;
    for (int digit = digitValue(look.peek(), base); digit >= 0;
         digit = digitValue(look.peek(), base)) {
        value = value * base + digit;
        look.advance();
    }
    cursor = look;
    return value;
}

// [sign] digits [. digits] [e [sign] digits] at the cursor, with at least one digit before the
// exponent. An "e" that no digit follows is left unread, so "1e" reads as 1.
std::optional<double> scanDecimalNumber(Cursor& cursor)
{
    Cursor look = cursor;
    // Only ASCII signs, digits, points and exponent marks are ever taken.
    QVarLengthArray<char16_t, 32> accepted;
    auto take = [&](Cursor& from) {
        accepted.append(from.peek());
        from.advance();
    };

    const bool negative = look.peek() == u'-';
    if (look.peek() == u'+' || look.peek() == u'-')
        take(look);
    // Numbers are mostly item numbers and counts: plain integers, read here without the general
    // conversion, which a double holds exactly up to 15 digits.
    qint64 integer = 0;
    int integerDigits = 0;
    bool plainInteger = true;
    bool anyDigit = false;
    while (isDecimalDigit(look.peek())) {
        if (++integerDigits <= 15)
            integer = integer * 10 + (look.peek() - u'0');
        take(look);
        anyDigit = true;
    }
    if (look.peek() == u'.') {
        plainInteger = false;
        take(look);
        while (isDecimalDigit(look.peek())) {
            take(look);
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;

    if (look.peek() == u'e' || look.peek() == u'E') {
        Cursor exponent = look;
        QVarLengthArray<char16_t, 8> exponentText;
        exponentText.append(exponent.peek());
        exponent.advance();
        if (exponent.peek() == u'+' || exponent.peek() == u'-') {
            exponentText.append(exponent.peek());
            exponent.advance();
        }
        if (isDecimalDigit(exponent.peek())) {
            while (isDecimalDigit(exponent.peek())) {
                exponentText.append(exponent.peek());
                exponent.advance();
            }
            accepted.append(exponentText.constData(), exponentText.size());
            look = exponent;
            plainInteger = false;
        }
    }

    cursor = look;
    if (plainInteger && integerDigits <= 15)
        return negative ? -double(integer) : double(integer);
    // The text is well formed by now; the C locale keeps the decimal point a point whatever the
    // user's locale. Overflow gives an infinity and underflow 0, which is what is wanted here.
    return QLocale::c().toDouble(QStringView(accepted.constData(), accepted.size()));
}

std::optional<double> scanNumber(Cursor& cursor)
{
    if (const auto radix = scanRadixNumber(cursor))
        return radix;
    return scanDecimalNumber(cursor);
}

// Halves go to the even neighbour, as the server's conversions do; independent of the
// floating-point rounding mode.
double roundHalfToEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

template <typename Int> std::optional<Int> roundToInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfToEven(value);
    if (rounded < double(std::numeric_limits<Int>::min()) ||
        rounded > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(rounded);
}

// The whole text, apart from blanks around it, must be one number.
std::optional<double> wholeNumber(QStringView value)
{
    Cursor cursor(TrimText(value), false);
    const auto number = scanNumber(cursor);
    if (!number || !cursor.atEnd())
        return std::nullopt;
    return number;
}

} // namespace

QList<QStringView> SplitTextViews(QStringView text, QStringView delimiter, int limit)
{
    if (text.isEmpty() || limit == 0)
        return {};
    if (delimiter.isEmpty() || limit == 1)
        return {text};

    // Every message is split two or three times on its way in. The delimiters are short, so a
    // look for their first character, which is fast, finds every place worth comparing.
    const QStringView rest = delimiter.sliced(1);
    const QChar first = delimiter.front();
    QList<QStringView> parts;
    const qsizetype most = text.count(first) + 1;
    parts.reserve(limit < 0 ? most : std::min<qsizetype>(limit, most));
    qsizetype start = 0;
    qsizetype from = 0;
    while (limit < 0 || parts.size() < limit - 1) {
        const qsizetype found = text.indexOf(first, from);
        if (found < 0)
            break;
        if (!text.sliced(found + 1).startsWith(rest)) {
            from = found + 1;
            continue;
        }
        parts.append(text.sliced(start, found - start));
        start = from = found + delimiter.size();
    }
    parts.append(text.sliced(start));
    return parts;
}

QStringList SplitText(const QString& text, const QString& delimiter, int limit)
{
    const QList<QStringView> views = SplitTextViews(text, delimiter, limit);
    QStringList parts;
    parts.reserve(views.size());
    for (const QStringView view : views)
        parts.append(view.size() == text.size() ? text : view.toString()); // uncut: shared
    return parts;
}

std::optional<QString> MidText(const QString& text, qsizetype start, qsizetype length)
{
    if (start < 1 || length < 0)
        return std::nullopt;
    const qsizetype from = start - 1;
    if (from >= text.size())
        return QString();
    return text.mid(from, std::min(length, text.size() - from));
}

std::optional<QString> LeftText(const QString& text, qsizetype n)
{
    if (n < 0)
        return std::nullopt;
    return text.left(std::min(n, text.size()));
}

QStringView TrimText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

QString TrimText(const QString& text)
{
    const QStringView trimmed = TrimText(QStringView(text));
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

std::optional<qint16> TextToInt16(QStringView value)
{
    const auto number = wholeNumber(value);
    return number ? roundToInt<qint16>(*number) : std::nullopt;
}

std::optional<qint32> TextToInt32(QStringView value)
{
    const auto number = wholeNumber(value);
    return number ? roundToInt<qint32>(*number) : std::nullopt;
}

double LeadingNumber(const QString& text)
{
    Cursor cursor(text, true);
    return scanNumber(cursor).value_or(0.0);
}

std::optional<qint32> RoundToInt32(double value)
{
    return roundToInt<qint32>(value);
}

QString NumberText(qint64 number)
{
    return QString::number(number);
}

QString GroupedNumberText(qint64 number)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(number);
}
