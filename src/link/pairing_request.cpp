// SPDX-License-Identifier: MIT
#include "pairing_request.h"

#include "pairing_wire.h"
#include "tls_client.h"
#include "tls_identity.h"

#include <QSslSocket>

PairingRequest::PairingRequest(const QString& host, quint16 port, const QString& keyId,
                               const QString& clientKeyFile, const QString& code,
                               std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_keyId(keyId), m_clientKeyFile(clientKeyFile),
      m_code(code), m_socket(new QSslSocket(this))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        finish(Outcome::Failed, QStringLiteral("the server did not answer in time"));
    });
    connect(m_socket, &QSslSocket::readyRead, this, &PairingRequest::onReadyRead);
    connect(m_socket, &QSslSocket::encrypted, this, &PairingRequest::onEncrypted);
    connect(m_socket, &QSslSocket::errorOccurred, this,
            [this] { finish(Outcome::Failed, m_socket->errorString()); });
}

PairingRequest::~PairingRequest()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void PairingRequest::start()
{
    m_timeout.start();
    if (m_clientKeyFile.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            finish(Outcome::Failed, QStringLiteral("this panel keeps no key of its own"));
        });
        return;
    }
    m_socket->connectToHost(m_host, m_port);
}

void PairingRequest::onReadyRead()
{
    if (m_done || m_phase == Phase::Handshake)
        return;
    m_reader.append(m_socket->readAll());
    while (!m_done) {
        const std::optional<QByteArray> line = m_reader.next();
        if (!line)
            break;
        if (m_phase == Phase::Invitation)
            takeInvitation(*line);
        else
            takeLine(*line);
    }
    if (!m_done && m_reader.overflowed())
        finish(Outcome::Failed, QStringLiteral("it is no TIRO server"));
}

void PairingRequest::takeInvitation(const QByteArray& line)
{
    if (tls_client::classify(line) != tls_client::FirstLine::TlsInvitation) {
        finish(Outcome::Failed, QStringLiteral("it does not speak TLS, so it cannot be paired"));
        return;
    }
    if (m_reader.pending() > 0 || !QSslSocket::supportsSsl()) {
        finish(Outcome::Failed, QStringLiteral("no TLS handshake could be made with it"));
        return;
    }
    const TlsIdentity own = keptTlsIdentity(m_clientKeyFile, QStringLiteral("disc_panel"));
    if (!own.error.isEmpty()) {
        finish(Outcome::Failed, own.error);
        return;
    }
    QSslConfiguration configuration = tls_client::configuration();
    configuration.setPrivateKey(own.privateKey);
    configuration.setLocalCertificate(own.certificate);
    m_phase = Phase::Handshake;
    m_socket->setSslConfiguration(configuration);
    m_socket->startClientEncryption();
}

void PairingRequest::onEncrypted()
{
    const QString id = tls_client::peerKeyId(*m_socket);
    if (id != m_keyId) {
        finish(Outcome::Failed, QStringLiteral("its key proves another id, %1").arg(id));
        return;
    }
    m_phase = Phase::Greeting;
    // The server's first frame may have come with the end of the handshake.
    onReadyRead();
}

void PairingRequest::takeLine(const QByteArray& line)
{
    const std::optional<wire::PairingAnswer> answer = wire::decodePairing(line);
    if (m_phase == Phase::Greeting) {
        if (answer == wire::PairingAnswer::Required) {
            // The one place the code is written: to the key proved, inside TLS.
            m_phase = Phase::Answer;
            m_socket->write(wire::encodePairRequest(m_code));
            m_socket->flush();
        } else if (tls_client::classify(line) == tls_client::FirstLine::Greeting) {
            finish(Outcome::AlreadyPaired);
        } else {
            finish(Outcome::Failed, QStringLiteral("it does not speak of pairing"));
        }
        return;
    }
    if (answer == wire::PairingAnswer::Done)
        finish(Outcome::Paired);
    else if (answer == wire::PairingAnswer::Refused)
        finish(Outcome::Refused);
    else
        finish(Outcome::Failed, QStringLiteral("its answer to the code is no pairing answer"));
}

void PairingRequest::finish(Outcome outcome, const QString& why)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT finished(outcome, why);
}
