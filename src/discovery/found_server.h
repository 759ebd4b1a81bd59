// SPDX-License-Identifier: MIT
#pragma once

#include "address_text.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// What DNS-SD tells of a TIRO server: the service type, its TXT keys, and one resolved service.
namespace dns_sd {

inline constexpr const char* kServiceType = "_tiro._tcp";
inline constexpr const char* kProtocolKey = "proto";
inline constexpr const char* kIdKey = "id";
inline constexpr const char* kTlsKey = "tls";
// The wire protocols that this panel speaks: 1 in plain text, and 2, protocol 1 inside TLS 1.3,
// whose id the server's key proves. A service that names another is not listed; a panel that
// knows no TLS lists only 1, and so never speaks plain text to a TLS server it found.
inline constexpr const char* kProtocol = "1";
inline constexpr const char* kTlsProtocol = "2";

// 1 to 64 characters of ASCII letters, digits, '-', '.' and '_': safe in a TXT record, a
// settings file and a file name alike.
bool isValidServerId(const QString& id);

// The TXT record's strings ("key=value") as a TIRO server publishes them.
struct ServiceText {
    std::optional<QString> protocol; // no value: the key is missing
    std::optional<QString> id;       // no value: missing or not a valid id
    bool tls = false;                // proto=2, or tls=1
};
// Whether a panel could connect to an announced address and port: not port 0, and not an
// address that names no host (0.0.0.0, ::), every host (a broadcast) or a group (multicast).
bool isUsableEndpoint(const QString& address, quint16 port);
// Whether a service of this protocol is one this panel can use: 1 (or none given), or 2.
bool isKnownProtocol(const std::optional<QString>& protocol);
ServiceText parseServiceText(const QList<QByteArray>& strings);

} // namespace dns_sd

// One resolved TIRO service: where a panel can connect to it.
struct FoundServer {
    QString name;    // the service name, as the server's owner chose it
    QString address; // numeric; an IPv6 link-local one carries its scope ("fe80::1%eth0")
    quint16 port = 0;
    QString id; // empty when the service has none
    // Announced as speaking TLS: its id is to be proved by its key before it gets a command.
    bool tls = false;
    // Tells apart the same name seen on several interfaces or address families.
    QString key = QString();

    friend bool operator==(const FoundServer&, const FoundServer&) = default;
};

Q_DECLARE_METATYPE(FoundServer)
