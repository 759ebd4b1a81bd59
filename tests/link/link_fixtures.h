// SPDX-License-Identifier: MIT
#pragma once

#include "scripted_peer.h"
#include "tcp_link.h"
#include "wire_format.h"

#include <QObject>
#include <QStringList>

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

// Connect takes the port as a 16-bit signed number; the peer's free port may be above 32767.
inline qint16 portArgument(quint16 port)
{
    return static_cast<qint16>(port);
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

// Every event the link emits, as "source: text", and how it came: inside a SendCommand call,
// or inside another handler.
struct EventLog {
    explicit EventLog(TcpLink& link) : link(link)
    {
        QObject::connect(&link, &ServerLink::ServerEvent, &context,
                         [this](const QString& source, const QString& text) {
                             if (insideCall)
                                 deliveredInsideCall = true;
                             maxDepth = std::max(maxDepth, ++depth);
                             texts.append(source + QStringLiteral(": ") + text);
                             if (onEvent)
                                 onEvent(text);
                             --depth;
                         });
    }

    QString call(const QString& command)
    {
        insideCall = true;
        const QString reply = link.SendCommand(command);
        insideCall = false;
        return reply;
    }

    TcpLink& link;
    QObject context;
    QStringList texts;
    std::function<void(const QString&)> onEvent;
    bool insideCall = false;
    bool deliveredInsideCall = false;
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
    bool connect() { return link.Connect("127.0.0.1", portArgument(peer.port())) == 0; }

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
