// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The panel's fixed values. Users have no way to change them; tests build the window with others.
struct PanelConfig {
    QString host = QStringLiteral("localhost");
    qint16 port = 12112;
    QUrl coverPage = QUrl(QStringLiteral("http://localhost/cover.asp"));
};

// Shows a modal warning and returns when the user has closed it. Tests put their own in its place,
// so that no test waits for a click.
using WarningBox =
    std::function<void(QWidget* parent, const QString& text, const QString& title)>;

WarningBox modalWarningBox();
