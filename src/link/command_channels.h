// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QString>

// The two channels through which every command whose reply the panel drops leaves, and the
// direct queries whose replies it reads. The whole command vocabulary is in vocabulary.h.
class CommandChannels {
public:
    explicit CommandChannels(ServerLink& link) : m_link(link) {}

    // The server's script.
    void send_cmd(const QString& cmd_txt);
    // The CD jukebox cdj behind the interface-unit module dovrax.
    void send_cdj_cmd(const QString& cmd_txt);
    // A whole command text without a channel prefix. Its outcome reaches onReply later, through
    // the event loop, unless `context` is gone by then; a run of many queries is a RequestRun on
    // link().
    void query(const QString& text, QObject* context, ServerLink::ReplyHandler onReply);

    ServerLink& link() { return m_link; }

private:
    ServerLink& m_link;
};
