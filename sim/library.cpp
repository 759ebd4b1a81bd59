// SPDX-License-Identifier: MIT
#include "library.h"

#include <QFile>
#include <QRegularExpression>

#include <numeric>

qint64 Playlist::totalSeconds() const
{
    // The start value sets the type of the running sum: with a plain 0 it would be cut to int at
    // each step.
    return std::accumulate(items.cbegin(), items.cend(), qint64(0),
                           [](qint64 sum, const Track& track) { return sum + track.seconds; });
}

QString durationText(qint64 seconds)
{
    // 3725 seconds give 1 hour, 62 % 60 = 2 minutes and 5 seconds, written 1:02:05. Without a full
    // hour the minutes are not padded: 125 becomes 2:05.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QList<Track> parseM3u(const QString& text)
{
    // The artist group is lazy and ends at the first " - ", so "A - B - C" is artist "A" and title
    // "B - C". At most six digits are accepted, which always fit an int.
    static const QRegularExpression extinf(QStringLiteral("^#EXTINF:(\\d{1,6}),(.*?) - (.*)$"));
    QList<Track> tracks;
    QString album;
    std::optional<Track> pending;
    for (const QString& rawLine : text.split(u'\n')) {
        // Trimming also removes the carriage return that remains of a Windows line end.
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1String("#EXTALB:"))) {
            album = line.mid(8);
        } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
            const QRegularExpressionMatch match = extinf.match(line);
            // Cleared even when the line does not match, so that a malformed description cannot
            // leave an earlier one to be attached to the next path.
            pending.reset();
            if (match.hasMatch())
                pending =
                    Track{album, match.captured(2), match.captured(3), match.captured(1).toInt()};
        } else if (!line.isEmpty() && !line.startsWith(u'#')) {
            if (pending)
                tracks.append(*pending);
            // A description serves one path line only; a second path without its own is skipped.
            // The path text itself is not stored.
            pending.reset();
        }
    }
    return tracks;
}

std::optional<SearchQuery> parseSearch(const QString& text)
{
    // The value group is greedy and runs to the last quote, so quotes inside the value are kept.
    // With the dot option it may also span line breaks.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\w+)\\s*=\\s*\"(.*)\"\\s*$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Lowered so that "Artist" and "ARTIST" name the same field; the value keeps its case.
    const QString field = match.captured(1).toLower();
    SearchQuery query;
    query.value = match.captured(2);
    if (field == QLatin1String("artist"))
        query.field = SearchField::Artist;
    else if (field == QLatin1String("album"))
        query.field = SearchField::Album;
    else if (field == QLatin1String("track") || field == QLatin1String("title"))
        query.field = SearchField::Title;
    else
        return std::nullopt;
    return query;
}

Library Library::demo()
{
    Library library;
    for (const char* name : {"jazz", "rock", "pop", "mix"}) {
        QFile file(QStringLiteral(":/playlists/%1.m3u").arg(QLatin1String(name)));
        // Opening happens outside the assertion, because Q_ASSERT does not evaluate its expression
        // in a release build.
        const bool opened = file.open(QIODevice::ReadOnly);
        Q_ASSERT(opened); // built into the program; missing means a broken build
        library.m_playlists.append(
            {QLatin1String(name), parseM3u(QString::fromUtf8(file.readAll()))});
    }
    return library;
}

void Library::addGeneratedPlaylist(int count)
{
    Playlist big{QStringLiteral("big"), {}};
    big.items.reserve(count);
    for (int i = 1; i <= count; ++i) {
        // Twelve tracks share an album: item 12 is on album 1, item 13 on album 2. Lengths vary
        // from item to item, starting with 120 + 37 = 157 seconds.
        big.items.append({QStringLiteral("Generated Album %1").arg((i - 1) / 12 + 1),
                          QStringLiteral("The Generators"), QStringLiteral("Track %1").arg(i),
                          120 + (i * 37) % 240});
    }
    // Appended at the end, so indexes of earlier playlists stay valid, but references into the
    // list may not.
    m_playlists.append(big);
}

std::optional<int> Library::playlistIndex(const QString& name) const
{
    for (int i = 0; i < m_playlists.size(); ++i) {
        if (m_playlists.at(i).name == name)
            return i;
    }
    return std::nullopt;
}

// Compares whole fields, not parts of them: "Blue" does not find "Blue Train".
std::optional<ItemRef> Library::findFirst(const SearchQuery& query) const
{
    for (int p = 0; p < m_playlists.size(); ++p) {
        const QList<Track>& items = m_playlists.at(p).items;
        for (int i = 0; i < items.size(); ++i) {
            const Track& track = items.at(i);
            const QString& value = query.field == SearchField::Artist  ? track.artist
                                   : query.field == SearchField::Album ? track.album
                                                                       : track.title;
            // The playlist index counts from 0 but the item from 1, hence the + 1.
            if (value.compare(query.value, Qt::CaseInsensitive) == 0)
                return ItemRef{p, i + 1};
        }
    }
    return std::nullopt;
}

QString Library::playlistsReply() const
{
    // The count comes first without quotes, so an empty library answers just "0".
    QString reply = QString::number(m_playlists.size());
    for (const Playlist& playlist : m_playlists)
        reply += QLatin1String(",\"") + playlist.fileName() + u'"';
    return reply;
}
