// SPDX-License-Identifier: MIT
#pragma once

#include "request_run.h"
#include "server_link.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>

#include <optional>

// A benchmark's own waits on the link, in the event loop: the link itself never waits.
namespace link_calls {

// Runs the event loop until `done` holds; false when `timeoutMs` ran out first.
template <typename Done> bool runUntil(Done done, int timeoutMs = 60'000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Connects and waits for the outcome: 0 when connected, -1 when none came.
inline int connect(ServerLink& link, const QString& host, quint16 port)
{
    std::optional<int> result;
    QObject context;
    QObject::connect(&link, &ServerLink::connectFinished, &context,
                     [&result](ConnectResult outcome) { result = int(outcome); });
    link.Connect(host, port);
    return runUntil([&] { return result.has_value(); }) ? *result : -1;
}

// Sends a request and waits for its outcome.
inline std::optional<QString> ask(ServerLink& link, const QString& text)
{
    std::optional<RequestOutcome> outcome;
    QObject context;
    link.request(text, &context, [&outcome](const RequestOutcome& came) { outcome = came; });
    if (!runUntil([&] { return outcome.has_value(); }))
        return std::nullopt;
    return outcome->reply;
}

// Runs the requests to their end; how many were answered.
inline qsizetype run(RequestRun& requests)
{
    bool finished = false;
    QObject::connect(&requests, &RequestRun::finished, &requests, [&finished] { finished = true; });
    requests.start();
    runUntil([&] { return finished; }, 600'000);
    return requests.answered();
}

} // namespace link_calls
