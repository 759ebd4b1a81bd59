// SPDX-License-Identifier: MIT
#include "main_window.h"
#include "tcp_link.h"
#include "web_engine_setup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("disc_panel"));
    QApplication::setDesktopFileName(QStringLiteral("disc_panel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("disc_panel"),
                                                 QIcon(QStringLiteral(":/disc_panel.svg"))));

    TcpLink link;
    MainWindow window(link, PanelConfig{});
    window.load();
    window.show();
    return app.exec();
}
