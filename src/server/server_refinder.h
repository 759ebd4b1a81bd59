// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"
#include "server_browser.h"
#include "server_link.h"

#include <QObject>

#include <memory>
#include <vector>

class IdentityProbe;

// Finds the server again by its id when the link cannot reach it where it was: while the link
// is down after a failure, it browses, and tells of the server with that id at another address,
// once that server has proved the id with its TLS key. Anyone on the network can announce any
// id, so an id that no key proves is never followed: without a key id it does nothing and
// sends nothing on the network. An announcement that does not prove the id gets no frame, and
// the link goes on trying where it was.
class ServerRefinder : public QObject {
    Q_OBJECT
public:
    ServerRefinder(ServerLink& link, QObject* parent = nullptr);
    ~ServerRefinder() override;

    // The server the link is meant to reach; an id that is no key's, or none, turns the search
    // off.
    void setServer(const QString& id, bool idIsKey, const QString& host, quint16 port);
    // Looks at the link's status now, for a caller that has just connected.
    void check() { onStatus(m_link.status()); }

Q_SIGNALS:
    void foundElsewhere(const FoundServer& server);

private:
    void onStatus(const LinkStatus& status);
    void onFound(const FoundServer& server);
    void onProbed(IdentityProbe* probe, const FoundServer& server, bool proved, const QString& why);
    void stop();

    ServerLink& m_link;
    ServerBrowser m_browser;
    QString m_id;
    QString m_host;
    quint16 m_port = 0;
    // One per announcement being asked for its proof.
    std::vector<std::unique_ptr<IdentityProbe>> m_probes;
};
