// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class ServerLink;

// The two channels through which every command whose reply the panel drops leaves, and the
// direct queries whose replies it reads. The whole command vocabulary is in vocabulary.h.
class CommandChannels {
public:
    explicit CommandChannels(ServerLink& link) : m_link(link) {}

    // The server's script.
    void send_cmd(const QString& cmd_txt);
    // The CD jukebox cdj behind the interface-unit module dovrax.
    void send_cdj_cmd(const QString& cmd_txt);
    // A whole command text without a channel prefix; gives the reply.
    QString query(const QString& text);

private:
    ServerLink& m_link;
};
