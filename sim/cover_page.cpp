// SPDX-License-Identifier: MIT
#include "cover_page.h"

#include "console.h"
#include "library.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif

namespace {

// Stable across runs, unlike qHash, so that an album keeps its colour.
int hueOf(const QString& text)
{
    // The sum is unsigned so that a long text wraps around by definition; signed overflow would be
    // undefined. "AB" gives 65 * 31 + 66 = 2081, and 2081 % 360 = hue 281.
    uint sum = 0;
    for (const QChar c : text)
        sum = sum * 31 + c.unicode();
    // The remainder is taken before the cast, so the result lies in 0 to 359; casting first could
    // make it negative. An empty text gives 0.
    return int(sum % 360);
}

QString initials(const QString& album)
{
    QString letters;
    // Skipping empty parts guarantees that each word has a character at index 0, even with doubled
    // blanks. A word that opens with a sign such as "(" adds nothing, and letters stop at three.
    for (const QString& word : album.split(u' ', Qt::SkipEmptyParts)) {
        if (letters.size() < 3 && word.at(0).isLetterOrNumber())
            letters += word.at(0).toUpper();
    }
    return letters;
}

} // namespace

// Works only from the snapshot it is given. The state line is built first and inserted below as it
// is, so the playlist name has to be escaped here.
QString coverPageHtml(const NowPlaying& now)
{
    // One arg() call per text: a later call would read markers such as "%1" inside the texts.
    const QString state =
        QStringLiteral("%1 %2 / %3, item %4 of %5 in %6")
            .arg(now.playing ? QStringLiteral("Playing") : QStringLiteral("Stopped"),
                 durationText(now.elapsedSeconds), durationText(now.track.seconds),
                 QString::number(now.item), QString::number(now.itemCount),
                 now.playlist.toHtmlEscaped());
    // The first argument fills both places marked %1, the page title and the album line. The hue
    // is taken from the unescaped album, so escaping cannot change the colour.
    return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%1</title>
<style>
body { font-family: sans-serif; margin: 16px; background: #202124; color: #e8eaed; }
.cover { width: 160px; height: 160px; display: flex; align-items: center;
         justify-content: center; font-size: 48px; font-weight: bold;
         background: hsl(%2, 45%, 40%); border-radius: 6px; }
</style></head>
<body>
<div class="cover">%3</div>
<h1 id="track">%4</h1>
<p id="artist">%5</p>
<p id="album">%1</p>
<p id="state">%6</p>
</body></html>
)")
        .arg(now.track.album.toHtmlEscaped(), QString::number(hueOf(now.track.album)),
             initials(now.track.album).toHtmlEscaped(), now.track.title.toHtmlEscaped(),
             now.track.artist.toHtmlEscaped(), state);
}

// Both references are kept, so the jukebox and the console must outlive the page. The route is in
// place before listen() binds a socket.
CoverPage::CoverPage(const Jukebox& jukebox, Console& console, QObject* parent)
    : QObject(parent), m_jukebox(jukebox), m_console(console)
{
    // The handler takes a new snapshot for each request, so the page shows the state at that
    // moment.
    m_http.route(QStringLiteral("/cover.asp"), [this](const QHttpServerRequest& request) {
        // The route's path is a pattern in which "." matches any character.
        if (request.url().path() != QLatin1String("/cover.asp"))
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"),
                                     coverPageHtml(m_jukebox.nowPlaying()).toUtf8());
        // Qt 6.8 replaced the response's header calls with a header object.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QHttpHeaders headers = response.headers();
        headers.append(QHttpHeaders::WellKnownHeader::CacheControl, "no-store");
        // headers() hands out a copy, so the changed set must be put back. Starting from the
        // existing set keeps the content type.
        response.setHeaders(std::move(headers));
#else
        response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
#endif
        return response;
    });
}

// On failure the port stays 0 and the URL empty, as no member is set before the check.
bool CoverPage::listen(const ListenPlan& plan, quint16 port)
{
    const Listening listening = listenOn(plan, port, &m_http);
    if (listening.listeners.isEmpty()) {
        m_console.problem(QStringLiteral("tiro-sim: no cover page: cannot listen on ") +
                          listening.error);
        return false;
    }
    for (QTcpServer* listener : listening.listeners)
        m_http.bind(listener);
    const QTcpServer* first = listening.listeners.first();
    // Read back from the socket, since the bound port can differ from the requested one, as after
    // a request for port 0.
    m_port = first->serverPort();
    m_url = QStringLiteral("http://%1/cover.asp").arg(endpointText(first->serverAddress(), m_port));
    return true;
}
