// SPDX-License-Identifier: MIT
#include "desktop_integration.h"
#include "find_servers.h"
#include "main_window.h"
#include "panel_options.h"
#include "quit_on_signals.h"
#include "single_instance.h"
#include "tcp_link.h"
#include "web_engine_setup.h"
#include "x_display.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

void print(const QString& text, FILE* stream)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything that can end the start is settled before the toolkit opens its platform, which
    // aborts the program when there is no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto read = readPanelOptions(arguments, environment, settingsFilePath(environment));
    if (const auto* exit = std::get_if<EarlyExit>(&read)) {
        print(exit->text, exit->toStandardError ? stderr : stdout);
        return exit->status;
    }
    const PanelOptions& options = std::get<PanelOptions>(read);
    if (options.findServers) {
        QCoreApplication app(argc, argv);
        return printFoundServers(stdout, stderr);
    }
    if (!displayAvailable(arguments, environment)) {
        print(QString::fromUtf8(kNoDisplayText), stderr);
        return 1;
    }
    if (const auto display = xDisplayToOpen(arguments, environment);
        display && !xDisplayOpens(*display)) {
        print(unopenableDisplayText(*display), stderr);
        return 1;
    }

    prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("disc_panel"));
    QApplication::setDesktopFileName(QStringLiteral("disc_panel"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("disc_panel"), QIcon(QStringLiteral(":/disc_panel.svg"))));

    const DesktopOptions desktopOptions{options.notifyItems, options.newInstance};
    if (!desktopOptions.newInstance && raiseRunningPanel(QDBusConnection::sessionBus()))
        return 0;

    // From here on a signal to end ends the loop, and what follows it runs.
    QuitOnSignals quitOnSignals;
    TcpLink link;
    MainWindow window(link, options.panel);
    window.setFollowPlaying(options.followPlaying);
    window.openAtKeptSize();
    // Before the start, so that a second panel's Raise is answered while the start's warning
    // box is open.
    DesktopIntegration desktop(window, link, desktopOptions);
    // Shown once the start has connected, or failed to, and filled the chooser.
    QObject::connect(&window, &MainWindow::loaded, &window, &QWidget::show);
    window.load();
#ifndef QT_NO_SESSIONMANAGER
    // A log-out through the session manager may end the display before the loop ends.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, &MainWindow::keepSize);
#endif
    const int status = app.exec();
    window.keepSize();
    return status;
}
