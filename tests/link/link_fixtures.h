// SPDX-License-Identifier: MIT
#pragma once

#include "request_run.h"
#include "scripted_peer.h"
#include "tcp_link.h"
#include "wire_format.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>
#include <mutex>

using namespace std::chrono_literals;

// What the TCP link's tests share: quick timeouts, event texts, a log of what the link
// delivered, and a greeting peer with a link connected to it.

inline constexpr int kGenerousMs = 10'000;

// Short waits between attempts, generous deadlines for everything that should succeed.
inline TcpLink::Timeouts quickTimeouts(std::chrono::milliseconds reply = 10s)
{
    TcpLink::Timeouts timeouts;
    timeouts.reply = reply;
    timeouts.connect = 10s;
    timeouts.reconnectFirst = 50ms;
    timeouts.reconnectMax = 200ms;
    return timeouts;
}

// Connects and waits for the outcome; -1 when none came.
inline int connectAndWait(ServerLink& link, const QString& host, quint16 port)
{
    QSignalSpy finished(&link, &ServerLink::connectFinished);
    link.Connect(host, port);
    if (finished.isEmpty() && !finished.wait(kGenerousMs))
        return -1;
    return int(finished.first().first().value<ConnectResult>());
}

// Sends a request and waits for its outcome, which must never come inside the call.
inline RequestOutcome ask(ServerLink& link, const QString& text)
{
    std::optional<RequestOutcome> outcome;
    QObject context;
    link.request(text, &context, [&outcome](const RequestOutcome& came) { outcome = came; });
    if (outcome)
        qFatal("a request's outcome came inside the call");
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 60'000))
        qFatal("a request's outcome never came");
    return *outcome;
}

// Waits without running the event loop, so that whatever the link queues meanwhile is
// delivered afterwards, in the order it was queued.
inline bool waitWithoutEvents(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline{std::chrono::milliseconds(kGenerousMs)};
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

inline QString sendAndWait(ServerLink& link, const QString& text)
{
    return ask(link, text).reply.value_or(QString());
}

// Runs a RequestRun to its end.
struct RunResult {
    RequestRun::End end = RequestRun::End::Stopped;
    qsizetype answered = 0;
    RequestFailure failure = RequestFailure::NotConnected;
};
inline RunResult runAndWait(RequestRun& run)
{
    std::optional<RunResult> result;
    QObject::connect(&run, &RequestRun::finished, &run,
                     [&](RequestRun::End end, qsizetype answered) {
                         result = RunResult{end, answered, run.failure()};
                     });
    run.start();
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60'000))
        qFatal("a run never finished");
    return *result;
}

inline QByteArray events(const QString& prefix, int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += wire::encodeEvent(QStringLiteral("cdjr"), prefix + QString::number(i));
    return bytes;
}

inline QStringList expectedEvents(const QString& prefix, int first, int count)
{
    QStringList texts;
    for (int i = first; i < first + count; ++i)
        texts.append(QStringLiteral("cdjr: ") + prefix + QString::number(i));
    return texts;
}

// Every event the link emits, as "source: text", and how it came: inside another handler, or
// not.
struct EventLog {
    explicit EventLog(TcpLink& link) : link(link)
    {
        QObject::connect(&link, &ServerLink::ServerEvent, &context,
                         [this](const QString& source, const QString& text) {
                             maxDepth = std::max(maxDepth, ++depth);
                             texts.append(source + QStringLiteral(": ") + text);
                             if (onEvent)
                                 onEvent(text);
                             --depth;
                         });
    }

    TcpLink& link;
    QObject context;
    QStringList texts;
    std::function<void(const QString&)> onEvent;
    int depth = 0;
    int maxDepth = 0;
};

// A greeting peer and a link connected to it.
struct Connected {
    explicit Connected(TcpLink::Timeouts timeouts = quickTimeouts(), TcpLink::Limits limits = {})
        : link(timeouts, limits), log(link)
    {
        peer.listen();
    }
    bool connect() { return connectAndWait(link, "127.0.0.1", peer.port()) == 0; }

    ScriptedPeer peer;
    TcpLink link;
    EventLog log;
};

// The link's warnings while this lives, as a user would see them in a terminal; they are
// passed on to the test's own handler as well.
class LinkWarnings {
public:
    LinkWarnings() : m_previous(qInstallMessageHandler(&handle)) { s_current = this; }
    ~LinkWarnings()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard lock(s_mutex);
        s_current = nullptr;
    }
    LinkWarnings(const LinkWarnings&) = delete;
    LinkWarnings& operator=(const LinkWarnings&) = delete;

    QStringList texts() const
    {
        std::lock_guard lock(s_mutex);
        return m_texts;
    }
    qsizetype count(const QString& part) const { return texts().filter(part).size(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard lock(s_mutex);
            if (!s_current)
                return;
            if (type == QtWarningMsg && qstrcmp(context.category, "disc.link") == 0)
                s_current->m_texts.append(text);
            previous = s_current->m_previous;
        }
        if (previous)
            previous(type, context, text);
    }

    QtMessageHandler m_previous;
    QStringList m_texts;
    inline static std::mutex s_mutex;
    inline static LinkWarnings* s_current = nullptr;
};
