// SPDX-License-Identifier: MIT
#pragma once

#include "playing_info.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <optional>

// The transport buttons, by their index in the window's button array.
enum class Transport : qint16 { Back = 0, Stop = 1, Play = 2, Next = 3 };

// What the media control publishes of the jukebox, taken from the messages that the window
// showed, the commands sent and the link's status. The jukebox itself reports no state: a play
// time that keeps coming is the only sign that it plays.
//
//   status    event                                   next status
//   Stopped   a "time" or "playing" message after     Playing
//             Play, Next or Back was sent
//   Playing   Stop sent                               Stopped (and messages no longer count)
//   Playing   no "time" message for staleAfter        Stopped (a later one counts again)
//   Playing   the link is lost                        Stopped (a later one counts again)
//
// A lost link also drops the item, as the window's caption and boxes drop it on the same status
// signal: there is no metadata until the next "playing" message.
//   any       a "time" or "playing" message with      unchanged
//             no Play, Next or Back sent since
//             start or since the last Stop
class PlayerState : public QObject {
    Q_OBJECT
public:
    // tiro-sim pushes "time" once a second; three missed seconds are no jitter of a busy
    // machine or a slow network but a jukebox that stopped on its own or a link that went quiet.
    static constexpr std::chrono::milliseconds kStaleAfter{3000};

    explicit PlayerState(bool linkUp, std::chrono::milliseconds staleAfter = kStaleAfter,
                         QObject* parent = nullptr);

    bool playing() const { return m_playing; }
    // "Playing" or "Stopped", as MPRIS names them.
    QString playbackStatus() const;
    // Empty until the first "playing" message.
    QVariantMap metadata() const;
    // Microseconds, from the last "time" message that held a valid time.
    qint64 position() const { return m_position; }
    bool linkUp() const { return m_linkUp; }

    void onItemPlaying(const PlayingInfo& info);
    void onPlayTime(const QString& time);
    void onLinkStatus(bool up);
    void onTransportSent(Transport transport);

Q_SIGNALS:
    // Once per event that changed anything that PropertiesChanged carries: those properties by
    // their D-Bus names, with their new values. Position is not among them: MPRIS clients
    // follow it by the clock, not by signals.
    void changed(const QVariantMap& properties);

private:
    struct Published {
        bool playing;
        bool linkUp;
        quint64 itemNumber;
    };
    Published published() const { return {m_playing, m_linkUp, m_itemNumber}; }
    void announceChangesSince(const Published& before);
    void heardFromJukebox();
    void goStale();
    void forgetItem();

    bool m_playing = false;
    // A Play, Next or Back was sent and no Stop since.
    bool m_playRequested = false;
    bool m_linkUp;
    std::optional<PlayingInfo> m_item;
    quint64 m_itemNumber = 0;
    qint64 m_position = 0;
    QTimer m_staleTimer;
};
