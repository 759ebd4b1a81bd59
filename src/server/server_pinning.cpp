// SPDX-License-Identifier: MIT
#include "server_pinning.h"

#include "server_settings.h"

#include <QThread>

ServerPinning::ServerPinning(ServerLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    connect(&m_link, &ServerLink::statusChanged, this, &ServerPinning::onStatus);
}

void ServerPinning::use(const ServerConfig& config)
{
    m_config = config;
    m_link.setPinnedId(config.idIsKey ? config.serverId : QString());
}

void ServerPinning::onStatus(const LinkStatus& status)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (status.state != LinkStatus::State::Connected || !status.encrypted || status.keyId.isEmpty())
        return;
    // The link refuses any other key than a pinned one, so a pinned id is only ever confirmed.
    if (m_config.idIsKey)
        return;
    // A plain id proves nothing: the key replaces it.
    m_config.serverId = status.keyId;
    m_config.idIsKey = true;
    m_link.setPinnedId(m_config.serverId);
    const bool saved = !m_config.settingsFile.isEmpty() &&
                       server_settings::saveServerId(m_config.settingsFile, m_config);
    Q_EMIT pinned(m_config, saved);
}
