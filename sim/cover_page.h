// SPDX-License-Identifier: MIT
#pragma once

#include "jukebox.h"

#include <QHttpServer>
#include <QObject>
#include <QString>

class Console;

// The page that the panel shows beside the jukebox: what plays, every text escaped for HTML.
QString coverPageHtml(const NowPlaying& now);

// Serves /cover.asp over HTTP on the local machine only.
class CoverPage : public QObject {
    Q_OBJECT
public:
    CoverPage(const Jukebox& jukebox, const Console& console, QObject* parent = nullptr);

    // On 127.0.0.1 and, where the machine has it, on ::1. A port that cannot be had is reported
    // and the simulator goes on without the page: the panel copes with a missing one.
    bool listen(quint16 port);
    quint16 port() const { return m_port; }

private:
    const Jukebox& m_jukebox;
    const Console& m_console;
    QHttpServer m_http;
    quint16 m_port = 0;
};
