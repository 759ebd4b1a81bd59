// SPDX-License-Identifier: MIT
#include "tls_client.h"

#include "key_id.h"
#include "wire_format.h"

#include <QSslKey>
#include <QSslSocket>

namespace tls_client {

QSslConfiguration configuration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setCaCertificates({});
    if (const QList<QSslEllipticCurve> curves = keyExchangeCurves(); !curves.isEmpty())
        configuration.setEllipticCurves(curves);
    // A resumed session would skip the certificate, and with it the key's proof.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    return configuration;
}

QList<QSslEllipticCurve> keyExchangeCurves()
{
    QList<QSslEllipticCurve> curves;
    for (const char* name : {"X25519", "prime256v1"}) {
        const QSslEllipticCurve curve = QSslEllipticCurve::fromShortName(QLatin1String(name));
        if (curve.isValid())
            curves.append(curve);
    }
    return curves;
}

QString peerKeyId(const QSslSocket& socket)
{
    const QSslKey key = socket.peerCertificate().publicKey();
    if (key.isNull())
        return {};
    const QByteArray der = key.toDer();
    return der.isEmpty() ? QString() : key_id::fromPublicKey(der);
}

FirstLine classify(const QByteArray& line)
{
    const std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(line);
    const auto* hello = frame ? std::get_if<wire::Hello>(&*frame) : nullptr;
    if (!hello)
        return FirstLine::Other;
    if (hello->protocol == wire::kProtocol)
        return FirstLine::Greeting;
    if (hello->protocol == wire::kTlsProtocol)
        return FirstLine::TlsInvitation;
    return FirstLine::Other;
}

} // namespace tls_client
