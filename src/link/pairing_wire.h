// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The frames of pairing, inside TLS, for a server that serves only the panels whose keys it
// knows. To a panel it does not know, the server writes {"pairing":"required"} in place of the
// greeting, and answers every command with {"id":N,"pairing":"required"}, doing nothing. The
// panel offers the one-time code that the server shows its user with {"pair":"CODE"}; the server
// answers {"pairing":"done"} and its greeting, and the connection goes on as any other, or
// {"pairing":"refused"}, the same for every code it does not take.
namespace wire {

enum class PairingAnswer { Required, Done, Refused };

QByteArray encodePairing(PairingAnswer answer);
// The answer to command `id` of a panel that is not paired.
QByteArray encodeNotPaired(qint64 id);
QByteArray encodePairRequest(const QString& code);

// No value for a line that is no pairing frame of the server's (a greeting, a reply, garbage).
std::optional<PairingAnswer> decodePairing(const QByteArray& line);
// The code of a panel's {"pair":"CODE"}; no value for any other line.
std::optional<QString> decodePairRequest(const QByteArray& line);

} // namespace wire
