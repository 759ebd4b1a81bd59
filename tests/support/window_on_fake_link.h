// SPDX-License-Identifier: MIT
#pragma once

#include "fake_link.h"
#include "main_window.h"

#include <QUrl>

#include <utility>

// The real window on the fake link, for tests of what it shows and sends. Its warning box does
// nothing, so that a start which cannot connect runs on at once instead of waiting for a click.
struct WindowOnFakeLink {
    static PanelConfig localConfig()
    {
        return PanelConfig{QStringLiteral("localhost"), 12112, QUrl(QStringLiteral("about:blank"))};
    }

    explicit WindowOnFakeLink(PanelConfig config = localConfig())
        : window(link, std::move(config), [](QWidget*, const QString&, const QString&) {})
    {
    }

    const PanelControls& controls() const { return window.controls(); }

    FakeLink link;
    MainWindow window;
};
