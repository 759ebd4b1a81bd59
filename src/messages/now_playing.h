// SPDX-License-Identifier: MIT
#pragma once

#include "server_message.h"

#include <QObject>
#include <QString>

#include <optional>

class CommandChannels;
class QLineEdit;

// What a "playing" message says, each text as the message has it.
struct PlayingInfo {
    QString album;
    QString artist;
    QString track;
    QString totalTime;
};

// "playing[\"album\",\"artist\",\"track\",\"total\"]": fields 0 to 3, the album without its first
// character (the opening quote), the total time of a four-field message without the closing quote
// at its end; further fields are ignored. No value without arguments, with fewer than four fields
// or with an empty field 0.
std::optional<PlayingInfo> decodePlaying(const ServerMessage& message);

// "time[t]": the current play time, args element 0 unchanged. No value without it.
std::optional<QString> decodeTime(const ServerMessage& message);

struct NowPlayingBoxes {
    QLineEdit& txtAlbum;
    QLineEdit& txtArtist;
    QLineEdit& txtTrack;
    QLineEdit& txtTOTALTIME;
    QLineEdit& txtCURPLAYTIME;
};

// Shows what the jukebox plays, each text drawn as every control draws server text. A message that
// does not decode changes nothing and sends nothing, so the display is never half filled. It
// decodes each message once and tells what it decoded, for whoever else follows what plays.
class NowPlaying : public QObject {
    Q_OBJECT
public:
    static inline const QString kCaptionPrefix = QStringLiteral("disc_panel - ");

    NowPlaying(NowPlayingBoxes boxes, CommandChannels& channels, QObject* parent = nullptr);

    // Fills the four boxes, retitles the window, reloads the cover page and asks the jukebox for
    // its playlist's file name, size and pointer, on every "playing" message.
    void onPlaying(const ServerMessage& message);
    void onTime(const ServerMessage& message);

Q_SIGNALS:
    // The window's caption for the item now playing.
    void captionChanged(const QString& caption);
    // A new item plays: the cover page shows it once reloaded.
    void coverChanged();
    // After the boxes took a "playing" or a "time" message, what it said.
    void itemPlaying(const PlayingInfo& info);
    void playTimeShown(const QString& time);

private:
    NowPlayingBoxes m_boxes;
    CommandChannels& m_channels;
};
