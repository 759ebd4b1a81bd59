// SPDX-License-Identifier: MIT
#include "window_size.h"

#include "message_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace window_size {
namespace {

// The upper bound for width and height alike, in pixels; the value itself is still accepted.
constexpr int kLargest = 16384;
// Digits only, as the port is read: no sign, no blanks, no unit.
constexpr qsizetype kMostDigits = 5;

} // namespace

Read readSize(const QString& path, QSize smallest)
{
    const QSettings settings(path, QSettings::IniFormat);
    const bool hasWidth = settings.contains(QLatin1String(kWidthKey));
    const bool hasHeight = settings.contains(QLatin1String(kHeightKey));
    // With neither key there is nothing to report. With just one, the loop goes on and reports the
    // other as missing.
    if (!hasWidth && !hasHeight)
        return {};
    int values[2] = {0, 0};
    const char* keys[2] = {kWidthKey, kHeightKey};
    const int least[2] = {smallest.width(), smallest.height()};
    for (int i = 0; i < 2; ++i) {
        const QString name = QLatin1String(keys[i]);
        const QVariant value = settings.value(name);
        // QSettings splits an INI value at unquoted commas, and a list of several parts has an
        // empty toString(). Joining them gives the message the text 800,5 again.
        const QString text = value.metaType().id() == QMetaType::QStringList
                                 ? value.toStringList().join(u',')
                                 : value.toString();
        const std::optional<int> number = message_text::plainNumber(text, kMostDigits);
        // The empty result is tested first, since reading it would be undefined. The first bad
        // value ends the reading, so if both are bad the message names the width.
        if (!number || *number < least[i] || *number > kLargest) {
            const QString shown = settings.contains(name)
                                      ? u'"' + message_text::escaped(text) + u'"'
                                      : QStringLiteral("(missing)");
            return {std::nullopt,
                    QStringLiteral("disc_panel: ignored %1 for [window] %2 in the settings file "
                                   "%3: the size must be whole pixels from %4x%5 to %6x%6; the "
                                   "window opens at its smallest size\n")
                        .arg(shown, name.section(u'/', 1), message_text::escaped(path))
                        .arg(smallest.width())
                        .arg(smallest.height())
                        .arg(kLargest)};
        }
        values[i] = *number;
    }
    return {QSize(values[0], values[1]), {}};
}

bool saveSize(const QString& path, QSize size)
{
    // The directory may not exist before the first save, so it is made here.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QLatin1String(kWidthKey), QString::number(size.width()));
    settings.setValue(QLatin1String(kHeightKey), QString::number(size.height()));
    // setValue() only changes the copy in memory. sync() writes the file, and the status tells
    // about a failed write only after it.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace window_size
