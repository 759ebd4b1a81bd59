// SPDX-License-Identifier: MIT
#include "message_text.h"

namespace message_text {

// Escapes outside text for one-line messages and reads short decimal settings, each in a single
// pass over the characters.
QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // The backslash is escaped too, so a literal \x0a in the text stays distinct from an
        // escaped line feed.
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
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
