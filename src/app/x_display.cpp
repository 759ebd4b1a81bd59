// SPDX-License-Identifier: MIT
#include "x_display.h"

#include "message_text.h"

#include <xcb/xcb.h>

namespace {

// Works out which X display the toolkit would open and tries it beforehand, so that a failure can
// end in a message. xDisplayToOpen() takes the platform from platformChosen(), where the last
// option on the command line wins over the environment, and gives no name when there is no X
// display to test. xDisplayOpens() then tries the name, and unopenableDisplayText() words the
// failure.
QString platformChosen(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform" || arguments.at(i) == u"--platform")
            platform = arguments.at(i + 1);
    }
    return platform;
}

} // namespace

std::optional<QString> xDisplayToOpen(const QStringList& arguments,
                                      const QProcessEnvironment& environment)
{
    const QString chosen = platformChosen(arguments, environment);
    // With platforms to fall back on ("xcb;offscreen"), the toolkit goes on to the next one
    // itself when the display does not open.
    if (chosen.contains(u';'))
        return std::nullopt;
    const QString platform = chosen.section(u':', 0, 0);
    // With no platform chosen, a Wayland display rules the X test out. With "xcb" chosen,
    // WAYLAND_DISPLAY is not consulted.
    if (platform.isEmpty()) {
        if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
            return std::nullopt;
    } else if (platform != u"xcb") {
        return std::nullopt;
    }
    QString display = environment.value(QStringLiteral("DISPLAY"));
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-display" || arguments.at(i) == u"--display")
            display = arguments.at(i + 1);
    }
    if (display.isEmpty())
        return std::nullopt;
    return display;
}

bool xDisplayOpens(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect() returns an object even when it fails, so the error must be asked for, and the
    // object released in both cases.
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

QString unopenableDisplayText(const QString& display)
{
    return QStringLiteral("disc_panel: cannot open the X display \"%1\": no X server there lets "
                          "the panel in\n")
        .arg(message_text::escaped(display));
}
