// SPDX-License-Identifier: MIT
#include "find_servers.h"

#include "server_browser.h"
#include "shown_text.h"

#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <algorithm>

// Gathers the servers seen during a timed browse and turns them into text lines. The browser's
// signals fill a map while a local event loop runs; after it ends, the map is reduced to a sorted
// list, which the command-line search prints.
std::variant<QList<FoundServer>, QString> browseServers(std::chrono::milliseconds duration)
{
    ServerBrowser browser;
    QMap<QString, FoundServer> servers;
    // A server reported again under the same key replaces its earlier entry.
    QObject::connect(&browser, &ServerBrowser::found, &browser,
                     [&servers](const FoundServer& server) { servers.insert(server.key, server); });
    QObject::connect(&browser, &ServerBrowser::lost, &browser,
                     [&servers](const QString& key) { servers.remove(key); });
    if (!browser.start())
        return browser.error();
    QEventLoop loop;
    QString error;
    // ServerBrowser queues its failure report, so one raised inside start() still arrives here,
    // once the loop runs.
    QObject::connect(&browser, &ServerBrowser::failed, &loop, [&](const QString& text) {
        error = text;
        loop.quit();
    });
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    if (!error.isEmpty())
        return error;

    // The map iterates in key order, so of several duplicates the one with the lowest key stays,
    // along with its id.
    QList<FoundServer> found;
    for (const FoundServer& server : std::as_const(servers)) {
        // The same service seen on two interfaces at one address is one server to connect to.
        const bool seen = std::any_of(found.cbegin(), found.cend(), [&](const FoundServer& s) {
            return s.name == server.name && s.address == server.address && s.port == server.port;
        });
        if (!seen)
            found.append(server);
    }
    std::sort(found.begin(), found.end(), [](const FoundServer& a, const FoundServer& b) {
        return std::tie(a.name, a.address, a.port) < std::tie(b.name, b.address, b.port);
    });
    return found;
}

QString serverLine(const FoundServer& server)
{
    // Scripts read this list, so it keeps its own escape of controls, a backslash as \x5c
    // included. A format character that draws nothing (a direction override can make
    // "evil\u202e2112:tsohlacol" read as "localhost:12112") is shown as the window shows it,
    // as a visible mark such as <U+202E>.
    QString name;
    const auto codePoints = server.name.toUcs4();
    for (const auto point : codePoints) {
        const char32_t c = char32_t(point);
        if (QChar::category(c) == QChar::Other_Control || c == U'\\')
            name += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (shown::isHiddenFormat(c))
            name += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            name += QString::fromUcs4(&c, 1);
    }
    return name + u'\t' + addressText(server.address, server.port);
}

int printFoundServers(FILE* out, FILE* err)
{
    using namespace std::chrono_literals;
    const auto result = browseServers(2s);
    if (const QString* error = std::get_if<QString>(&result)) {
        std::fprintf(err, "disc_panel: %s\n", error->toLocal8Bit().constData());
        return 1;
    }
    const auto& servers = std::get<QList<FoundServer>>(result);
    if (servers.isEmpty())
        std::fputs("disc_panel: no TIRO server found on the local network\n", err);
    for (const FoundServer& server : servers)
        std::fprintf(out, "%s\n", serverLine(server).toUtf8().constData());
    std::fflush(out);
    return 0;
}
