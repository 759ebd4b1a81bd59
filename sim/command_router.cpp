// SPDX-License-Identifier: MIT
#include "command_router.h"

#include "house.h"
#include "jukebox.h"
#include "library.h"
#include "script.h"

// Routes by prefix and gathers pushes through one shared pointer. While a command is being
// handled, the pointer leads to that command's outcome, and whatever the jukebox or script pushes
// lands there. At other times the same slot passes pushes on as a signal.
CommandRouter::CommandRouter(const Library& library, const House& house, Jukebox& jukebox,
                             Script& script, QObject* parent)
    : QObject(parent), m_library(library), m_house(house), m_jukebox(jukebox), m_script(script)
{
    connect(&jukebox, &Jukebox::pushed, this,
            [this](const QString& text) { take(Jukebox::kSource, text); });
    connect(&script, &Script::pushed, this,
            [this](const QString& text) { take(Script::kSource, text); });
}

CommandRouter::Outcome CommandRouter::handle(const QString& command)
{
    Outcome outcome;
    m_collecting = &outcome.pushes;
    // The jukebox prefix and the playlists query both begin with the general query prefix, so they
    // must be tested before it. A command matching nothing keeps an empty reply.
    if (command.startsWith(kScriptPrefix)) {
        m_script.handleCommand(command.mid(kScriptPrefix.size()));
        outcome.reply = kAccepted;
    } else if (command.startsWith(kJukeboxPrefix)) {
        m_jukebox.handleCommand(command.mid(kJukeboxPrefix.size()));
        outcome.reply = kAccepted;
    } else if (command == kPlaylistsQuery) {
        outcome.reply = m_library.playlistsReply();
    } else if (command.startsWith(kQueryPrefix)) {
        outcome.reply = m_house.answer(command.mid(kQueryPrefix.size()));
    }
    // The list lives in a local, so a later push must not find this pointer.
    m_collecting = nullptr;
    return outcome;
}

void CommandRouter::take(const QString& source, const QString& text)
{
    if (m_collecting)
        m_collecting->append({source, text});
    else
        Q_EMIT pushedUnprompted({source, text});
}
