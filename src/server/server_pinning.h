// SPDX-License-Identifier: MIT
#pragma once

#include "server_config.h"
#include "server_link.h"

#include <QObject>

// Trust on first use, as ssh trusts a host key: the first server that proves a key at the
// configured address has its id saved (`[server] id=`, with `id_from=key`), and from then on the
// link gives nothing to a server that does not prove that key, nor to one in plain text there.
// A changed key is refused, never saved in place of the old one; only the user forgets an id.
class ServerPinning : public QObject {
    Q_OBJECT
public:
    explicit ServerPinning(ServerLink& link, QObject* parent = nullptr);

    // The server that the next Connect call is for: its key id, when it has one, is what the
    // link asks the server to prove.
    void use(const ServerConfig& config);

Q_SIGNALS:
    // A key was trusted on first use: `config` holds its id. It is saved to the settings file,
    // with the address, unless there is none or it keeps another server's address.
    void pinned(const ServerConfig& config, bool saved);

private:
    void onStatus(const LinkStatus& status);
    bool save() const;

    ServerLink& m_link;
    ServerConfig m_config;
};
