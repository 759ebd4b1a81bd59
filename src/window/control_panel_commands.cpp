// SPDX-License-Identifier: MIT
#include "control_panel_commands.h"

#include "command_channels.h"
#include "vocabulary.h"

#include <QLineEdit>

#include <array>

namespace {

using Command = ControlPanelCommands::Command;
using Channel = ControlPanelCommands::Channel;

// The sign is tested before the cast, since -1 turned into a size_t would become a huge value. The
// upper bound comes from the array's own size, so it follows the list when an entry is added.
template <size_t N>
std::optional<Command> pick(const std::array<Command, N>& commands, qint16 index)
{
    if (index < 0 || size_t(index) >= N)
        return std::nullopt;
    return commands[size_t(index)];
}

} // namespace

// The position in the list is the button's index, and transportSent passes the same number on, so
// reordering entries changes what listeners are told. Index 3 gives kNext on the script channel; 4
// gives no value.
std::optional<Command> ControlPanelCommands::transportCommand(qint16 index)
{
    // "Next" goes to the server's script, which decides what plays next; the other three go
    // straight to the jukebox.
    static const std::array kTransport{
        Command{Channel::Jukebox, vocabulary::kPlaylistPrev},
        Command{Channel::Jukebox, vocabulary::kPlaylistStop},
        Command{Channel::Jukebox, vocabulary::kPlaylistPlay},
        Command{Channel::Script, vocabulary::kNext},
    };
    return pick(kTransport, index);
}

std::optional<Command> ControlPanelCommands::volumeCommand(qint16 index)
{
    static const std::array kVolume{
        Command{Channel::Script, vocabulary::kVolPlus},
        Command{Channel::Script, vocabulary::kVolMinus},
        Command{Channel::Script, vocabulary::kVolMute},
    };
    return pick(kVolume, index);
}

// An empty command sends nothing, so the click handlers can pass a lookup's result on unchecked.
void ControlPanelCommands::send(const std::optional<Command>& command)
{
    if (!command)
        return;
    if (command->channel == Channel::Script)
        m_channels.send_cmd(command->text);
    else
        m_channels.send_cdj_cmd(command->text);
}

void ControlPanelCommands::btn_Playlist_Click(qint16 index)
{
    // Kept in a variable because the signal depends on it too: an index outside the array neither
    // sends nor signals, and listeners hear of a command only after send() has returned.
    const std::optional<Command> command = transportCommand(index);
    send(command);
    if (command)
        Q_EMIT transportSent(index);
}

void ControlPanelCommands::btnVol_Click(qint16 index)
{
    send(volumeCommand(index));
}

void ControlPanelCommands::btnAnnounce_Click()
{
    m_channels.send_cmd(vocabulary::speak(m_txtAnnounce.text()));
}

void ControlPanelCommands::btnSearch_Click()
{
    m_channels.send_cmd(vocabulary::search(m_txtSearch.text()));
}

void ControlPanelCommands::btnPlayingItem_Click()
{
    m_channels.send_cdj_cmd(vocabulary::kNotifyPlayingItemOn);
}
