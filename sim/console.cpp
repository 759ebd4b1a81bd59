// SPDX-License-Identifier: MIT
#include "console.h"

#include <cstdio>

namespace {

bool needsEscape(char16_t c, bool lone)
{
    if (lone)
        return true;
    const QChar ch(c);
    return ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
           ch.category() == QChar::Separator_Line || ch.category() == QChar::Separator_Paragraph;
}

void writeLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString printableLine(const QString& text)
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

void Console::command(int client, const QString& text) const
{
    traffic(QStringLiteral("client %1: %2").arg(QString::number(client), printableLine(text)));
}

void Console::traffic(const QString& line) const
{
    if (!m_quiet)
        info(line);
}

void Console::info(const QString& line) const
{
    writeLine(stdout, line);
}

void Console::problem(const QString& line) const
{
    writeLine(stderr, line);
}
