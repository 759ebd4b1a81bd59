// SPDX-License-Identifier: MIT
#include "found_server.h"

#include <QHostAddress>

namespace dns_sd {

// Checks, parses and formats what is known of a found service. The TXT parser passes an id through
// the validity check before keeping it.
bool isValidServerId(const QString& id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Explicit ASCII ranges, since QChar::isLetterOrNumber would also accept letters such as
        // é.
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'-' || u == u'.' || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

ServiceText parseServiceText(const QList<QByteArray>& strings)
{
    ServiceText text;
    for (const QByteArray& string : strings) {
        const qsizetype equals = string.indexOf('=');
        // Keys are case-insensitive; the first of a repeated key counts (RFC 6763, 6.4).
        const QByteArray key = string.left(equals < 0 ? string.size() : equals).toLower();
        const QString value = equals < 0 ? QString() : QString::fromUtf8(string.mid(equals + 1));
        if (key == kProtocolKey && !text.protocol)
            text.protocol = value;
        else if (key == kIdKey && !text.id && isValidServerId(value))
            text.id = value;
        else if (key == kTlsKey && value == u"1")
            text.tls = true;
    }
    if (text.protocol == QLatin1String(kTlsProtocol))
        text.tls = true;
    return text;
}

bool isUsableEndpoint(const QString& address, quint16 port)
{
    const QHostAddress host(address);
    return port != 0 && !host.isNull() && host != QHostAddress::AnyIPv4 &&
           host != QHostAddress::AnyIPv6 && !host.isBroadcast() && !host.isMulticast();
}

bool isKnownProtocol(const std::optional<QString>& protocol)
{
    return !protocol || *protocol == QLatin1String(kProtocol) ||
           *protocol == QLatin1String(kTlsProtocol);
}

} // namespace dns_sd
