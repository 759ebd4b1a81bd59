// SPDX-License-Identifier: MIT
#include "command_channels.h"

#include "server_link.h"
#include "vocabulary.h"

void CommandChannels::send_cmd(const QString& cmd_txt)
{
    m_link.SendCommand(vocabulary::kScriptPrefix + cmd_txt);
}

void CommandChannels::send_cdj_cmd(const QString& cmd_txt)
{
    m_link.SendCommand(vocabulary::kJukeboxPrefix + cmd_txt);
}

QString CommandChannels::query(const QString& text)
{
    return m_link.SendCommand(text);
}
