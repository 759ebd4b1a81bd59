// SPDX-License-Identifier: MIT
#include "player_state.h"

#include "play_time.h"
#include "track_metadata.h"

// Derives a playing or stopped status from messages, sent commands and silence. Each event handler
// takes a snapshot with published(), changes the members and passes the snapshot to
// announceChangesSince(), which emits one signal for what differs. The single-shot timer turns
// silence into Stopped.
PlayerState::PlayerState(bool linkUp, std::chrono::milliseconds staleAfter, QObject* parent)
    : QObject(parent), m_linkUp(linkUp)
{
    m_staleTimer.setSingleShot(true);
    m_staleTimer.setInterval(staleAfter);
    connect(&m_staleTimer, &QTimer::timeout, this, &PlayerState::goStale);
}

QString PlayerState::playbackStatus() const
{
    return m_playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap PlayerState::metadata() const
{
    return m_item ? trackMetadata(*m_item, m_itemNumber) : QVariantMap{};
}

void PlayerState::onItemPlaying(const PlayingInfo& info)
{
    const Published before = published();
    // A repeated message for the same item keeps its number and position, so no new Metadata is
    // announced.
    if (!m_item || !samePlayingItem(*m_item, info)) {
        m_item = info;
        ++m_itemNumber;
        m_position = 0;
    }
    heardFromJukebox();
    announceChangesSince(before);
}

void PlayerState::onPlayTime(const QString& time)
{
    const Published before = published();
    // Text that is no valid time leaves the position alone but still counts as a sign of playing
    // below.
    if (const auto position = playTimeMicroseconds(time))
        m_position = *position;
    heardFromJukebox();
    announceChangesSince(before);
}

void PlayerState::onLinkStatus(bool up)
{
    const Published before = published();
    m_linkUp = up;
    // A jukebox that nobody hears plays for nobody: without the link, nothing can be told to
    // it or heard from it. A Play asked for still counts, so the next message plays again.
    if (!up) {
        m_playing = false;
        m_staleTimer.stop();
        forgetItem();
    }
    announceChangesSince(before);
}

void PlayerState::onTransportSent(Transport transport)
{
    const Published before = published();
    if (transport == Transport::Stop) {
        m_playRequested = false;
        m_playing = false;
        m_staleTimer.stop();
    } else {
        // The request alone does not show Playing; the next message from the jukebox does.
        m_playRequested = true;
    }
    announceChangesSince(before);
}

void PlayerState::heardFromJukebox()
{
    // Messages still arriving after a Stop must not turn the status back to Playing.
    if (!m_playRequested)
        return;
    m_playing = true;
    // Starting a running timer restarts it: with the default 3000 ms, messages at 0, 1 and 2
    // seconds followed by silence give Stopped at 5 seconds.
    m_staleTimer.start();
}

void PlayerState::forgetItem()
{
    if (!m_item)
        return;
    m_item.reset();
    // A new number, so that the change is told; the next item takes another.
    ++m_itemNumber;
    m_position = 0;
}

void PlayerState::goStale()
{
    const Published before = published();
    m_playing = false;
    announceChangesSince(before);
}

void PlayerState::announceChangesSince(const Published& before)
{
    QVariantMap properties;
    if (before.playing != m_playing)
        properties.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    // The item number stands for the whole item, so the snapshot needs no copy of its texts.
    if (before.itemNumber != m_itemNumber)
        properties.insert(QStringLiteral("Metadata"), metadata());
    if (before.linkUp != m_linkUp) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
            properties.insert(QString::fromLatin1(name), m_linkUp);
    }
    if (!properties.isEmpty())
        Q_EMIT changed(properties);
}
