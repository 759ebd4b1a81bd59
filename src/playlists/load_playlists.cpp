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

namespace {

void fillChooser(QComboBox& cboPlaylist, const RequestOutcome& outcome)
{
    // A query that got no reply is no empty list: the chooser keeps what it holds.
    if (!outcome.answered()) {
        qCWarning(lcChooser, "playlists not loaded: %s",
                  qUtf8Printable(requestFailureText(outcome.failure)));
        return;
    }
    const QStringList names = decodePlaylistNames(*outcome.reply);
    cboPlaylist.clear();
    cboPlaylist.clearEditText();
    cboPlaylist.addItems(names);
    // Adding to an empty combo box selects the first entry; the chooser instead shows nothing
    // until the jukebox reports its current playlist.
    cboPlaylist.setCurrentIndex(-1);
}

} // namespace

void LoadPlaylists(QComboBox& cboPlaylist, CommandChannels& channels, std::function<void()> ended)
{
    channels.query(vocabulary::kGetPlaylists, &cboPlaylist,
                   [&cboPlaylist, ended = std::move(ended)](const RequestOutcome& outcome) {
                       fillChooser(cboPlaylist, outcome);
                       if (ended)
                           ended();
                   });
}
