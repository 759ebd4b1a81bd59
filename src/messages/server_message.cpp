// SPDX-License-Identifier: MIT
#include "server_message.h"

#include "text_helpers.h"

std::optional<ServerMessage> parseServerMessage(const QString& source, const QString& text)
{
    // The limit of 2 leaves any later "[" in the argument text: "time[a[b]" splits into "time" and
    // "a[b]".
    const QStringList head = SplitText(text, QStringLiteral("["), 2);
    if (head.isEmpty())
        return std::nullopt;

    ServerMessage message{source, text, head.at(0), std::nullopt, std::nullopt};
    if (head.size() == 2) {
        const QString& rest = head.at(1);
        // A "[" with nothing after it leaves no last character to drop.
        std::optional<QString> arg_text = MidText(rest, 1, rest.size() - 1);
        if (!arg_text)
            return std::nullopt;
        // Split before the move below, which may leave arg_text empty; for "name[]" both members
        // are set but empty.
        message.args = SplitText(*arg_text, QStringLiteral(","), -1);
        message.arg_text = std::move(arg_text);
    }
    return message;
}

