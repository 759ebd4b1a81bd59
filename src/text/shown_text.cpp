// SPDX-License-Identifier: MIT
#include "shown_text.h"

namespace shown {
namespace {

// Turns server text into what a control draws: drawnText returns early when needsNoChange finds
// nothing to alter, and otherwise walks the text by code point, marking what isHiddenFormat picks
// out and copying the rest until the drawn length reaches the limit.
bool needsNoChange(const QString& text, qsizetype maxChars)
{
    if (text.size() > maxChars)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x7f) || u == u'\t' || u == u'\r' || u == u'\n')
            continue; // most texts are all of this
        // A surrogate is only half a code point, so a text with one takes the slower path, where
        // pairs are joined before the test.
        if (c.isSurrogate() || isHiddenFormat(u))
            return false;
    }
    return true;
}

void appendMark(QString& out, char32_t c)
{
    out += QLatin1String("<U+");
    out += QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
    out += u'>';
}

} // namespace

bool isHiddenFormat(char32_t c)
{
    if (c == u'\t' || c == u'\r' || c == u'\n')
        return false;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return true;
    // Must come before the switch: both are Other_Format and would be marked there.
    if (c == 0x200c || c == 0x200d) // joiners that shape some scripts and emoji
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Format:        // direction controls, zero-width spaces, BOM, tags
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        return true;
    default:
        return false;
    }
}

QString drawnText(const QString& text, qsizetype maxChars)
{
    if (needsNoChange(text, maxChars))
        return text;
    QString out;
    out.reserve(std::min(text.size(), maxChars) + 16);
    qsizetype i = 0;
    // The limit counts drawn characters and is tested before each append, so an 8-character mark
    // begun at 4095 still goes in whole, ending at 4103.
    while (i < text.size() && out.size() < maxChars) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            width = 2;
        }
        if (isHiddenFormat(code))
            appendMark(out, code);
        else
            out.append(text.constData() + i, width);
        i += width;
    }
    if (i < text.size()) {
        out += QChar(0x2026);
        // 5000 plain letters at the default limit leave 904.
        out += QStringLiteral(" (%1 more characters)").arg(text.size() - i);
    }
    return out;
}

} // namespace shown
