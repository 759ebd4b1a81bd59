// SPDX-License-Identifier: MIT
#include "console.h"

#include <cstdio>

namespace {

// Enough to keep the writes large without holding much memory during a long batch.
constexpr qsizetype kHeldBytes = 64 * 1024;

bool needsEscape(char16_t c, bool lone)
{
    if (lone)
        return true;
    const QChar ch(c);
    return ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
           ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph;
}

// Printable ASCII without the backslash is shown as it is: the common case, taken without
// looking up any character's category.
bool isPlainAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'\\')
            return false;
    }
    return true;
}

void appendPrintable(QByteArray& out, QStringView text)
{
    if (isPlainAscii(text)) {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* bytes = out.data() + start;
        for (const QChar c : text)
            *bytes++ = char(c.unicode());
    } else {
        out += printableLine(text).toUtf8();
    }
}

void writeBytes(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString printableLine(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
            continue;
        }
        const bool lone = QChar::isSurrogate(c);
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        if (needsEscape(c, lone))
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out;
}

void Console::command(int client, QStringView text)
{
    if (m_quiet)
        return;
    m_held.append("client ").append(QByteArray::number(client)).append(": ");
    appendPrintable(m_held, text);
    m_held.append('\n');
    if (m_held.size() >= kHeldBytes)
        flush();
}

void Console::flush()
{
    if (m_held.isEmpty())
        return;
    writeBytes(stdout, m_held);
    m_held.clear();
}

void Console::traffic(const QString& line)
{
    if (!m_quiet)
        info(line);
}

void Console::info(const QString& line)
{
    m_held.append(line.toUtf8()).append('\n');
    flush();
}

void Console::problem(const QString& line)
{
    // A terminal shows both streams; the story before the fault keeps its place.
    flush();
    writeBytes(stderr, line.toUtf8() + '\n');
}
