// SPDX-License-Identifier: MIT
#include "script.h"

#include "command_text.h"
#include "jukebox.h"
#include "library.h"
#include "speaker.h"

namespace {

// Carries out the commands of the script channel: handleCommand() splits a command into word and
// argument, picks a branch, and answers through the pushed() signal, also when the command fails.
// Volume and mute are kept here, while playing is left to the jukebox and speech to the speaker.
// Where a command sets the jukebox going, its answer is emitted first, so it comes ahead of
// whatever the jukebox then sends.
constexpr int kVolumeStep = 5;

} // namespace

// The library and the jukebox are held by reference and must outlive the script.
Script::Script(const Library& library, Jukebox& jukebox, Speaker* speaker, QObject* parent)
    : QObject(parent), m_library(library), m_jukebox(jukebox), m_speaker(speaker)
{
}

void Script::handleCommand(const QString& command)
{
    // A command that cannot be split leaves `word` empty and ends in the last branch, which echoes
    // it whole. So does a known word in the wrong form, such as "next[1]" or "speak" without an
    // argument.
    const auto parsed = splitCommand(command);
    const QString word = parsed ? parsed->word : QString();
    const bool bare = parsed && !parsed->argument;
    if (bare && word == QLatin1String("init")) {
        Q_EMIT pushed(QStringLiteral("ack[init]"));
    } else if (bare && word == QLatin1String("next")) {
        Q_EMIT pushed(QStringLiteral("ack[next]"));
        m_jukebox.next();
    } else if (bare && word == QLatin1String("vol_plus")) {
        changeVolume(kVolumeStep);
    } else if (bare && word == QLatin1String("vol_minus")) {
        changeVolume(-kVolumeStep);
    } else if (bare && word == QLatin1String("vol_mute")) {
        // A step of 0 leaves the volume alone and only sends the new state.
        m_muted = !m_muted;
        changeVolume(0);
    } else if (parsed && parsed->argument && word == QLatin1String("speak")) {
        Q_EMIT report(QLatin1String("speak: ") + *parsed->argument);
        Q_EMIT pushed(QLatin1String("speak[") + *parsed->argument + u']');
        if (m_speaker)
            m_speaker->speak(*parsed->argument);
    } else if (parsed && parsed->argument && word == QLatin1String("search")) {
        search(*parsed->argument);
    } else if (parsed && parsed->argument && word == QLatin1String("loadplaylist")) {
        loadPlaylist(*parsed->argument);
    } else {
        Q_EMIT pushed(QLatin1String("error[unknown command ") + command + u']');
    }
}

void Script::changeVolume(int step)
{
    // Clamped to 0 to 100, so 98 plus 5 gives 100. The number also moves while muted: from 50,
    // muting and one vol_plus still show "muted", and unmuting then shows 55.
    m_volume = qBound(0, m_volume + step, 100);
    const QString shown = m_muted ? QStringLiteral("muted") : QString::number(m_volume);
    Q_EMIT report(QLatin1String("volume: ") + shown);
    Q_EMIT pushed(QLatin1String("volume[") + shown + u']');
}

void Script::search(const QString& text)
{
    const auto query = parseSearch(text);
    if (!query) {
        Q_EMIT pushed(QLatin1String("search[cannot read ") + text + u']');
        return;
    }
    const auto found = m_library.findFirst(*query);
    if (!found) {
        Q_EMIT pushed(QLatin1String("search[nothing found for ") + text + u']');
        return;
    }
    const Playlist& playlist = m_library.playlists().at(found->playlist);
    // Items count from 1 and the list from 0, so item 1 is at(0). The playlist is already an
    // index.
    const Track& track = playlist.items.at(found->item - 1);
    // One arg() call with four texts fills the places in a single pass, so a title that contains
    // "%2" is not itself replaced.
    Q_EMIT pushed(QStringLiteral("search[found %1 by %2 in %3 at %4]")
                      .arg(track.title, track.artist, playlist.name, QString::number(found->item)));
    m_jukebox.playFrom(*found);
}

void Script::loadPlaylist(const QString& name)
{
    // The panel sends the name as its chooser shows it; a file name is taken as well.
    QString bare = name;
    // "big.m3u" is looked up as "big". The ending is matched in lower case only, and an error
    // shows the name as it was sent.
    if (bare.endsWith(QLatin1String(".m3u")))
        bare.chop(4);
    const auto index = m_library.playlistIndex(bare);
    if (!index) {
        Q_EMIT pushed(QLatin1String("error[no playlist ") + name + u']');
        return;
    }
    Q_EMIT pushed(QLatin1String("loadplaylist[") + bare + u']');
    m_jukebox.loadPlaylist(*index);
}
