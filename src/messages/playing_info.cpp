// SPDX-License-Identifier: MIT
#include "playing_info.h"

#include "text_helpers.h"

namespace {

// The double quote that closes the message's last field belongs to the message's framing, like
// the one that opens field 0, not to the text shown.
QString withoutClosingQuote(const QString& lastField)
{
    return lastField.endsWith(u'"') ? lastField.chopped(1) : lastField;
}

} // namespace

std::optional<PlayingInfo> decodePlaying(const ServerMessage& message)
{
    if (!message.arg_text)
        return std::nullopt;
    const QStringList fields = SplitFields(*message.arg_text);
    if (fields.size() < 4 || fields.at(0).isEmpty())
        return std::nullopt;
    const QString& first = fields.at(0);
    const std::optional<QString> album = MidText(first, 2, first.size() - 1);
    if (!album)
        return std::nullopt;
    const QString& total = fields.at(3);
    return PlayingInfo{*album, fields.at(1), fields.at(2),
                       fields.size() == 4 ? withoutClosingQuote(total) : total};
}

std::optional<QString> decodeTime(const ServerMessage& message)
{
    if (!message.args || message.args->isEmpty())
        return std::nullopt;
    return message.args->at(0);
}
