// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <QString>

class QSslSocket;

// The panel's side of a TLS link. No certificate authority is asked: a server proves itself by
// the key that its id is derived from (key_id.h), which the caller compares with the id it
// saved. The handshake itself proves that the server holds that key's private half.
namespace tls_client {

// TLS 1.3 alone, no verification of names, dates or chains, and no system certificates loaded.
QSslConfiguration configuration();
// The key exchanges that both sides offer, fastest first: X25519, then P-256. Qt's default
// offers every curve that OpenSSL knows, and a handshake then agrees on a slow one.
QList<QSslEllipticCurve> keyExchangeCurves();
// The id that the peer's key proves, once the handshake is done; empty without a key.
QString peerKeyId(const QSslSocket& socket);

// What the server's first line says about how it speaks.
enum class FirstLine {
    Greeting,      // the greeting of protocol 1: plain text
    TlsInvitation, // protocol 1 inside TLS: the handshake comes next
    Other,         // no TIRO server of a protocol this panel speaks
};
FirstLine classify(const QByteArray& line);

} // namespace tls_client
