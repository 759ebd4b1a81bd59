// SPDX-License-Identifier: MIT
#pragma once

#include "text_helpers.h"

#include <QString>

// Every command text the panel sends, in one place. Arguments go inside the brackets exactly as
// given: the server's script takes them unescaped, so a "]" or "," a user typed reaches it as is.
namespace vocabulary {

inline const QString kScriptPrefix = QStringLiteral("WS_TIRO_CMD disc_panel:");
inline const QString kJukeboxPrefix = QStringLiteral("WS_SS_CMD dovrax sendex cdj:");

// Script channel.
inline const QString kInit = QStringLiteral("init");
inline const QString kNext = QStringLiteral("next");
inline const QString kVolPlus = QStringLiteral("vol_plus");
inline const QString kVolMinus = QStringLiteral("vol_minus");
inline const QString kVolMute = QStringLiteral("vol_mute");
inline QString speak(const QString& text)
{
    return QStringLiteral("speak[") + text + u']';
}
inline QString search(const QString& text)
{
    return QStringLiteral("search[") + text + u']';
}
inline QString loadplaylist(const QString& name)
{
    return QStringLiteral("loadplaylist[") + name + u']';
}

// Jukebox channel.
inline const QString kPlaylistPrev = QStringLiteral("playlist_prev");
inline const QString kPlaylistStop = QStringLiteral("playlist_stop");
inline const QString kPlaylistPlay = QStringLiteral("playlist_play");
inline const QString kNotifyPlayingItemOn = QStringLiteral("notify_playing_item[on]");
inline const QString kPlaylistGetFilename = QStringLiteral("playlist_getfilename");
inline const QString kPlaylistSize = QStringLiteral("playlist_size");
inline const QString kPlaylistGetPointer = QStringLiteral("playlist_getpointer");
inline QString playlist_getitem(qint64 n)
{
    return QStringLiteral("playlist_getitem[") + NumberText(n) + u']';
}
inline QString playlist_pointer(qint64 row)
{
    return QStringLiteral("playlist_pointer[") + NumberText(row) + u']';
}

// Direct queries: whole texts, no channel prefix, replies read.
inline const QString kGetPlaylists = QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS");
inline const QString kNumDovras = QStringLiteral("WS_SS_CMD dovrax NumDovras");
inline const QString kNumDevices = QStringLiteral("WS_SS_CMD dovrax NumDevices");
inline QString getDeviceName(qint64 n)
{
    return QStringLiteral("WS_SS_CMD dovrax GetDeviceName ") + NumberText(n);
}
inline QString getNumCodes(const QString& deviceName)
{
    return QStringLiteral("WS_SS_CMD dovrax GetNumCodes ") + deviceName;
}
inline QString getCodeName(const QString& deviceName, qint64 n)
{
    return QStringLiteral("WS_SS_CMD dovrax GetCodeName ") + deviceName + u',' + NumberText(n);
}

} // namespace vocabulary
