// SPDX-License-Identifier: MIT
#include "json_scan.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace wire::json {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value 0 to 15, or -1 for any other character. scanString() uses the -1 to reject an escape,
// so decode() never meets it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The content of a string between its quotes, already checked.
struct StringToken {
    // Both point into the scanned text, so a token is valid only as long as that text is.
    const char* begin = nullptr;
    const char* end = nullptr;
    bool plain = true; // ASCII without escapes: its bytes are its text
};

// The length of the UTF-8 sequence that starts at `p`, or 0 when it is not valid UTF-8. The
// ranges of the second byte are those that leave out overlong forms, surrogates and code points
// beyond U+10FFFF.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII, and 0x80
    // to 0xbf because they only continue a sequence.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The limits fall on code points: e0 a0 80 is U+0800, the first that needs three bytes,
        // and ed 9f bf is U+D7FF, the last before the surrogates.
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // Likewise f0 90 80 80 is U+10000 and f4 8f bf bf is U+10FFFF.
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before
    // p[1] is read.
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

// A single pass over the text with one cursor, m_p. The scan methods return false after noting a
// fault, and callers pass that straight up, so a scanner is of no use after a failure and serves
// one readObject() call.
class Scanner {
public:
    Scanner(QByteArrayView text, Fault* fault)
        : m_begin(text.data()), m_p(m_begin), m_end(m_begin + text.size()), m_fault(fault)
    {
    }

    bool readObject(std::span<const QLatin1StringView> names, std::span<Value> values);

private:
    void skipWhitespace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    // Moves only on a match and notes no fault, so it also serves to test for optional characters.
    bool consume(char c)
    {
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    // Notes the first fault only: the innermost scan that failed knows best what was wrong.
    bool fail(const void* at, const char* reason)
    {
        // The caller may pass no fault at all. One that is passed must arrive with a null reason,
        // or nothing is written to it.
        if (m_fault && !m_fault->reason) {
            m_fault->offset = static_cast<const char*>(at) - m_begin;
            m_fault->reason = reason;
        }
        return false;
    }
    bool scanString(StringToken& token);
    bool scanNumber(const char*& begin);
    bool scanLiteral(const char* word, size_t length);
    bool scanScalar();
    bool scanKey();
    bool skipValue(int depth);
    int memberIndex(const StringToken& key, std::span<const QLatin1StringView> names) const;

    // The constructor sets m_p and m_end from m_begin, and members are initialised in the order
    // declared, so m_begin must stay first.
    const char* const m_begin;
    const char* m_p;
    const char* const m_end;
    Fault* const m_fault;
};

// Checks a string and marks its bounds without copying, so skipped strings cost no allocation. The
// cursor moves past the closing quote only on success.
bool Scanner::scanString(StringToken& token)
{
    if (!consume('"'))
        return fail(m_p, "a string is due");
    token.begin = m_p;
    token.plain = true;
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and count as
    // control characters.
    const auto* p = reinterpret_cast<const unsigned char*>(m_p);
    const auto* end = reinterpret_cast<const unsigned char*>(m_end);
    while (p != end) {
        const unsigned char c = *p;
        if (c == '"') {
            token.end = reinterpret_cast<const char*>(p);
            m_p = token.end + 1;
            return true;
        }
        if (c < 0x20)
            return fail(p, "raw control character in a string");
        if (c == '\\') {
            token.plain = false;
            // The backslash is the last byte of the text.
            if (end - p < 2)
                return fail(p, "unterminated string");
            switch (p[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                p += 2;
                break;
            case 'u':
                // A backslash, the u and four hex digits make six bytes.
                if (end - p < 6)
                    return fail(p, "invalid escape");
                for (int i = 2; i < 6; ++i) {
                    if (hexValue(char(p[i])) < 0)
                        return fail(p, "invalid escape");
                }
                p += 6;
                break;
            default:
                return fail(p, "invalid escape");
            }
        } else if (c >= 0x80) {
            token.plain = false;
            const int length = utf8SequenceLength(p, end);
            if (length == 0)
                return fail(p, "invalid UTF-8");
            p += length;
        } else {
            ++p;
        }
    }
    // Points at the opening quote, one byte before the content, since the end of the text would
    // tell little.
    return fail(token.begin - 1, "unterminated string");
}

// The text of a string that scanString() has checked.
QString decode(const StringToken& token)
{
    // No bounds or validity checks follow, since scanString() has made them; an unchecked token
    // could be read past its end.
    const qsizetype bytes = token.end - token.begin;
    if (token.plain)
        return QString::fromLatin1(token.begin, bytes);
    // No form takes fewer bytes than the UTF-16 code units it stands for.
    QString text(bytes, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const start = out;
    const auto* p = reinterpret_cast<const unsigned char*>(token.begin);
    const auto* end = reinterpret_cast<const unsigned char*>(token.end);
    while (p != end) {
        const unsigned char c = *p;
        if (c == '\\') {
            const char kind = char(p[1]);
            p += 2;
            switch (kind) {
            case 'b':
                *out++ = u'\b';
                break;
            case 'f':
                *out++ = u'\f';
                break;
            case 'n':
                *out++ = u'\n';
                break;
            case 'r':
                *out++ = u'\r';
                break;
            case 't':
                *out++ = u'\t';
                break;
            case 'u':
                *out++ = char16_t(hexValue(char(p[0])) << 12 | hexValue(char(p[1])) << 8 |
                                  hexValue(char(p[2])) << 4 | hexValue(char(p[3])));
                p += 4;
                break;
            default:
                *out++ = char16_t(kind);
                break; // " \ /
            }
        } else if (c < 0x80) {
            *out++ = c;
            ++p;
        } else if (c < 0xe0) {
            *out++ = char16_t((c & 0x1f) << 6 | (p[1] & 0x3f));
            p += 2;
        } else if (c < 0xf0) {
            *out++ = char16_t((c & 0x0f) << 12 | (p[1] & 0x3f) << 6 | (p[2] & 0x3f));
            p += 3;
        } else {
            // The bytes f0 9f 98 80 give U+1F600, stored as the surrogates D83D and DE00.
            const char32_t code =
                (c & 0x07) << 18 | (p[1] & 0x3f) << 12 | (p[2] & 0x3f) << 6 | (p[3] & 0x3f);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
            p += 4;
        }
    }
    // For example 6000 bytes of three-byte characters end as 2000 units. That is below 6000 - 1500
    // = 4500, so the spare room is released below.
    text.truncate(out - start);
    // A long text of characters beyond ASCII took up to three times its room; an event may wait
    // in a queue bounded by its size, so give the rest back.
    if (bytes > 4096 && text.size() < bytes - bytes / 4)
        text.squeeze();
    return text;
}

// Checks the JSON grammar only. On success the number runs from `begin` to m_p, which is what
// numberValue() takes.
bool Scanner::scanNumber(const char*& begin)
{
    begin = m_p;
    consume('-');
    // For "01" this accepts the 0 and leaves the cursor on the 1, where the caller finds no
    // separator and fails.
    if (consume('0')) {
        // A leading zero stands alone: "01" is no number.
    } else if (m_p != m_end && *m_p >= '1' && *m_p <= '9') {
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    } else {
        return fail(begin, "invalid number");
    }
    // At least one digit must follow the point, so "1." is refused.
    if (consume('.')) {
        if (m_p == m_end || !isDigit(*m_p))
            return fail(begin, "invalid number");
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        // The exponent takes one sign at most, either of the two.
        if (!consume('+'))
            consume('-');
        if (m_p == m_end || !isDigit(*m_p))
            return fail(begin, "invalid number");
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    return true;
}

double numberValue(const char* begin, const char* end)
{
    // Whole numbers of up to 15 digits, such as every id, are exact without a conversion.
    const bool negative = *begin == '-';
    // Steps over the minus sign, as true counts as 1.
    const char* digits = begin + negative;
    // Fifteen digits stay below 2^53, up to which a double holds every whole number. Text such as
    // "12.5" stops the loop at the point and goes on to the conversion below.
    if (end - digits <= 15) {
        std::int64_t whole = 0;
        const char* p = digits;
        while (p != end && isDigit(*p))
            whole = whole * 10 + (*p++ - '0');
        // The double is negated, not the integer, so "-0" keeps its sign.
        if (p == end)
            return negative ? -double(whole) : double(whole);
    }
    double value = 0;
    // from_chars does not depend on the locale, so the point is always the decimal separator.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    // The grammar has been checked, so what fails here is a number out of a double's range, such
    // as 1e400. The member then counts as a number, with NaN as its value.
    if (result.ec != std::errc() || result.ptr != end)
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// The text is a number that scanNumber took. Its digits with the point dropped, times ten to the
// exponent less the fraction's length, are the value; it is whole when no significant digit is
// left right of the point once trailing zeros are taken up into the exponent.
std::optional<qint64> wholeValue(const char* begin, const char* end)
{
    const bool negative = *begin == '-';
    const char* p = begin + negative;
    const char* digitsBegin = p;
    while (p != end && isDigit(*p))
        ++p;
    const char* pointAt = p;
    const char* fractionEnd = p;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p))
            ++p;
        fractionEnd = p;
    }
    // Saturated: an exponent beyond this leaves no whole number of 18 digits either way.
    constexpr qint64 kExponentBound = qint64(1) << 40;
    qint64 exponent = 0;
    if (p != end) {
        ++p; // 'e' or 'E'
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != end; ++p)
            exponent = std::min(kExponentBound, exponent * 10 + (*p - '0'));
        if (negativeExponent)
            exponent = -exponent;
    }
    const qsizetype fractionDigits = pointAt == fractionEnd ? 0 : fractionEnd - pointAt - 1;
    exponent -= fractionDigits;
    // The significant digits, first to last, skipping the point.
    auto digitAt = [&](qsizetype i) {
        const char* at = digitsBegin + i;
        return at < pointAt ? *at : *(at + 1);
    };
    qsizetype first = 0;
    qsizetype last = (pointAt - digitsBegin) + fractionDigits; // one past
    while (first < last && digitAt(first) == '0')
        ++first;
    if (first == last)
        return 0;
    while (digitAt(last - 1) == '0') {
        --last;
        ++exponent;
    }
    if (exponent < 0 || (last - first) + exponent > 18)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = first; i < last; ++i)
        value = value * 10 + (digitAt(i) - '0');
    for (qint64 i = 0; i < exponent; ++i)
        value *= 10;
    return negative ? -value : value;
}

bool Scanner::scanLiteral(const char* word, size_t length)
{
    // What follows the word is not looked at: "truex" passes here and fails at the x, where a
    // separator is due.
    if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
        return fail(m_p, "invalid value");
    m_p += length;
    return true;
}

// Checks a value that is no container and drops it; the token and the number's start are not used.
bool Scanner::scanScalar()
{
    if (m_p == m_end)
        return fail(m_p, "a value is due");
    switch (*m_p) {
    case '"': {
        StringToken token;
        return scanString(token);
    }
    case 't':
        return scanLiteral("true", 4);
    case 'f':
        return scanLiteral("false", 5);
    case 'n':
        return scanLiteral("null", 4);
    default: {
        if (*m_p != '-' && !isDigit(*m_p))
            return fail(m_p, "invalid value");
        const char* begin = nullptr;
        return scanNumber(begin);
    }
    }
}

// A member's name and its colon, inside a skipped object.
bool Scanner::scanKey()
{
    skipWhitespace();
    // The name is neither decoded nor compared, so names repeated inside skipped objects go
    // unnoticed.
    StringToken key;
    if (!scanString(key))
        return false;
    skipWhitespace();
    return consume(':') || fail(m_p, "':' is due");
}

// Skips one value inside a container at `depth`. Open containers are kept as one bit each
// (object or array), so the deepest frame costs no more stack than a shallow one.
bool Scanner::skipValue(int depth)
{
    constexpr int kBitsPerWord = 64;
    // Left uninitialised, because a container's bit is written when it opens and read only while
    // it is open.
    std::uint64_t isObject[(kMaxDepth + kBitsPerWord - 1) / kBitsPerWord];
    int open = 0;
    // Level 0 is the outermost container opened by this call.
    const auto objectAt = [&isObject](int level) {
        return (isObject[level / kBitsPerWord] >> (level % kBitsPerWord)) & 1;
    };
    for (;;) {
        // A value is due.
        skipWhitespace();
        if (m_p == m_end)
            return fail(m_p, "a value is due");
        const char c = *m_p;
        if (c == '{' || c == '[') {
            // From readObject() `depth` is 1, the object itself, so the first container opened
            // here is at level 2. The test also keeps `open` within the bits of isObject.
            if (depth + open + 1 > kMaxDepth)
                return fail(m_p, "nested too deep");
            const std::uint64_t bit = std::uint64_t(1) << (open % kBitsPerWord);
            std::uint64_t& word = isObject[open / kBitsPerWord];
            // The bit is cleared for an array too, as an object closed earlier at the same level
            // may have left it set.
            word = c == '{' ? word | bit : word & ~bit;
            ++open;
            ++m_p;
            skipWhitespace();
            // An empty container is a finished value and goes on to the separators below.
            // Otherwise an object needs its first name and colon before the next value, and an
            // array needs nothing.
            if (consume(c == '{' ? '}' : ']')) {
                --open; // empty: it ends at once
            } else if (c == '{') {
                if (!scanKey())
                    return false;
                continue;
            } else {
                continue;
            }
        } else if (!scanScalar()) {
            return false;
        }
        // A value has ended: a separator or the end of its container is due.
        for (;;) {
            // The value itself has ended. The cursor stays right behind it, and the separator
            // there is the caller's to read.
            if (open == 0)
                return true;
            skipWhitespace();
            const bool inObject = objectAt(open - 1);
            // After a comma another value must come, so "[1,]" fails at the bracket and {"a":1,}
            // fails where the next name is due.
            if (consume(',')) {
                if (inObject && !scanKey())
                    return false;
                break;
            }
            if (!consume(inObject ? '}' : ']'))
                return fail(m_p, inObject ? "',' or '}' is due" : "',' or ']' is due");
            // A closed container is itself a value that has ended, so the loop goes round again.
            // In [{"a":1}] the } takes `open` from 2 to 1 and the ] from 1 to 0.
            --open;
        }
    }
}

// The place of the name in `names`, or -1 for a member the caller did not ask for. A plain key is
// compared in place, without making a QString.
int Scanner::memberIndex(const StringToken& key, std::span<const QLatin1StringView> names) const
{
    if (key.plain) {
        const QLatin1StringView raw(key.begin, key.end - key.begin);
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == raw)
                return int(i);
        }
        return -1;
    }
    // A name written with escapes ("\u0069d") is the same name as written plainly ("id").
    const QString decoded = decode(key);
    for (size_t i = 0; i < names.size(); ++i) {
        if (decoded == names[i])
            return int(i);
    }
    return -1;
}

bool Scanner::readObject(std::span<const QLatin1StringView> names, std::span<Value> values)
{
    Q_ASSERT(names.size() == values.size());
    skipWhitespace();
    if (!consume('{'))
        return fail(m_p, "no JSON object");
    skipWhitespace();
    if (!consume('}')) {
        for (;;) {
            skipWhitespace();
            const char* const keyStart = m_p;
            StringToken key;
            if (!scanString(key))
                return false;
            skipWhitespace();
            if (!consume(':'))
                return fail(m_p, "':' is due");
            skipWhitespace();
            const int index = memberIndex(key, names);
            if (index < 0) {
                if (!skipValue(1))
                    return false;
            } else {
                Value& value = values[size_t(index)];
                if (value.kind != Kind::Absent)
                    return fail(keyStart, "a member used here is given twice");
                if (m_p != m_end && *m_p == '"') {
                    StringToken token;
                    if (!scanString(token))
                        return false;
                    value.kind = Kind::String;
                    value.string = decode(token);
                } else if (m_p != m_end && (*m_p == '-' || isDigit(*m_p))) {
                    const char* begin = nullptr;
                    if (!scanNumber(begin))
                        return false;
                    value.kind = Kind::Number;
                    value.number = numberValue(begin, m_p);
                    value.whole = wholeValue(begin, m_p);
                } else {
                    if (!skipValue(1))
                        return false;
                    value.kind = Kind::Other;
                }
            }
            skipWhitespace();
            if (consume('}'))
                break;
            if (!consume(','))
                return fail(m_p, "',' or '}' is due");
        }
    }
    skipWhitespace();
    return m_p == m_end || fail(m_p, "text after the object");
}

} // namespace

// On failure the members read before the fault stay filled in, so use `values` only when this
// returns true.
bool readObject(QByteArrayView text, std::span<const QLatin1StringView> names,
                std::span<Value> values, Fault* fault)
{
    return Scanner(text, fault).readObject(names, values);
}

} // namespace wire::json
