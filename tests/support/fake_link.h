// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QHash>
#include <QStringList>

#include <functional>

// Records every text handed to SendCommand and answers from a script, so that window behaviour
// can be tested on the exact texts that would reach the server.
class FakeLink : public ServerLink {
    Q_OBJECT
public:
    using ServerLink::ServerLink;

    int Connect(const QString& host, qint16 port) override;
    QString SendCommand(const QString& text) override;

    // Pushes one message as the server would.
    void push(const QString& source, const QString& text) { Q_EMIT ServerEvent(source, text); }

    int connectResult = 0;
    QString connectedHost;
    qint16 connectedPort = 0;
    int connectCalls = 0;

    // Everything sent, in order, connects included as "<connect>".
    QStringList sent;
    // Fixed replies by whole command text; a command without one gets replyFor, then "".
    QHash<QString, QString> replies;
    std::function<QString(const QString&)> replyFor;
};
