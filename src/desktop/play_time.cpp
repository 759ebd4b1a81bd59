// SPDX-License-Identifier: MIT
#include "play_time.h"

#include <QList>

namespace {

// Six digits of hours still fit a 64-bit count of microseconds many times over.
constexpr qsizetype kMaxLeadingDigits = 6;

std::optional<qint64> digitsValue(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Minutes after hours, and seconds, are two digits below 60.
std::optional<qint64> sexagesimalPart(QStringView part)
{
    if (part.size() != 2)
        return std::nullopt;
    const auto value = digitsValue(part);
    if (!value || *value > 59)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<qint64> playTimeMicroseconds(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    if (parts.first().size() > kMaxLeadingDigits)
        return std::nullopt;
    auto seconds = digitsValue(parts.first());
    if (!seconds)
        return std::nullopt;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const auto part = sexagesimalPart(parts.at(i));
        if (!part)
            return std::nullopt;
        *seconds = *seconds * 60 + *part;
    }
    return *seconds * 1'000'000;
}
