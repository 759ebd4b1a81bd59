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
    // A server that does not know this panel has proved its key all the same: the panel pairs
    // with that key, and with no other.
    const bool proved = status.state == LinkStatus::State::Connected ||
                        status.refusal == LinkStatus::Refusal::NotPaired;
    if (!proved || !status.encrypted || status.keyId.isEmpty())
        return;
    // The link refuses any other key than a pinned one, so a pinned id is only ever confirmed.
    if (m_config.idIsKey)
        return;
    // A plain id proves nothing: the key replaces it.
    m_config.serverId = status.keyId;
    m_config.idIsKey = true;
    m_link.setPinnedId(m_config.serverId);
    Q_EMIT pinned(m_config, save());
}

bool ServerPinning::save() const
{
    const QString& file = m_config.settingsFile;
    if (file.isEmpty())
        return false;
    // A start told another server than the file's, by its command line or environment: saved,
    // the id would move the file's server to this one.
    if (server_settings::keepsAnotherServer(file, m_config)) {
        qInfo("disc_panel: %s keeps another server; the key of %s:%u is trusted for this run",
              qUtf8Printable(file), qUtf8Printable(m_config.host), unsigned(m_config.port));
        return false;
    }
    if (!server_settings::saveServerId(file, m_config)) {
        qWarning("disc_panel: could not save the server's id to %s; it is trusted for this run",
                 qUtf8Printable(file));
        return false;
    }
    return true;
}
