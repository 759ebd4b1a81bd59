// SPDX-License-Identifier: MIT
// The floor of the panel's start-up: the least a program can do to show a window with a web view
// on the panel's cover page. The same application set-up as disc_panel, a bare window of the
// panel's size and the web view where the panel has its own, loading the same address; no other
// control, no connection. startup_bench starts it and disc_panel the same way and times both.
#include "panel_config.h"
#include "web_engine_setup.h"
#include "window_layout.h"

#include <QApplication>
#include <QWebEngineView>
#include <QWidget>

#include <cstring>

namespace {

const layout::Control* findControl(const char* name)
{
    for (const layout::Control& control : layout::controls()) {
        if (std::strcmp(control.name, name) == 0)
            return &control;
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("startup_floor"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("startup_floor"));
    const double dpi = window.logicalDpiX();
    window.setFixedSize(layout::toPixels(layout::kClientWidth, dpi),
                        layout::toPixels(layout::kClientHeight, dpi));
    auto* view = new QWebEngineView(&window);
    // The view's place in the panel: on a page of the tab control, placed from its corner.
    const layout::Control* tabs = findControl("SSTab1");
    const layout::Control* cover = findControl("WebBrowser1");
    if (tabs && cover) {
        view->setGeometry(layout::toPixels(tabs->left + cover->left, dpi),
                          layout::toPixels(tabs->top + cover->top, dpi),
                          layout::toPixels(cover->width, dpi),
                          layout::toPixels(cover->height, dpi));
    }
    view->load(PanelConfig{}.coverPage);
    window.show();
    return app.exec();
}
