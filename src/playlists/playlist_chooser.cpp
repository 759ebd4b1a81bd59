// SPDX-License-Identifier: MIT
#include "playlist_chooser.h"

#include "command_channels.h"
#include "drawn_text_delegate.h"
#include "playlist_decoding.h"
#include "vocabulary.h"

#include <QComboBox>

PlaylistChooser::PlaylistChooser(QComboBox& cboPlaylist, CommandChannels& channels, QObject* parent)
    : QObject(parent), m_cboPlaylist(cboPlaylist), m_channels(channels)
{
    // The entries are the server's names: the list draws them bounded, as every view does.
    m_cboPlaylist.setItemDelegate(new DrawnTextDelegate(&m_cboPlaylist));
    // activated, unlike currentIndexChanged, comes only from the user's own pick.
    connect(&m_cboPlaylist, &QComboBox::activated, this, &PlaylistChooser::cboPlaylist_Click);
}

void PlaylistChooser::cboPlaylist_Click()
{
    m_channels.send_cmd(vocabulary::loadplaylist(m_cboPlaylist.currentText()));
}

void PlaylistChooser::onPlaylistFilename(const std::optional<QStringList>& args)
{
    if (const auto target = decodePlaylistFilename(args))
        onPlaylistFilename(*target);
}

void PlaylistChooser::onPlaylistFilename(const FilenameTarget& target)
{
    if (target.clearSelection) {
        m_cboPlaylist.setCurrentIndex(-1);
        return;
    }
    // Walk the entries as the chooser shows them; with no match the last one stays selected.
    const int count = m_cboPlaylist.count();
    for (int i = 0; i < count; ++i) {
        m_cboPlaylist.setCurrentIndex(i);
        if (m_cboPlaylist.currentText() == target.name)
            break;
    }
}
