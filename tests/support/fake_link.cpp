// SPDX-License-Identifier: MIT
#include "fake_link.h"

int FakeLink::Connect(const QString& host, qint16 port)
{
    ++connectCalls;
    connectedHost = host;
    connectedPort = port;
    sent.append(QStringLiteral("<connect>"));
    return connectResult;
}

QString FakeLink::SendCommand(const QString& text)
{
    sent.append(text);
    if (const auto it = replies.constFind(text); it != replies.constEnd())
        return *it;
    return replyFor ? replyFor(text) : QString();
}
