// SPDX-License-Identifier: MIT
#pragma once

#include "server_link.h"

#include <QHash>
#include <QString>

// A server for benchmarks of the window alone: it answers each query from a table, an empty text
// where the table has none, at the next turn of the event loop as the TCP link answers, and its
// messages are its own signal.
class TableLink : public ServerLink {
public:
    void Connect(const QString&, quint16) override { Q_EMIT connectFinished(ConnectResult::Connected); }
    void request(const QString& text, QObject* context, ReplyHandler onReply) override
    {
        QMetaObject::invokeMethod(
            context ? context : this,
            [onReply = std::move(onReply), reply = replies.value(text)] {
                onReply(RequestOutcome{reply, {}});
            },
            Qt::QueuedConnection);
    }
    bool post(const QString&) override { return true; }
    bool isConnected() const override { return true; }
    LinkStatus status() const override { return {LinkStatus::State::Connected, {}, {}}; }
    void push(const QString& source, const QString& text) { Q_EMIT ServerEvent(source, text); }

    QHash<QString, QString> replies;
};
