// SPDX-License-Identifier: MIT
#include "cover_guard.h"

#include <QByteArrayList>

#include <algorithm>

namespace cover_guard {

namespace {

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

bool sameOrigin(const QUrl& url, const QUrl& address)
{
    return url.scheme() == address.scheme() &&
           url.host().compare(address.host(), Qt::CaseInsensitive) == 0 &&
           portOf(url) == portOf(address);
}

bool acceptedRedirect(const QUrl& url, const QUrl& address)
{
    return sameOrigin(url, address) ||
           (url.scheme() == QLatin1String("https") &&
            url.host().compare(address.host(), Qt::CaseInsensitive) == 0);
}

bool allowedResourceScheme(const QString& scheme)
{
    static const QStringList web{QStringLiteral("http"), QStringLiteral("https"),
                                 QStringLiteral("ws"),   QStringLiteral("wss"),
                                 QStringLiteral("data"), QStringLiteral("blob")};
    return web.contains(scheme);
}

RateLimit::RateLimit(int burst, int perSecond)
    : m_tokens(burst), m_burst(burst), m_perSecond(perSecond)
{
}

bool RateLimit::take(qint64 nowMs)
{
    if (m_lastMs >= 0 && nowMs > m_lastMs)
        m_tokens = std::min<double>(m_burst, m_tokens + (nowMs - m_lastMs) * m_perSecond / 1000.0);
    m_lastMs = std::max(m_lastMs, nowMs);
    if (m_tokens >= 1.0) {
        m_tokens -= 1.0;
        return true;
    }
    ++m_dropped;
    return false;
}

int RateLimit::takeDropped()
{
    return std::exchange(m_dropped, 0);
}

std::optional<qint64> residentOwnKiB(const QByteArray& procStatus)
{
    std::optional<qint64> anon;
    std::optional<qint64> shmem;
    for (const QByteArray& line : procStatus.split('\n')) {
        std::optional<qint64>* field = line.startsWith("RssAnon:")    ? &anon
                                       : line.startsWith("RssShmem:") ? &shmem
                                                                      : nullptr;
        if (!field)
            continue;
        const QByteArrayList words = line.mid(line.indexOf(':') + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kib = words.value(0).toLongLong(&ok);
        if (!ok || words.size() != 2 || words.at(1) != "kB")
            return std::nullopt;
        *field = kib;
    }
    if (!anon || !shmem)
        return std::nullopt;
    return *anon + *shmem;
}

} // namespace cover_guard
