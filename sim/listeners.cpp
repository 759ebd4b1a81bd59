// SPDX-License-Identifier: MIT
#include "listeners.h"

#include <QTcpServer>

// Decides which addresses to serve and opens a TCP listener for each on one shared port. The plan
// splits them into required ones, where a single failure undoes the whole attempt, and optional
// ones, where a failure is only noted. The listeners become children of the parent passed in.
ListenPlan ListenPlan::forAddresses(const QList<QHostAddress>& chosen)
{
    if (!chosen.isEmpty())
        return {chosen, {}};
    return {{QHostAddress(QHostAddress::LocalHost)}, {QHostAddress(QHostAddress::LocalHostIPv6)}};
}

Listening listenOn(const ListenPlan& plan, quint16 port, QObject* parent, const MakeListener& make)
{
    Listening result;
    const auto open = [&](const QHostAddress& address) -> QTcpServer* {
        QTcpServer* listener = make ? make(parent) : new QTcpServer(parent);
        if (listener->listen(address, port)) {
            port = listener->serverPort();
            result.listeners.append(listener);
            return listener;
        }
        const QString why =
            QStringLiteral("%1: %2").arg(endpointText(address, port), listener->errorString());
        delete listener;
        if (plan.required.contains(address))
            result.error = why;
        else
            result.skipped.append(why);
        return nullptr;
    };
    for (const QHostAddress& address : plan.required) {
        if (!open(address)) {
            qDeleteAll(result.listeners);
            result.listeners.clear();
            return result;
        }
    }
    for (const QHostAddress& address : plan.optional)
        open(address);
    return result;
}

QString endpointText(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    return host + u':' + QString::number(port);
}
