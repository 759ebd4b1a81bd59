// SPDX-License-Identifier: MIT
#include "message_text.h"

namespace message_text {

namespace {

enum class Quotes : bool { Kept, Escaped };

// One pass for both forms: a byte is taken as the character of the same number, and
// `asciiOnly` escapes all that is not ASCII, since a byte above 0x7f is no character by itself.
QString escapeLine(QStringView text, qsizetype limit, Quotes quotes, bool asciiOnly)
{
    const bool cut = limit >= 0 && text.size() > limit;
    if (cut)
        text = text.first(limit);
    QString out;
    out.reserve(text.size() + (cut ? 3 : 0));
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const QChar::Category category = c.category();
        if (code == u'\\' || (code == u'"' && quotes == Quotes::Escaped)) {
            out += u'\\';
            out += c;
        } else if (category == QChar::Other_Control || (asciiOnly && code > 0x7e)) {
            out += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
        } else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                   category == QChar::Separator_Paragraph) {
            out += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (cut)
        out += QLatin1String("...");
    return out;
}

} // namespace

QString oneLine(QStringView text, qsizetype limit)
{
    return escapeLine(text, limit, Quotes::Kept, false);
}

QByteArray oneLine(QByteArrayView bytes, qsizetype limit)
{
    // One byte past the limit is enough to know that the text is cut.
    const QByteArrayView seen = limit >= 0 && bytes.size() > limit ? bytes.first(limit + 1) : bytes;
    return escapeLine(QString::fromLatin1(seen), limit, Quotes::Kept, true).toLatin1();
}

QString escaped(const QString& text)
{
    return escapeLine(text, -1, Quotes::Escaped, false);
}

std::optional<int> plainNumber(QStringView text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int number = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // "042" gives 42. Nine digits always fit an int; a maxDigits above 9 could overflow here.
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

} // namespace message_text
