// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"
#include "server_browser.h"
#include "server_link.h"

#include <QObject>

// Finds the server again by its DNS-SD id when the link cannot reach it where it was: while
// the link is down after a failure, it browses, and tells of the server with that id at
// another address. Without an id it does nothing and sends nothing on the network.
class ServerRefinder : public QObject {
    Q_OBJECT
public:
    ServerRefinder(ServerLink& link, QObject* parent = nullptr);

    // The server the link is meant to reach; an empty id turns the search off.
    void setServer(const QString& id, const QString& host, quint16 port);
    // Looks at the link's status now, for a caller that has just connected.
    void check() { onStatus(m_link.status()); }

Q_SIGNALS:
    void foundElsewhere(const FoundServer& server);

private:
    void onStatus(const LinkStatus& status);
    void onFound(const FoundServer& server);

    ServerLink& m_link;
    ServerBrowser m_browser;
    QString m_id;
    QString m_host;
    quint16 m_port = 0;
};
