// SPDX-License-Identifier: MIT
#pragma once

#include "server_message.h"

#include <QString>

#include <optional>

// What a "playing" message says, each text as the message has it.
struct PlayingInfo {
    QString album;
    QString artist;
    QString track;
    QString totalTime;
};

// "playing[\"album\",\"artist\",\"track\",\"total\"]": fields 0 to 3, the album without its first
// character (the opening quote), the total time of a four-field message without the closing quote
// at its end; further fields are ignored. No value without arguments, with fewer than four fields
// or with an empty field 0.
std::optional<PlayingInfo> decodePlaying(const ServerMessage& message);

// "time[t]": the current play time, args element 0 unchanged. No value without it.
std::optional<QString> decodeTime(const ServerMessage& message);
