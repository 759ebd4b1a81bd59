// SPDX-License-Identifier: MIT
#pragma once

#include "playing_info.h"

#include <QObject>
#include <QString>

class CommandChannels;
class QLineEdit;

struct NowPlayingBoxes {
    QLineEdit& txtAlbum;
    QLineEdit& txtArtist;
    QLineEdit& txtTrack;
    QLineEdit& txtTOTALTIME;
    QLineEdit& txtCURPLAYTIME;
};

// Shows what the jukebox plays, each text drawn as every control draws server text. It takes
// messages already decoded whole, so the display is never half filled, and tells what it showed,
// for whoever else follows what plays.
class NowPlaying : public QObject {
    Q_OBJECT
public:
    static inline const QString kCaptionPrefix = QStringLiteral("disc_panel - ");

    NowPlaying(NowPlayingBoxes boxes, CommandChannels& channels, QObject* parent = nullptr);

    // Fills the four boxes, retitles the window, reloads the cover page and asks the jukebox for
    // its playlist's file name, size and pointer, on every "playing" message.
    void onPlaying(const PlayingInfo& playing);
    void onTime(const QString& time);
    // The link is gone: what the boxes show may no longer play, and a new server may play
    // something else. Empties the boxes, with a note in each text box that its item is not known,
    // until the jukebox reports again; nothing is shown from before the loss.
    void forgetItem();

    static inline const QString kNotKnownNote = QStringLiteral("not known: connection lost");

Q_SIGNALS:
    // The window's caption for the item now playing.
    void captionChanged(const QString& caption);
    // A new item plays: the cover page shows it once reloaded.
    void coverChanged();
    // After the boxes took a "playing" or a "time" message, what it said.
    void itemPlaying(const PlayingInfo& info);
    void playTimeShown(const QString& time);
    // forgetItem() emptied the boxes: the caption no longer names an item.
    void itemForgotten();

private:
    NowPlayingBoxes m_boxes;
    CommandChannels& m_channels;
    // The boxes hold something that a message put there.
    bool m_shown = false;
};
