// SPDX-License-Identifier: MIT
#include "jukebox.h"

#include "command_text.h"

#include <initializer_list>
#include <utility>

namespace {

// The fields of "playing" and "playlist_item" are cut at the three characters "," by the
// panel; each field stands in double quotes: word["a","b","c"]. Built in one piece, since a
// playlist load asks for one per item.
QString quotedFields(QLatin1String word, std::initializer_list<QStringView> fields)
{
    const QLatin1String between("\",\"");
    // The 4 covers the opening [" and the closing "]. One separator is counted per field although
    // one fewer is written, so the reserved size is slightly generous and the text never has to
    // grow.
    qsizetype size = word.size() + 4 + between.size() * qsizetype(fields.size());
    for (const QStringView field : fields)
        size += field.size();
    QString text;
    text.reserve(size);
    text += word;
    text += QLatin1String("[\"");
    bool first = true;
    for (const QStringView field : fields) {
        // exchange() returns the old flag and clears it, so the separator is left out before the
        // first field only.
        if (!std::exchange(first, false))
            text += between;
        text += field;
    }
    text += QLatin1String("\"]");
    return text;
}

} // namespace

Jukebox::Jukebox(const Library& library, QObject* parent) : QObject(parent), m_library(library)
{
    // nowPlaying() and advanceOneSecond() index the current item without a check, so an item 1
    // must exist from the start.
    Q_ASSERT(!library.playlists().isEmpty() && !library.playlists().first().items.isEmpty());
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &Jukebox::advanceOneSecond);
}

// A word that takes no argument matches only when bare; given one, it reaches no branch and is
// ignored like an unknown word.
void Jukebox::handleCommand(const QString& command)
{
    const auto parsed = splitCommand(command);
    if (!parsed)
        return;
    const QString& word = parsed->word;
    const bool bare = !parsed->argument.has_value();
    // A second play command while playing changes nothing, so the elapsed time is kept. After a
    // stop, the same item starts again from 0.
    if (word == QLatin1String("playlist_play") && bare) {
        if (!m_playing)
            play(m_item);
    } else if (word == QLatin1String("playlist_stop") && bare) {
        stop();
    } else if (word == QLatin1String("playlist_prev") && bare) {
        // At item 1 this restarts the item instead of wrapping to the last one, unlike next(). It
        // also starts a stopped jukebox.
        play(m_item > 1 ? m_item - 1 : 1);
    } else if (word == QLatin1String("playlist_pointer")) {
        if (const auto item = itemArgument(parsed->argument))
            play(*item);
    } else if (word == QLatin1String("playlist_getfilename") && bare) {
        tellPlaylistFilename();
    } else if (word == QLatin1String("playlist_getpointer") && bare) {
        Q_EMIT pushed(QStringLiteral("playlist_pointer[%1]").arg(m_item));
    } else if (word == QLatin1String("playlist_size") && bare) {
        Q_EMIT pushed(
            QStringLiteral("playlist_size[%1,%2]")
                .arg(QString::number(itemCount()), durationText(playlist().totalSeconds())));
    } else if (word == QLatin1String("playlist_getitem")) {
        if (const auto item = itemArgument(parsed->argument))
            tellItem(*item);
    } else if (word == QLatin1String("notify_playing_item") && parsed->argument) {
        // An argument other than "on" or "off" leaves the setting as it was.
        if (*parsed->argument == QLatin1String("on"))
            m_notify = true;
        else if (*parsed->argument == QLatin1String("off"))
            m_notify = false;
    }
}

void Jukebox::next()
{
    play(m_item < itemCount() ? m_item + 1 : 1);
}

void Jukebox::loadPlaylist(int playlistIndex)
{
    Q_ASSERT(playlistIndex >= 0 && playlistIndex < m_library.playlists().size());
    Q_ASSERT(!m_library.playlists().at(playlistIndex).items.isEmpty());
    m_playlist = playlistIndex;
    // The old item number may lie past the end of a shorter playlist. It is reset before the push,
    // because a directly connected receiver may call nowPlaying() at once.
    m_item = 1;
    m_elapsed = 0;
    tellPlaylistFilename();
    if (m_playing)
        play(1);
}

void Jukebox::playFrom(const ItemRef& ref)
{
    Q_ASSERT(ref.playlist >= 0 && ref.playlist < m_library.playlists().size());
    // Must precede play(), which checks the item against the current playlist.
    m_playlist = ref.playlist;
    tellPlaylistFilename();
    play(ref.item);
}

void Jukebox::advanceOneSecond()
{
    // Needed because the step can be called from outside while the clock is stopped.
    if (!m_playing)
        return;
    // The time is pushed before the end is tested, so a track of 3 seconds reports 0:01, 0:02 and
    // 0:03 before the next item starts.
    ++m_elapsed;
    Q_EMIT pushed(QStringLiteral("time[%1]").arg(durationText(m_elapsed)));
    if (m_elapsed >= playlist().items.at(m_item - 1).seconds)
        next();
}

NowPlaying Jukebox::nowPlaying() const
{
    return {playlist().items.at(m_item - 1),
            playlist().name,
            m_item,
            itemCount(),
            m_elapsed,
            m_playing};
}

std::optional<int> Jukebox::itemArgument(const std::optional<QString>& argument) const
{
    if (!argument)
        return std::nullopt;
    // The item count is the upper limit for the number; 0 is turned away below, since items count
    // from 1.
    const auto item = decimalNumber(*argument, itemCount());
    if (!item || *item < 1)
        return std::nullopt;
    return item;
}

void Jukebox::play(int item)
{
    Q_ASSERT(item >= 1 && item <= itemCount());
    m_item = item;
    m_elapsed = 0;
    m_playing = true;
    // Starting a running timer restarts its interval, so time left over from the previous item is
    // dropped.
    m_clock.start(); // a new item gets a whole first second
    if (m_notify) {
        const Track& track = playlist().items.at(item - 1);
        Q_EMIT pushed(
            quotedFields(QLatin1String("playing"),
                         {track.album, track.artist, track.title, durationText(track.seconds)}));
    }
}

void Jukebox::stop()
{
    // The item is kept, so a later play command resumes on it. The zero time is pushed even if
    // nothing was playing.
    m_clock.stop();
    m_playing = false;
    m_elapsed = 0;
    Q_EMIT pushed(QStringLiteral("time[%1]").arg(durationText(0)));
}

void Jukebox::tellPlaylistFilename()
{
    // The doubled backslashes are C++ escapes; the text sent reads
    // playlist_filename[C:\Playlists\rock.m3u].
    Q_EMIT pushed(QLatin1String("playlist_filename[C:\\Playlists\\") + playlist().fileName() +
                  u']');
}

void Jukebox::tellItem(int item)
{
    // Expects an item in range, which itemArgument() has ensured for the caller.
    const Track& track = playlist().items.at(item - 1);
    Q_EMIT pushed(quotedFields(QLatin1String("playlist_item"),
                               {QString::number(item), track.album, track.artist, track.title}));
}
