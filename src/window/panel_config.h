// SPDX-License-Identifier: MIT
#pragma once

#include "cover_options.h"
#include "server_config.h"

#include <QString>

#include <functional>

class QWidget;

// Where the panel finds its server and its cover page, and how far that page may go. Built at
// start-up from the command line, the environment and the settings file; the user can change the
// server's part in the window. The server's part is a base, not a member, so that the settings
// take it alone and the configuration is still written as one list of values.
struct PanelConfig : ServerConfig {
    // How far the cover page may go; read once, when the window is made.
    CoverOptions cover = CoverOptions();
    // The panel's own TLS key, which it presents to TLS servers, made there when first needed;
    // empty for none.
    QString keyFile = QString();
};

// Shows a modal warning and returns when the user has closed it. Tests put their own in its place,
// so that no test waits for a click.
using WarningBox = std::function<void(QWidget* parent, const QString& text, const QString& title)>;

WarningBox modalWarningBox();
