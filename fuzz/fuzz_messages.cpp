// SPDX-License-Identifier: MIT
// Message parsing and every handler's decoding on any text a server may push. Byte 0 picks the
// source; the rest is the text, read once as UTF-8 and once as raw UTF-16.
#include "fuzz_check.h"

#include "now_playing.h"
#include "playlist_decoding.h"
#include "server_message.h"
#include "text_helpers.h"

#include <QStringList>

#include <cstdint>
#include <cstring>

namespace {

// Byte 0 picks an entry by its remainder, so a byte of 7 gives index 2, the empty source.
// Reordering or resizing the list changes which source a saved input stands for.
const QStringList kSources = {QStringLiteral("cdjr"), QStringLiteral("tiro"), QString(),
                              QStringLiteral("CDJR"), QStringLiteral("cdjr ")};

// The name of a playlist file as a path's last piece less four characters, worked out without
// the splitting helpers.
std::optional<QString> expectedPlaylistName(const QString& path)
{
    // Without a backslash lastIndexOf gives -1, so the piece starts at 0 and the whole path counts
    // as the file.
    const QString file = path.mid(path.lastIndexOf(u'\\') + 1);
    // Exactly four characters still give a name, an empty one: ".m3u" yields "", while "m3u"
    // yields no value.
    if (file.size() < 4)
        return std::nullopt;
    return file.chopped(4);
}

void checkPlaylistNameOfPath(const QString& path)
{
    FUZZ_CHECK(playlistNameOfPath(path) == expectedPlaylistName(path));
}

void checkParse(const ServerMessage& message)
{
    const QString& text = message.text;
    const qsizetype bracket = text.indexOf(u'[');
    if (bracket < 0) {
        FUZZ_CHECK(message.name == text);
        FUZZ_CHECK(!message.arg_text && !message.args);
        return;
    }
    FUZZ_CHECK(message.arg_text && message.args);
    // The last character is cut off whatever it is, not only a closing bracket: "a[b,c" must give
    // the name "a" and the argument text "b,".
    FUZZ_CHECK(message.name + u'[' + *message.arg_text + text.back() == text);
    FUZZ_CHECK(!message.name.contains(u'['));
    FUZZ_CHECK(message.args->join(u',') == *message.arg_text);
    // An empty list and a list of one empty string both join to "", so the check above cannot tell
    // them apart. This one demands an empty list for "a[]".
    FUZZ_CHECK(message.args->isEmpty() == message.arg_text->isEmpty());
}

// The four fields stand at the start of the argument text, cut by the field delimiter, with
// nothing but further fields after them, or the quote that closes the last of exactly four.
void checkPlaying(const ServerMessage& message)
{
    // A refusal passes unjudged; only what the decoder accepts is held against the text.
    const auto playing = decodePlaying(message);
    if (!playing)
        return;
    FUZZ_CHECK(message.arg_text);
    const QString& args = *message.arg_text;
    FUZZ_CHECK(!args.isEmpty());
    // The first character is copied from the text itself, so it is not checked to be a quote.
    const QString fields = args.left(1) + playing->album + kFieldDelimiter + playing->artist +
                           kFieldDelimiter + playing->track + kFieldDelimiter + playing->totalTime;
    FUZZ_CHECK(args.startsWith(fields));
    const QStringView rest = QStringView(args).mid(fields.size());
    FUZZ_CHECK(rest.isEmpty() || rest == u"\"" || rest.startsWith(kFieldDelimiter));
    for (const QString* field : {&playing->artist, &playing->track, &playing->totalTime})
        FUZZ_CHECK(!field->contains(kFieldDelimiter));
}

void checkTime(const ServerMessage& message)
{
    const auto time = decodeTime(message);
    // This holds in both directions, and an empty time is still a time: "a[,x]" has the argument
    // text ",x" and must decode to "".
    FUZZ_CHECK(time.has_value() == (message.arg_text && !message.arg_text->isEmpty()));
    if (time)
        FUZZ_CHECK(*time == message.arg_text->section(u',', 0, 0));
}

void checkFilename(const ServerMessage& message)
{
    const auto target = decodePlaylistFilename(message.args);
    if (!message.args) {
        FUZZ_CHECK(!target);
        return;
    }
    // An empty list asks for the selection to be cleared, which differs from no list at all. It
    // must be handled before at(0) is read below.
    if (message.args->isEmpty()) {
        FUZZ_CHECK(target && target->clearSelection && target->name.isEmpty());
        return;
    }
    // Only the first argument matters, and one too short for a name must give no target rather
    // than a cleared selection.
    const auto name = expectedPlaylistName(message.args->at(0));
    FUZZ_CHECK(target.has_value() == name.has_value());
    if (target)
        FUZZ_CHECK(!target->clearSelection && target->name == *name);
}

void checkSize(const ServerMessage& message)
{
    const auto size = decodePlaylistSize(message.args);
    if (!size)
        return;
    // This comes first because the checks below read arguments 0 and 1.
    FUZZ_CHECK(message.args->size() >= 2);
    FUZZ_CHECK(size->count >= 1);
    FUZZ_CHECK(size->countText == message.args->at(0) && size->time == message.args->at(1));
    FUZZ_CHECK(TextToInt16(size->countText) == size->count);
}

void checkItem(const ServerMessage& message)
{
    const auto item = decodePlaylistItem(message.arg_text);
    if (!item)
        return;
    FUZZ_CHECK(item->number >= 1);
    const QString& args = *message.arg_text;
    const qsizetype firstEnd = args.indexOf(kFieldDelimiter);
    // At least one character must stand between the opening one and the delimiter; a missing
    // delimiter, -1, fails here too.
    FUZZ_CHECK(firstEnd >= 2);
    FUZZ_CHECK(TextToInt16(args.mid(1, firstEnd - 1)) == item->number);
    // The columns come in reverse: the field right after the number is column3 and the last of the
    // three is column1.
    const QString rest = kFieldDelimiter + item->column3 + kFieldDelimiter + item->column2 +
                         kFieldDelimiter + item->column1;
    FUZZ_CHECK(args.mid(firstEnd).startsWith(rest));
}

void checkPointer(const ServerMessage& message)
{
    const auto pointer = decodePlaylistPointer(message.args);
    if (!pointer)
        return;
    // Zero is a valid pointer, whereas item numbers and playlist counts start at 1.
    FUZZ_CHECK(*pointer >= 0);
    FUZZ_CHECK(TextToInt16(message.args->at(0)) == pointer);
}

void checkText(const QString& source, const QString& text)
{
    const auto message = parseServerMessage(source, text);
    const qsizetype bracket = text.indexOf(u'[');
    // Only the first bracket counts: "ab[" is refused, but "ab[[" parses, with an empty argument
    // text.
    FUZZ_CHECK(message.has_value() == (!text.isEmpty() && bracket != text.size() - 1));
    checkPlaylistNameOfPath(text);
    if (!message)
        return;
    FUZZ_CHECK(message->source == source && message->text == text);
    checkParse(*message);
    // Every decoder sees every message whatever its name or source, so each must cope with text
    // meant for another.
    checkPlaying(*message);
    checkTime(*message);
    checkFilename(*message);
    checkSize(*message);
    checkItem(*message);
    checkPointer(*message);
    if (message->arg_text)
        checkPlaylistNameOfPath(*message->arg_text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString& source = kSources.at(data[0] % kSources.size());
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    checkText(source, QString::fromUtf8(bytes, length));

    // Raw code units reach texts that UTF-8 cannot carry, lone surrogates among them.
    QString codeUnits(length / 2, Qt::Uninitialized);
    // The bytes are copied because they may not be aligned for 16-bit reads. An odd last byte is
    // dropped: 5 bytes make 2 units.
    if (!codeUnits.isEmpty())
        std::memcpy(codeUnits.data(), bytes, size_t(codeUnits.size()) * sizeof(char16_t));
    checkText(source, codeUnits);
    return 0;
}
