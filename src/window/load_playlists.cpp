// SPDX-License-Identifier: MIT
#include "load_playlists.h"

#include "command_channels.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QComboBox>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChooser, "disc.chooser", QtInfoMsg)

QStringList decodePlaylistNames(const QString& reply)
{
    const QStringList elements = SplitText(reply, QStringLiteral(","));
    if (elements.isEmpty())
        return {};
    const auto count = TextToInt32(elements.at(0));
    if (!count)
        return {};
    QStringList names;
    const qsizetype last = std::min<qsizetype>(*count, elements.size() - 1);
    for (qsizetype i = 1; i <= last; ++i) {
        const QString& element = elements.at(i);
        if (const auto name = MidText(element, 2, element.size() - 6))
            names.append(*name);
    }
    return names;
}

void LoadPlaylists(QComboBox& cboPlaylist, CommandChannels& channels)
{
    // A query that got no reply is no empty list: the chooser keeps what it holds.
    const std::optional<QString> reply = channels.query(vocabulary::kGetPlaylists);
    if (!reply) {
        qCWarning(lcChooser, "playlists not loaded: no reply from the server");
        return;
    }
    const QStringList names = decodePlaylistNames(*reply);
    cboPlaylist.clear();
    cboPlaylist.clearEditText();
    cboPlaylist.addItems(names);
    // Adding to an empty combo box selects the first entry; the chooser instead shows nothing
    // until the jukebox reports its current playlist.
    cboPlaylist.setCurrentIndex(-1);
}
