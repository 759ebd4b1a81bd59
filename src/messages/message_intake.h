// SPDX-License-Identifier: MIT
#pragma once

#include "playing_info.h"
#include "playlist_decoding.h"

#include <QObject>
#include <QString>

class EventLog;

// The one entry of every pushed message: logs it, then decodes a message from the jukebox of a
// name it knows and emits the signal of that name with what it decoded. Other sources, other
// names and a message that does not fit its form end after the log: no signal, so that nothing
// downstream ever sees half a message.
class MessageIntake : public QObject {
    Q_OBJECT
public:
    // The jukebox's source name, compared exactly.
    static inline const QString kJukeboxSource = QStringLiteral("cdjr");

    explicit MessageIntake(EventLog& log, QObject* parent = nullptr);

    void onServerEvent(const QString& source, const QString& text);

Q_SIGNALS:
    // One signal a message name of the jukebox, in its decoded form. The names themselves stand
    // once, in the table of routes in message_intake.cpp.
    void playing(const PlayingInfo& info);
    void playlistFilename(const FilenameTarget& target);
    void playlistSize(const PlaylistSize& size);
    void playlistItem(const PlaylistItem& item);
    void playlistPointer(qint16 pointer);
    void time(const QString& time);

private:
    EventLog& m_log;
};
