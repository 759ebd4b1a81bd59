// SPDX-License-Identifier: MIT
#include "now_playing.h"

#include "command_channels.h"
#include "text_helpers.h"
#include "vocabulary.h"
#include "whole_text_tip.h"

#include <QLineEdit>

namespace {

// The double quote that closes the message's last field belongs to the message's framing, like
// the one that opens field 0, not to the text shown.
QString withoutClosingQuote(const QString& lastField)
{
    return lastField.endsWith(u'"') ? lastField.chopped(1) : lastField;
}

// Shows the server's text in its drawn form and gives back what the box holds of the exact
// text: all of it, unless it is longer than the box takes.
QString show(QLineEdit& box, const QString& exact)
{
    showServerText(box, exact);
    return exact.left(box.maxLength());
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

NowPlaying::NowPlaying(NowPlayingBoxes boxes, CommandChannels& channels, QObject* parent)
    : QObject(parent), m_boxes(boxes), m_channels(channels)
{
}

void NowPlaying::onPlaying(const ServerMessage& message)
{
    const std::optional<PlayingInfo> playing = decodePlaying(message);
    if (!playing)
        return;

    const QString album = show(m_boxes.txtAlbum, playing->album);
    const QString artist = show(m_boxes.txtArtist, playing->artist);
    const QString track = show(m_boxes.txtTrack, playing->track);
    show(m_boxes.txtTOTALTIME, playing->totalTime);

    // The caption shows what the boxes hold, which a box's own limits may have changed, in the
    // exact text: the window manager draws the caption, not the panel.
    const QString caption = QStringLiteral("Playing ") + track + QStringLiteral(" by ") + artist +
                            QStringLiteral(" off the ") + album + QStringLiteral(" CD");
    Q_EMIT captionChanged(kCaptionPrefix + caption);
    Q_EMIT coverChanged();

    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetFilename);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistSize);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetPointer);
    Q_EMIT itemPlaying(*playing);
}

void NowPlaying::onTime(const ServerMessage& message)
{
    const std::optional<QString> time = decodeTime(message);
    if (!time)
        return;
    showServerText(m_boxes.txtCURPLAYTIME, *time);
    Q_EMIT playTimeShown(*time);
}
