// SPDX-License-Identifier: MIT
#pragma once

#include "library.h"

#include <QObject>
#include <QString>
#include <QTimer>

// What plays, for the cover page.
struct NowPlaying {
    Track track;
    QString playlist;
    int item = 1;
    int itemCount = 0;
    int elapsedSeconds = 0;
    bool playing = false;
};

// The CD jukebox "cdj": a current playlist and item, played in real time. Everything it has to
// say leaves as pushed texts (source "cdjr") in the jukebox's message grammar.
class Jukebox : public QObject {
    Q_OBJECT
public:
    static inline const QString kSource = QStringLiteral("cdjr");

    // Starts on the first playlist, item 1, stopped. The library must hold a playlist with items
    // and must outlive the jukebox.
    explicit Jukebox(const Library& library, QObject* parent = nullptr);

    // A command of the jukebox channel, without its prefix. Unknown commands and arguments that
    // name no item are ignored, as the jukebox does.
    void handleCommand(const QString& command);

    void setNotifyPlayingItem(bool on) { m_notify = on; }
    // The next item, after the last one the first; plays it.
    void next();
    // Makes a playlist current at item 1 and tells so; a playing jukebox goes on playing there.
    void loadPlaylist(int playlistIndex);
    // Makes a playlist current, tells so, and plays the item.
    void playFrom(const ItemRef& ref);

    // One second of play: the clock's step, public so that tests need not wait for it.
    void advanceOneSecond();

    NowPlaying nowPlaying() const;

Q_SIGNALS:
    void pushed(const QString& text);

private:
    const Playlist& playlist() const { return m_library.playlists().at(m_playlist); }
    int itemCount() const { return int(playlist().items.size()); }
    std::optional<int> itemArgument(const std::optional<QString>& argument) const;
    void play(int item);
    void stop();
    void tellPlaylistFilename();
    void tellItem(int item);

    const Library& m_library;
    QTimer m_clock;
    int m_playlist = 0;
    int m_item = 1;
    int m_elapsed = 0;
    bool m_playing = false;
    bool m_notify = false;
};
