// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The X display that the toolkit's X platform would open for this start: the `-display`
// argument, or DISPLAY. No value where the X platform is not the one that opens (another platform
// chosen, or a Wayland display given and no platform chosen) or where no display is named.
std::optional<QString> xDisplayToOpen(const QStringList& arguments,
                                      const QProcessEnvironment& environment);

// Whether an X server answers on `display` and lets this client in. The toolkit aborts the
// program when it cannot; asking first lets the start end with a line and its own status.
bool xDisplayOpens(const QString& display);

// The one line for a display that did not open.
QString unopenableDisplayText(const QString& display);
