// SPDX-License-Identifier: MIT
#pragma once

#include "jukebox.h"
#include "listeners.h"

#include <QHttpServer>
#include <QObject>
#include <QString>

class Console;

// The page that the panel shows beside the jukebox: what plays, every text escaped for HTML.
QString coverPageHtml(const NowPlaying& now);

// Serves /cover.asp over HTTP, on the addresses where the panels are served.
class CoverPage : public QObject {
    Q_OBJECT
public:
    CoverPage(const Jukebox& jukebox, Console& console, QObject* parent = nullptr);

    // A port that cannot be had is reported and the simulator goes on without the page: the
    // panel copes with a missing one.
    bool listen(const ListenPlan& plan, quint16 port);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:80/cover.asp": the page at the first address served.
    QString url() const { return m_url; }

private:
    const Jukebox& m_jukebox;
    Console& m_console;
    QHttpServer m_http;
    quint16 m_port = 0;
    QString m_url;
};
