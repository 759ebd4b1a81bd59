// SPDX-License-Identifier: MIT
#include "now_playing.h"

#include "command_channels.h"
#include "vocabulary.h"
#include "whole_text_tip.h"

#include <QLineEdit>

namespace {

// Shows the server's text in its drawn form and gives back what the box holds of the exact
// text: all of it, unless it is longer than the box takes.
QString show(QLineEdit& box, const QString& exact)
{
    showServerText(box, exact);
    return exact.left(box.maxLength());
}

} // namespace

NowPlaying::NowPlaying(NowPlayingBoxes boxes, CommandChannels& channels, QObject* parent)
    : QObject(parent), m_boxes(boxes), m_channels(channels)
{
}

void NowPlaying::onPlaying(const PlayingInfo& playing)
{
    for (QLineEdit* box : {&m_boxes.txtAlbum, &m_boxes.txtArtist, &m_boxes.txtTrack})
        box->setPlaceholderText(QString());
    m_shown = true;
    const QString album = show(m_boxes.txtAlbum, playing.album);
    const QString artist = show(m_boxes.txtArtist, playing.artist);
    const QString track = show(m_boxes.txtTrack, playing.track);
    show(m_boxes.txtTOTALTIME, playing.totalTime);

    // The caption shows what the boxes hold, which a box's own limits may have changed, in the
    // exact text: the window manager draws the caption, not the panel.
    const QString caption = QStringLiteral("Playing ") + track + QStringLiteral(" by ") + artist +
                            QStringLiteral(" off the ") + album + QStringLiteral(" CD");
    Q_EMIT captionChanged(kCaptionPrefix + caption);
    Q_EMIT coverChanged();

    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetFilename);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistSize);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetPointer);
    Q_EMIT itemPlaying(playing);
}

void NowPlaying::onTime(const QString& time)
{
    showServerText(m_boxes.txtCURPLAYTIME, time);
    m_shown = true;
    Q_EMIT playTimeShown(time);
}

void NowPlaying::forgetItem()
{
    if (!m_shown)
        return;
    m_shown = false;
    for (QLineEdit* box : {&m_boxes.txtAlbum, &m_boxes.txtArtist, &m_boxes.txtTrack,
                           &m_boxes.txtTOTALTIME, &m_boxes.txtCURPLAYTIME})
        box->clear();
    // A screen reader reads the note as the box's description while the box is empty.
    for (QLineEdit* box : {&m_boxes.txtAlbum, &m_boxes.txtArtist, &m_boxes.txtTrack})
        box->setPlaceholderText(kNotKnownNote);
    Q_EMIT itemForgotten();
}
