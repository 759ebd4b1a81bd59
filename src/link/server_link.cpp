// SPDX-License-Identifier: MIT
#include "server_link.h"

QString connectResultText(int result)
{
    switch (static_cast<ConnectResult>(result)) {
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
    }
    return QStringLiteral("unknown result %1").arg(result);
}
