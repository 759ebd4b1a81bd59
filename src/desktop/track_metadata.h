// SPDX-License-Identifier: MIT
#pragma once

#include "playing_info.h"

#include <QDBusObjectPath>
#include <QVariantMap>

// Track ids live in the panel's own name space: paths under /org/mpris are reserved by MPRIS.
inline const QString kTrackIdPrefix = QStringLiteral("/net/tiro/disc_panel/track/");

QDBusObjectPath trackIdPath(quint64 itemNumber);

// The MPRIS metadata of the item that a "playing" message announced; itemNumber counts the items
// played since start, so that the track id changes with the item. mpris:length is left out when
// the total time is no valid time.
QVariantMap trackMetadata(const PlayingInfo& info, quint64 itemNumber);

// Whether two "playing" messages announced the same item.
bool samePlayingItem(const PlayingInfo& a, const PlayingInfo& b);
