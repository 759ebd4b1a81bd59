// SPDX-License-Identifier: MIT
#include "playlist_decoding.h"

#include "text_helpers.h"

namespace {

// The double quote that closes a message's last field belongs to the message's framing, like
// the one that opens its first: it is no part of the text shown.
QStringView withoutClosingQuote(QStringView lastField)
{
    return lastField.endsWith(u'"') ? lastField.chopped(1) : lastField;
}

} // namespace

std::optional<QString> playlistNameOfPath(const QString& path)
{
    const QStringList pieces = SplitText(path, QStringLiteral("\\"));
    if (pieces.isEmpty() || pieces.last().size() < 4)
        return std::nullopt;
    const QString& file = pieces.last();
    return MidText(file, 1, file.size() - 4);
}

std::optional<FilenameTarget> decodePlaylistFilename(const std::optional<QStringList>& args)
{
    if (!args)
        return std::nullopt;
    if (args->isEmpty())
        return FilenameTarget{true, {}};
    const auto name = playlistNameOfPath(args->at(0));
    if (!name)
        return std::nullopt;
    return FilenameTarget{false, *name};
}

std::optional<PlaylistSize> decodePlaylistSize(const std::optional<QStringList>& args)
{
    if (!args || args->size() < 2)
        return std::nullopt;
    const auto count = TextToInt16(args->at(0));
    if (!count || *count < 1)
        return std::nullopt;
    return PlaylistSize{args->at(0), args->at(1), *count};
}

std::optional<PlaylistItem> decodePlaylistItem(const std::optional<QString>& arg_text)
{
    if (!arg_text)
        return std::nullopt;
    // One item per playlist entry: only the three texts kept become strings of their own.
    const QList<QStringView> fields = SplitTextViews(*arg_text, kFieldDelimiter);
    if (fields.size() < 4 || fields.at(0).size() < 2)
        return std::nullopt;
    // The number is field 0 after its opening quote.
    const auto number = TextToInt16(fields.at(0).sliced(1));
    if (!number || *number < 1)
        return std::nullopt;
    const QStringView column1 =
        fields.size() == 4 ? withoutClosingQuote(fields.at(3)) : fields.at(3);
    return PlaylistItem{*number, column1.toString(), fields.at(2).toString(),
                        fields.at(1).toString()};
}

std::optional<qint16> decodePlaylistPointer(const std::optional<QStringList>& args)
{
    if (!args || args->isEmpty())
        return std::nullopt;
    const auto pointer = TextToInt16(args->at(0));
    if (!pointer || *pointer < 0)
        return std::nullopt;
    return pointer;
}
