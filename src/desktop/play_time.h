// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>

#include <optional>

// A time as the jukebox writes it, "m:ss" or "h:mm:ss", in microseconds. Any other text, a
// stray character included, gives no value: a guessed length would be shown as the truth.
std::optional<qint64> playTimeMicroseconds(QStringView text);
