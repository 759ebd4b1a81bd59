// SPDX-License-Identifier: MIT
#include "command_channels.h"

#include "vocabulary.h"

void CommandChannels::send_cmd(const QString& cmd_txt)
{
    m_link.post(vocabulary::kScriptPrefix + cmd_txt);
}

void CommandChannels::send_cdj_cmd(const QString& cmd_txt)
{
    m_link.post(vocabulary::kJukeboxPrefix + cmd_txt);
}

std::optional<QString> CommandChannels::query(const QString& text)
{
    return m_link.request(text);
}

qsizetype CommandChannels::pipeline(qsizetype count, const ServerLink::TextAt& textAt,
                                    const ServerLink::OnReply& onReply)
{
    return m_link.pipeline(count, textAt, onReply);
}
