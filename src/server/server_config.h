// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

// The server that the panel uses and its cover page, as the [server] group of the settings file
// keeps them and the Options page's fields change them.
struct ServerConfig {
    QString host = QStringLiteral("localhost");
    quint16 port = 12112;
    QUrl coverPage = QUrl(QStringLiteral("http://localhost/cover.asp"));
    // The file that the window saves a changed server to; empty to save nothing.
    QString settingsFile = QString();
    // The DNS-SD id of the server picked from the found ones: where a connection fails, the
    // server is looked up by it at a new address. Empty: no lookup.
    QString serverId = QString();
    // The id is a key's (key_id.h), pinned on first use or found in a TLS server's announcement:
    // the server must prove it with its key, and gets nothing in plain text. Otherwise the id
    // is a plain DNS-SD one, which proves nothing.
    bool idIsKey = false;
};
