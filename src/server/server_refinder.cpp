// SPDX-License-Identifier: MIT
#include "server_refinder.h"

#include <QHostAddress>

ServerRefinder::ServerRefinder(ServerLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    connect(&m_link, &ServerLink::statusChanged, this, &ServerRefinder::onStatus);
    connect(&m_browser, &ServerBrowser::found, this, &ServerRefinder::onFound);
}

void ServerRefinder::setServer(const QString& id, const QString& host, quint16 port)
{
    m_id = id;
    m_host = host;
    m_port = port;
    if (m_id.isEmpty())
        m_browser.stop();
}

void ServerRefinder::onStatus(const LinkStatus& status)
{
    if (m_id.isEmpty() || status.state == LinkStatus::State::Connected) {
        m_browser.stop();
        return;
    }
    // Only after a failure: a link that is still trying for the first time may yet get there.
    if (status.reason.isEmpty() || m_browser.isBrowsing())
        return;
    // Without avahi the link goes on trying where it was, as it would without the id.
    m_browser.start();
}

void ServerRefinder::onFound(const FoundServer& server)
{
    if (server.id != m_id)
        return;
    const QHostAddress here(m_host);
    const bool same =
        server.port == m_port && (server.address == m_host ||
                                  (!here.isNull() && here.isEqual(QHostAddress(server.address))));
    if (same)
        return;
    m_browser.stop();
    Q_EMIT foundElsewhere(server);
}
