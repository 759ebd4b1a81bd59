// SPDX-License-Identifier: MIT
#pragma once

#include "panel_config.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <variant>

// Everything the start-up takes from outside: the server and cover page for the window, and the
// desktop's two switches.
struct PanelOptions {
    PanelConfig panel;
    bool notifyItems = false;   // a desktop notification for each item that starts playing
    bool newInstance = false;   // run beside a panel that is already open instead of raising it
    bool followPlaying = false; // have the jukebox report each item as it starts playing
    bool findServers = false;   // print the servers that DNS-SD finds, and open no window
};

// The start ends before any window: help or version on standard output (status 0), or a refused
// value or argument on standard error (status 2).
struct EarlyExit {
    int status = 0;
    QString text; // one line or more, ending with a line feed
    bool toStandardError = false;
};

// Builds the options from, in order of priority, the command line (`arguments`, the program's
// name first), the environment, the INI file at `settingsFile` and the defaults. A bad value from
// any source ends the start with a line that names the source, the key and the value: a value
// is never replaced by a lower source's behind the user's back.
std::variant<PanelOptions, EarlyExit> readPanelOptions(const QStringList& arguments,
                                                       const QProcessEnvironment& environment,
                                                       const QString& settingsFile);

// $XDG_CONFIG_HOME/disc_panel/disc_panel.conf, or under ~/.config when that is not set.
QString settingsFilePath(const QProcessEnvironment& environment);
// $XDG_STATE_HOME/disc_panel/tls-key.pem, or under ~/.local/state when that is not set: the
// panel's own key, made there the first time a TLS server is reached.
QString keyFilePath(const QProcessEnvironment& environment);

// Whether a platform plugin can be expected to open windows: false with no display to show on
// and no platform chosen by the user (`-platform` or QT_QPA_PLATFORM), where the toolkit would
// abort the program.
bool displayAvailable(const QStringList& arguments, const QProcessEnvironment& environment);

inline constexpr const char* kNoDisplayText =
    "disc_panel: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
    "start it from a desktop session, or on a virtual display: xvfb-run disc_panel\n";
