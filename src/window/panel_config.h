// SPDX-License-Identifier: MIT
#pragma once

#include "cover_options.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Where the panel finds its server and its cover page. Built at start-up from the command line,
// the environment and the settings file; the user can change it in the window.
struct PanelConfig {
    QString host = QStringLiteral("localhost");
    quint16 port = 12112;
    QUrl coverPage = QUrl(QStringLiteral("http://localhost/cover.asp"));
    // The file that the window saves a changed server to; empty to save nothing.
    QString settingsFile = QString();
    // The DNS-SD id of the server picked from the found ones: where a connection fails, the
    // server is looked up by it at a new address. Empty: no lookup.
    QString serverId = QString();
    // How far the cover page may go; read once, when the window is made.
    CoverOptions cover = CoverOptions();
};

// Shows a modal warning and returns when the user has closed it. Tests put their own in its place,
// so that no test waits for a click.
using WarningBox = std::function<void(QWidget* parent, const QString& text, const QString& title)>;

WarningBox modalWarningBox();
