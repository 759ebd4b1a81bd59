// SPDX-License-Identifier: MIT
#include "server_link.h"

QString connectResultText(ConnectResult result)
{
    switch (result) {
    case ConnectResult::Connected:
        return QStringLiteral("connected");
    case ConnectResult::Refused:
        return QStringLiteral("connection refused");
    case ConnectResult::HostNotFound:
        return QStringLiteral("host not found");
    case ConnectResult::TimedOut:
        return QStringLiteral("timed out");
    case ConnectResult::NotTiroServer:
        return QStringLiteral("the peer is not a TIRO server");
    case ConnectResult::SocketError:
        return QStringLiteral("socket error");
    case ConnectResult::Untrusted:
        return QStringLiteral("the server did not prove the identity saved for it");
    case ConnectResult::NotPaired:
        return QStringLiteral("not paired: the server serves only the panels paired with it");
    }
    return QStringLiteral("unknown result %1").arg(int(result));
}

QString requestFailureText(RequestFailure failure)
{
    switch (failure) {
    case RequestFailure::NotConnected:
        return QStringLiteral("not connected");
    case RequestFailure::TooLong:
        return QStringLiteral("the command is too long for a frame");
    case RequestFailure::Overdue:
        return QStringLiteral("no reply in time");
    case RequestFailure::Skipped:
        return QStringLiteral("the server answered a later request");
    case RequestFailure::ConnectionLost:
        return QStringLiteral("the connection was lost");
    }
    return QStringLiteral("unknown failure");
}

void ServerLink::SendCommand(const QString& text, QObject* context,
                             std::function<void(const QString&)> onReply)
{
    // The handler is wrapped because request() reports an outcome, not a text. A failure and an
    // empty reply both arrive as an empty string. An empty onReply is skipped, since calling it
    // would throw.
    request(text, context, [onReply = std::move(onReply)](const RequestOutcome& outcome) {
        if (onReply)
            onReply(outcome.reply.value_or(QString()));
    });
}
