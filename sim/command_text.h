// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A channel command as the panel writes it: a word, optionally followed by an argument in
// square brackets that runs to the command's last character. The argument is taken whole, so a
// "]" or "," inside a user's text stays part of it.
struct CommandText {
    QString word;
    std::optional<QString> argument;
};

// No value when a "[" opens an argument that the last character does not close.
std::optional<CommandText> splitCommand(const QString& command);

// A number written in decimal digits only (no sign, no blanks), at most `max`.
std::optional<int> decimalNumber(QStringView text, int max);
