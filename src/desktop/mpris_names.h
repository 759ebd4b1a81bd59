// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the panel's media control is found on the session bus. A second panel finds the first
// here too.
inline const QString kMprisServiceName = QStringLiteral("org.mpris.MediaPlayer2.disc_panel");
inline const QString kMprisObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kMprisRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
inline const QString kMprisPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The name of a panel that found kMprisServiceName taken: MPRIS's form for a further instance.
inline QString mprisInstanceServiceName(qint64 pid)
{
    return kMprisServiceName + QStringLiteral(".instance") + QString::number(pid);
}
