// SPDX-License-Identifier: MIT
#include "fake_link.h"

#include <deque>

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
    return request(text).value_or(QString());
}

std::optional<QString> FakeLink::request(const QString& text)
{
    if (!connected)
        return std::nullopt;
    sent.append(text);
    if (failFor && failFor(text)) {
        connected = false;
        return std::nullopt;
    }
    if (const auto it = replies.constFind(text); it != replies.constEnd())
        return *it;
    return replyFor ? replyFor(text) : QString();
}

bool FakeLink::post(const QString& text)
{
    return request(text).has_value();
}

qsizetype FakeLink::pipeline(qsizetype count, const TextAt& textAt, const OnReply& onReply)
{
    pipelineRuns.append(count);
    std::deque<std::optional<QString>> inFlight;
    qsizetype sentCount = 0;
    bool failed = false;
    for (qsizetype i = 0; i < count; ++i) {
        while (!failed && sentCount < count && sentCount <= i + pipelineAhead) {
            inFlight.push_back(request(textAt(sentCount++)));
            failed = !inFlight.back();
        }
        const std::optional<QString> reply = inFlight.front();
        inFlight.pop_front();
        if (!reply)
            return i;
        if (!onReply(i, *reply))
            return i + 1;
    }
    return count;
}
