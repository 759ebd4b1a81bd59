// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CommandChannels;
class QComboBox;

// The chooser's entries from the reply to the playlist query: a count, then that many elements,
// each a playlist name with one character before it and five after it ("rock.m3u" in quotes).
// A reply that does not fit gives what it holds: elements that are missing or shorter than six
// characters are skipped, and a count that is no number gives no entries.
QStringList decodePlaylistNames(const QString& reply);

// Asks the server for its playlists and makes them the chooser's only entries once the reply
// comes; returns at once. A query that gets no reply changes nothing in the chooser. `ended`
// runs after the reply or the failure has been taken, unless the chooser is gone by then.
void LoadPlaylists(QComboBox& cboPlaylist, CommandChannels& channels,
                   std::function<void()> ended = {});
