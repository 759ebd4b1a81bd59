// SPDX-License-Identifier: MIT
#include "desktop_integration.h"
#include "main_window.h"
#include "single_instance.h"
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
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("disc_panel"), QIcon(QStringLiteral(":/disc_panel.svg"))));

    const QStringList arguments = QApplication::arguments();
    const DesktopOptions desktopOptions{arguments.contains(QStringLiteral("--notify-items")),
                                        arguments.contains(QStringLiteral("--new-instance"))};
    if (!desktopOptions.newInstance && raiseRunningPanel(QDBusConnection::sessionBus()))
        return 0;

    TcpLink link;
    MainWindow window(link, PanelConfig{});
    DesktopIntegration desktop(window, link, desktopOptions);
    window.load();
    window.show();
    return app.exec();
}
