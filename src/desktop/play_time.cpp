// SPDX-License-Identifier: MIT
#include "play_time.h"

#include "message_text.h"

#include <QList>

namespace {

// Six digits of hours still fit a 64-bit count of microseconds many times over.
constexpr qsizetype kMaxLeadingDigits = 6;

// Minutes after hours, and seconds, are two digits below 60.
std::optional<qint64> sexagesimalPart(QStringView part)
{
    if (part.size() != 2)
        return std::nullopt;
    const auto value = message_text::plainNumber(part, 2);
    if (!value || *value > 59)
        return std::nullopt;
    return *value;
}

} // namespace

std::optional<qint64> playTimeMicroseconds(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    const auto leading = message_text::plainNumber(parts.first(), kMaxLeadingDigits);
    if (!leading)
        return std::nullopt;
    qint64 seconds = *leading;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto part = sexagesimalPart(parts.at(i));
        if (!part)
            return std::nullopt;
        seconds = seconds * 60 + *part;
    }
    return seconds * 1'000'000;
}
