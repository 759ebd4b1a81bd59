// SPDX-License-Identifier: MIT
#include "address_text.h"

#include <QHostAddress>

QString addressText(const QString& host, quint16 port)
{
    // Joined, not formatted with arg(): a scope such as "%2" in a link-local address would be
    // taken for a place to fill.
    const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    return (ipv6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}
