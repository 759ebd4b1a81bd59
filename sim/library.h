// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct Track {
    QString album;
    QString artist;
    QString title;
    int seconds = 0;
};

struct Playlist {
    QString name; // "rock"; its file is name + ".m3u"
    QList<Track> items;

    QString fileName() const { return name + QLatin1String(".m3u"); }
    qint64 totalSeconds() const;
};

// Play times as the jukebox writes them: m:ss, or h:mm:ss from one hour on.
QString durationText(qint64 seconds);

// Reads the extended m3u form of the built-in playlists: "#EXTALB:" names the album of the
// entries that follow, "#EXTINF:seconds,artist - title" describes the next path line. Entries
// without an "#EXTINF" line are skipped, since the jukebox could show nothing for them.
QList<Track> parseM3u(const QString& text);

struct ItemRef {
    int playlist = 0; // index into Library::playlists
    int item = 1;     // counted from 1, as the jukebox counts
};

enum class SearchField { Artist, Album, Title };

struct SearchQuery {
    SearchField field = SearchField::Artist;
    QString value;
};

// The script's search text: a field ("artist", "album", "track" or "title"), "=", and a value in
// double quotes, blanks allowed around each. No value for any other text.
std::optional<SearchQuery> parseSearch(const QString& text);

class Library {
public:
    // The demo albums and playlists shipped with the simulator: jazz, rock, pop and mix.
    static Library demo();

    // Adds a playlist "big" of `count` generated items, for benchmarks of large playlists.
    void addGeneratedPlaylist(int count);

    const QList<Playlist>& playlists() const { return m_playlists; }
    std::optional<int> playlistIndex(const QString& name) const;
    // The first item that matches, in playlist order; values compare without regard to case.
    std::optional<ItemRef> findFirst(const SearchQuery& query) const;
    // "4,\"jazz.m3u\",\"rock.m3u\",...": the panel keeps each element but its first character
    // and last five, so the quotes and ".m3u" frame the name.
    QString playlistsReply() const;

private:
    QList<Playlist> m_playlists;
};
