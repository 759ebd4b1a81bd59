// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>

#include <optional>

// The window's size between runs, in the settings file's [window] group, in pixels.
namespace window_size {

inline constexpr const char* kWidthKey = "window/width";
inline constexpr const char* kHeightKey = "window/height";

struct Read {
    std::optional<QSize> size; // no value: open at the smallest size
    QString problem;           // one line, ending with a line feed, for a value that was ignored
};

// The size saved in `path`, if both values are whole numbers from the smallest size up to
// 16384. A missing value is no problem; a bad one is ignored, and `problem` says which.
Read readSize(const QString& path, QSize smallest);

// Keeps the size in `path`, beside what else the file holds. False when it cannot be written.
bool saveSize(const QString& path, QSize size);

} // namespace window_size
