// SPDX-License-Identifier: MIT
#include "follow_playing_choice.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace follow_playing {

bool remember(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    const QLatin1String key(kKey);
    if (settings.value(key).toString() == QLatin1String("true"))
        return true;
    settings.setValue(key, QStringLiteral("true"));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace follow_playing
