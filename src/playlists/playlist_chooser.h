// SPDX-License-Identifier: MIT
#pragma once

#include "playlist_decoding.h"

#include <QObject>
#include <QStringList>

#include <optional>

class CommandChannels;
class QComboBox;

// The playlist chooser: a pick by the user loads that playlist on the server; the jukebox's
// reports of its current playlist move the selection, and those moves send nothing.
class PlaylistChooser : public QObject {
    Q_OBJECT
public:
    PlaylistChooser(QComboBox& cboPlaylist, CommandChannels& channels, QObject* parent = nullptr);

    void cboPlaylist_Click();
    void onPlaylistFilename(const FilenameTarget& target);
    // The same from the message's arguments: a list that does not decode changes nothing.
    void onPlaylistFilename(const std::optional<QStringList>& args);

private:
    QComboBox& m_cboPlaylist;
    CommandChannels& m_channels;
};
