// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One message that the server pushed, after parsing. An absent argument list (the text holds no
// "[") is not the same as an empty one ("name[]").
struct ServerMessage {
    QString source;
    QString text;
    QString name;
    std::optional<QString> arg_text;
    std::optional<QStringList> args;
};

// Parses a message whatever its source: the name is what stands before the first "[", the
// argument text everything after it except the text's last character (normally the closing "]",
// but dropped whatever it is), and the arguments that text cut at every comma, neither trimmed nor
// unquoted. No value for the two texts that have no such form: an empty text, and one whose first
// "[" is its last character.
std::optional<ServerMessage> parseServerMessage(const QString& source, const QString& text);
