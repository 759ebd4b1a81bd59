// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Pure decoders for the jukebox's playlist messages. Each gives no value for a message that does
// not fit its form, and then the panel changes nothing.

// "playlist_filename": what the chooser should show.
struct FilenameTarget {
    bool clearSelection = false; // the jukebox reported no playlist
    QString name;                // otherwise the playlist's name, to be looked up
};
std::optional<FilenameTarget> decodePlaylistFilename(const std::optional<QStringList>& args);

// The playlist name of a file path: the piece after its last backslash, less its last four
// characters. No value when that piece is empty or shorter than four characters.
std::optional<QString> playlistNameOfPath(const QString& path);

// "playlist_size[count,time]".
struct PlaylistSize {
    QString countText; // as received, shown in the count box
    QString time;      // as received, the reference of the change test
    qint16 count = 0;  // at least 1
};
std::optional<PlaylistSize> decodePlaylistSize(const std::optional<QStringList>& args);

// "playlist_item[\"n\",\"a\",\"b\",\"c\"]": one grid row, fields 3, 2 and 1 in columns 1 to 3.
// With exactly four fields, field 3 is the message's last and loses the one double quote that
// closes it; with more, fields 1 to 3 are shown as they stand.
struct PlaylistItem {
    qint16 number = 0; // at least 1
    QString column1;
    QString column2;
    QString column3;
};
std::optional<PlaylistItem> decodePlaylistItem(const std::optional<QString>& arg_text);

// "playlist_pointer[n]": the grid row of the current item; 0 is the header row.
std::optional<qint16> decodePlaylistPointer(const std::optional<QStringList>& args);
