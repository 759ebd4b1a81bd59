// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The user's choice to have the jukebox report each item as it starts (the notify button), kept
// in the settings file's [jukebox] group, which the start reads as --follow-playing.
namespace follow_playing {

inline constexpr const char* kKey = "jukebox/follow_playing";

// Keeps the choice in `path`, beside what else the file holds; a file that holds it already is
// left as it is. False when it cannot be written.
bool remember(const QString& path);

} // namespace follow_playing
