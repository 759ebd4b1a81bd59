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
// The wire protocol that this panel speaks; a service that names another is not listed.
inline constexpr const char* kProtocol = "1";

// 1 to 64 characters of ASCII letters, digits, '-', '.' and '_': safe in a TXT record, a
// settings file and a file name alike.
bool isValidServerId(const QString& id);

// The TXT record's strings ("key=value") as a TIRO server publishes them.
struct ServiceText {
    std::optional<QString> protocol; // no value: the key is missing
    std::optional<QString> id;       // no value: missing or not a valid id
};
ServiceText parseServiceText(const QList<QByteArray>& strings);

} // namespace dns_sd

// One resolved TIRO service: where a panel can connect to it.
struct FoundServer {
    QString name;    // the service name, as the server's owner chose it
    QString address; // numeric; an IPv6 link-local one carries its scope ("fe80::1%eth0")
    quint16 port = 0;
    QString id; // empty when the service has none
    // Tells apart the same name seen on several interfaces or address families.
    QString key;

    friend bool operator==(const FoundServer&, const FoundServer&) = default;
};

Q_DECLARE_METATYPE(FoundServer)
