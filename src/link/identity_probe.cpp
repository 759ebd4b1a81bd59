// SPDX-License-Identifier: MIT
#include "identity_probe.h"

#include "tls_client.h"

#include <QSslSocket>

IdentityProbe::IdentityProbe(const QString& host, quint16 port, const QString& keyId,
                             std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_keyId(keyId), m_socket(new QSslSocket(this))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeout);
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(false, QStringLiteral("it did not prove its key in time")); });
    connect(m_socket, &QSslSocket::readyRead, this, &IdentityProbe::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, &IdentityProbe::onEncrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this,
            [this] { finish(false, m_socket->errorString()); });
}

IdentityProbe::~IdentityProbe()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void IdentityProbe::start()
{
    m_timeout.start();
    m_socket->connectToHost(m_host, m_port);
}

void IdentityProbe::onReadyRead()
{
    if (m_handshaking || m_done)
        return;
    m_reader.append(m_socket->readAll());
    const std::optional<QByteArray> line = m_reader.next();
    if (!line) {
        if (m_reader.overflowed())
            finish(false, QStringLiteral("it is no TIRO server"));
        return;
    }
    switch (tls_client::classify(*line)) {
    case tls_client::FirstLine::Greeting:
        finish(false, QStringLiteral("it speaks plain text, so it cannot prove a key"));
        return;
    case tls_client::FirstLine::Other:
        finish(false, QStringLiteral("it is no TIRO server"));
        return;
    case tls_client::FirstLine::TlsInvitation:
        break;
    }
    if (m_reader.pending() > 0 || !QSslSocket::supportsSsl()) {
        finish(false, QStringLiteral("no TLS handshake could be made with it"));
        return;
    }
    m_handshaking = true;
    m_socket->setSslConfiguration(tls_client::configuration());
    m_socket->startClientEncryption();
}

void IdentityProbe::onEncrypted()
{
    const QString id = tls_client::peerKeyId(*m_socket);
    if (id == m_keyId)
        finish(true, {});
    else
        finish(false, QStringLiteral("its key proves another id, %1").arg(id));
}

void IdentityProbe::finish(bool proved, const QString& why)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    // Closed before anything is written: the probe never sends a frame.
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT finished(proved, why);
}
