// SPDX-License-Identifier: MIT
#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <chrono>

class Console;

// A listener for protocol 1 inside TLS 1.3: each connection gets the one line in plain text that
// invites the panel to its handshake (wire::encodeTlsInvitation), then the server's side of the
// handshake. What the client is given reads and writes inside TLS; what it writes before the
// handshake ends leaves once it has ended. A client that does not finish the handshake within
// `handshakeTimeout` is dropped.
class TlsListener : public QTcpServer {
public:
    TlsListener(QSslConfiguration configuration, std::chrono::milliseconds handshakeTimeout,
                Console& console, QObject* parent = nullptr);

    // TLS 1.3 alone, with the identity's key and certificate. A client certificate is asked for
    // only with `askClientKey` (a server that serves only paired panels), and never verified:
    // the client's key is all that counts.
    static QSslConfiguration serverConfiguration(const QSslKey& key,
                                                 const QSslCertificate& certificate,
                                                 bool askClientKey = false);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const QSslConfiguration m_configuration;
    const std::chrono::milliseconds m_handshakeTimeout;
    Console& m_console;
};
