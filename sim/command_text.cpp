// SPDX-License-Identifier: MIT
#include "command_text.h"

// Splits a command at its first opening bracket and reads bounded decimal arguments strictly.
std::optional<CommandText> splitCommand(const QString& command)
{
    const qsizetype open = command.indexOf(u'[');
    if (open < 0)
        return CommandText{command, std::nullopt};
    if (!command.endsWith(u']') || command.size() - 1 <= open)
        return std::nullopt;
    // For "NAME[a]b]", open is 4 and the size 9, so three characters from index 5 give "a]b".
    return CommandText{command.left(open), command.mid(open + 1, command.size() - open - 2)};
}

std::optional<int> decimalNumber(QStringView text, int max)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Checking after each digit stops long inputs before the 64-bit value can overflow.
        if (value > max)
            return std::nullopt;
    }
    return int(value);
}
