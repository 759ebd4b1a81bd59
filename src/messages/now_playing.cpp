// SPDX-License-Identifier: MIT
#include "now_playing.h"

#include "command_channels.h"
#include "text_helpers.h"
#include "vocabulary.h"

#include <QLineEdit>

namespace {

// The double quote that closes the message's last field belongs to the message's framing, like
// the one that opens field 0, not to the text shown.
QString withoutClosingQuote(const QString& lastField)
{
    return lastField.endsWith(u'"') ? lastField.chopped(1) : lastField;
}

} // namespace

std::optional<PlayingInfo> decodePlaying(const ServerMessage& message)
{
    if (!message.arg_text)
        return std::nullopt;
    const QStringList fields = SplitFields(*message.arg_text);
    if (fields.size() < 4 || fields.at(0).isEmpty())
        return std::nullopt;
    const QString& first = fields.at(0);
    const std::optional<QString> album = MidText(first, 2, first.size() - 1);
    if (!album)
        return std::nullopt;
    const QString& total = fields.at(3);
    return PlayingInfo{*album, fields.at(1), fields.at(2),
                       fields.size() == 4 ? withoutClosingQuote(total) : total};
}

std::optional<QString> decodeTime(const ServerMessage& message)
{
    if (!message.args || message.args->isEmpty())
        return std::nullopt;
    return message.args->at(0);
}

NowPlaying::NowPlaying(NowPlayingBoxes boxes, std::function<void(const QString&)> setCaption,
                       std::function<void()> refreshCover, CommandChannels& channels)
    : m_boxes(boxes), m_setCaption(std::move(setCaption)), m_refreshCover(std::move(refreshCover)),
      m_channels(channels)
{
}

void NowPlaying::onPlaying(const ServerMessage& message)
{
    const std::optional<PlayingInfo> playing = decodePlaying(message);
    if (!playing)
        return;

    m_boxes.txtAlbum.setText(playing->album);
    m_boxes.txtArtist.setText(playing->artist);
    m_boxes.txtTrack.setText(playing->track);
    m_boxes.txtTOTALTIME.setText(playing->totalTime);

    // The caption shows what the boxes hold, which a box's own limits may have changed.
    const QString caption = QStringLiteral("Playing ") + m_boxes.txtTrack.text() +
                            QStringLiteral(" by ") + m_boxes.txtArtist.text() +
                            QStringLiteral(" off the ") + m_boxes.txtAlbum.text() +
                            QStringLiteral(" CD");
    if (m_setCaption)
        m_setCaption(kCaptionPrefix + caption);

    refreshCoverIgnoringFailure();

    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetFilename);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistSize);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetPointer);
}

void NowPlaying::onTime(const ServerMessage& message)
{
    if (const std::optional<QString> time = decodeTime(message))
        m_boxes.txtCURPLAYTIME.setText(*time);
}

void NowPlaying::refreshCoverIgnoringFailure()
{
    if (!m_refreshCover)
        return;
    // The cover page is an extra: a web view that cannot reload must not keep the playlist
    // requests from going out.
    try {
        m_refreshCover();
    } catch (...) {
    }
}
