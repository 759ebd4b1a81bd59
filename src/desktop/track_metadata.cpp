// SPDX-License-Identifier: MIT
#include "track_metadata.h"

#include "play_time.h"

#include <QStringList>

// Turns a playing message into the map that MPRIS clients read, and decides when two messages mean
// the same item.
QDBusObjectPath trackIdPath(quint64 itemNumber)
{
    return QDBusObjectPath(kTrackIdPrefix + QString::number(itemNumber));
}

QVariantMap trackMetadata(const PlayingInfo& info, quint64 itemNumber)
{
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(trackIdPath(itemNumber))},
        {QStringLiteral("xesam:title"), info.track},
        {QStringLiteral("xesam:album"), info.album},
        {QStringLiteral("xesam:artist"), QStringList{info.artist}},
    };
    // "4:05" gives 245000000 microseconds; "4:75" gives no length entry.
    if (const auto length = playTimeMicroseconds(info.totalTime))
        metadata.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qint64>(*length));
    return metadata;
}

bool samePlayingItem(const PlayingInfo& a, const PlayingInfo& b)
{
    // The total time tells apart two items with equal names but different lengths.
    return a.album == b.album && a.artist == b.artist && a.track == b.track &&
           a.totalTime == b.totalTime;
}
