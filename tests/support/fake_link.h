// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QHash>
#include <QStringList>

#include <functional>

// Records every text handed to the link and answers from a script, so that window behaviour
// can be tested on the exact texts that would reach the server.
class FakeLink : public ServerLink {
    Q_OBJECT
public:
    using ServerLink::ServerLink;

    int Connect(const QString& host, qint16 port) override;
    QString SendCommand(const QString& text) override;
    std::optional<QString> request(const QString& text) override;
    bool post(const QString& text) override;
    qsizetype pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply) override;
    bool isConnected() const override { return connected; }
    LinkStatus status() const override { return currentStatus; }

    // Pushes one message as the server would.
    void push(const QString& source, const QString& text) { Q_EMIT ServerEvent(source, text); }
    // The link comes up again after it was down, as the TCP link announces it.
    void restore()
    {
        connected = true;
        Q_EMIT connectionRestored();
    }
    void setStatus(const LinkStatus& status)
    {
        currentStatus = status;
        connected = status.state == LinkStatus::State::Connected;
        Q_EMIT statusChanged(status);
    }

    int connectResult = 0;
    QString connectedHost;
    qint16 connectedPort = 0;
    int connectCalls = 0;
    // While false, nothing is sent and every command fails at once, as on a link that is down.
    bool connected = true;
    LinkStatus currentStatus{LinkStatus::State::Connected, {}, {}};

    // Everything sent, in order, connects included as "<connect>".
    QStringList sent;
    // The count of every pipeline call, in order: the runs a pipelining link would send, each
    // in about one round trip.
    QList<qsizetype> pipelineRuns;
    // How many commands pipeline sends ahead of the reply it hands on, as a link with requests
    // in flight does: a caller that made a text of a run from an earlier reply of the same run
    // would then send the wrong one. 0 sends each after the reply before it has been handed on.
    qsizetype pipelineAhead = 0;
    // Fixed replies by whole command text; a command without one gets replyFor, then "".
    QHash<QString, QString> replies;
    std::function<QString(const QString&)> replyFor;
    // Fails the query whose text it returns true for, as a timeout or a lost connection would;
    // the link is down from then on.
    std::function<bool(const QString&)> failFor;
};
