// SPDX-License-Identifier: MIT
#include "tls_listener.h"

#include "console.h"
#include "wire_format.h"

#include <QSslDiffieHellmanParameters>
#include <QSslEllipticCurve>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

TlsListener::TlsListener(QSslConfiguration configuration,
                         std::chrono::milliseconds handshakeTimeout, Console& console,
                         QObject* parent)
    : QTcpServer(parent), m_configuration(std::move(configuration)),
      m_handshakeTimeout(handshakeTimeout), m_console(console)
{
}

QSslConfiguration TlsListener::serverConfiguration(const QSslKey& key,
                                                   const QSslCertificate& certificate,
                                                   bool askClientKey)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(askClientKey ? QSslSocket::QueryPeer : QSslSocket::VerifyNone);
    // No client certificate is verified, so no authority's is needed: without this, each
    // connection's TLS context would take in the whole system store, some 10 ms.
    configuration.setCaCertificates({});
    // TLS 1.3 agrees on its keys by elliptic curves alone. Qt's default finite-field group would
    // be checked for primality in every connection's context: most of a handshake's time.
    configuration.setDiffieHellmanParameters(QSslDiffieHellmanParameters());
    // X25519, then P-256, as the panel offers them: Qt's default offers every curve that
    // OpenSSL knows, and a handshake may then agree on a slow one (some 8 ms on loopback).
    QList<QSslEllipticCurve> curves;
    for (const char* name : {"X25519", "prime256v1"}) {
        const QSslEllipticCurve curve = QSslEllipticCurve::fromShortName(QLatin1String(name));
        if (curve.isValid())
            curves.append(curve);
    }
    if (!curves.isEmpty())
        configuration.setEllipticCurves(curves);
    return configuration;
}

void TlsListener::incomingConnection(qintptr descriptor)
{
    // Written on the bare socket, before QSslSocket owns it: once the socket is in server mode,
    // whatever it writes is encrypted. A fresh socket's buffer always takes one short line.
    const QByteArray invitation = wire::encodeTlsInvitation();
    if (::send(int(descriptor), invitation.constData(), size_t(invitation.size()), MSG_NOSIGNAL) !=
        invitation.size()) {
        ::close(int(descriptor));
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::sslErrors, socket, [this, socket](const QList<QSslError>& errors) {
        // A panel's certificate is its own, self-signed, and only its key counts: what a check
        // of its chain finds says nothing, for each paired panel at each connection.
        if (m_configuration.peerVerifyMode() == QSslSocket::QueryPeer)
            return;
        for (const QSslError& error : errors)
            m_console.traffic(QStringLiteral("TLS from %1: %2")
                                  .arg(socket->peerAddress().toString(), error.errorString()));
    });
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [this, socket] {
        if (socket->isEncrypted())
            return;
        m_console.traffic(QStringLiteral("TLS from %1: no handshake in time; dropped")
                              .arg(socket->peerAddress().toString()));
        socket->abort();
    });
    connect(socket, &QSslSocket::encrypted, timeout, &QTimer::stop);
    timeout->start(m_handshakeTimeout);
    socket->startServerEncryption();
    // QTcpServer tells of the new connection once this returns.
    addPendingConnection(socket);
}
