// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// A server's id that its TLS key proves: the SHA-256 of the key's SubjectPublicKeyInfo (DER),
// its first 130 bits in base32 (RFC 4648, upper case), written as two halves of 13 characters,
// each followed by a check character (Luhn mod 32), in four groups of seven:
// "MFRGG2L-TMVZGS3-ZMFRGG2-LTMVZGS". 31 characters of the DNS-SD id's grammar. A key that
// matches the first 130 bits of another's digest is as hard to find as one that matches all of
// them, for any practical purpose (2^130 tries); the checks catch an id copied by hand wrongly.
namespace key_id {

inline constexpr qsizetype kLength = 31;

QString fromPublicKey(const QByteArray& subjectPublicKeyInfoDer);
// Whether `text` has the form of such an id, its check characters included.
bool isKeyId(const QString& text);

} // namespace key_id
