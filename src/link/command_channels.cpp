// SPDX-License-Identifier: MIT
#include "command_channels.h"

#include "vocabulary.h"

void CommandChannels::send_cmd(const QString& cmd_txt)
{
    // Posted without a context or handler, so no reply comes back through here.
    m_link.post(vocabulary::kScriptPrefix + cmd_txt);
}

void CommandChannels::send_cdj_cmd(const QString& cmd_txt)
{
    m_link.post(vocabulary::kJukeboxPrefix + cmd_txt);
}

void CommandChannels::query(const QString& text, QObject* context, ServerLink::ReplyHandler onReply)
{
    // The handler was taken by value, so it can be moved on.
    m_link.request(text, context, std::move(onReply));
}
