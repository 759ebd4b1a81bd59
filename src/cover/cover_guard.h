// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <optional>

// The rules that keep the cover view to its one page, as pure functions, and the small state that
// limits how much a page can write to the panel's log.
namespace cover_guard {

// Whether `url` stands on the same scheme, host and port as `address`. The cover page is the one
// origin the user named; anything else the page wanders to is not theirs.
bool sameOrigin(const QUrl& url, const QUrl& address);

// A redirect that the server at the address answers with may move its page to https on the same
// host, the usual way a plain address is upgraded; nothing else.
bool acceptedRedirect(const QUrl& url, const QUrl& address);

// Schemes whose resources a page from the network may load: the web's own. The program's built-in
// resources (qrc:), local files and the engine's internal pages stay out of its reach.
bool allowedResourceScheme(const QString& scheme);

// A token bucket: `burst` messages at once, then `perSecond` on average. Messages refused are
// counted, so that the next line that gets through can say how many were left out.
class RateLimit {
public:
    RateLimit(int burst, int perSecond);
    // Whether a message at `nowMs` (any monotonic clock) may go out.
    bool take(qint64 nowMs);
    // How many were refused since the last call, and resets the count.
    int takeDropped();

private:
    double m_tokens;
    int m_burst;
    int m_perSecond;
    qint64 m_lastMs = -1;
    int m_dropped = 0;
};

// The resident memory of a process's own in KiB, from the text of its /proc/PID/status: its
// anonymous memory ("RssAnon:", where scripts' heaps and buffers live) and its shared memory
// ("RssShmem:", where decoded pictures and drawn surfaces go), without the mapped files that
// every renderer shares.
std::optional<qint64> residentOwnKiB(const QByteArray& procStatus);

} // namespace cover_guard
