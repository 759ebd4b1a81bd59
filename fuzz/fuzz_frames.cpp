// SPDX-License-Identifier: MIT
// The frame reader and codec on any bytes a peer may send. Byte 0 seeds how the stream is cut
// into pieces; the rest is the stream, where byte 1 followed by a byte k stands for about half a
// frame limit of filler, so that short inputs can reach the limit.
#include "fuzz_check.h"

#include "wire_format.h"

#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <variant>

namespace {

constexpr char kFillerMarker = '\x01'; // never raw inside a JSON frame
constexpr qsizetype kMaxStreamBytes = 2 * wire::kMaxFrameBytes + 4096;

QByteArray streamOf(const uint8_t* data, size_t size)
{
    QByteArray stream;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == kFillerMarker && i + 1 < size) {
            const qsizetype filler = wire::kMaxFrameBytes / 2 - 128 + data[++i];
            if (stream.size() + filler <= kMaxStreamBytes)
                stream.append(filler, 'x');
            continue;
        }
        stream.append(char(data[i]));
    }
    return stream;
}

// Piece sizes from a small generator: as often a few bytes as a power of two up to 2 MiB, so that
// lines are cut anywhere and large inputs still take few pieces.
class PieceSizes {
public:
    explicit PieceSizes(uint32_t seed) : m_state(seed * 2654435761u + 1) {}
    qsizetype next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        const uint32_t r = m_state;
        if (r & 1)
            return 1 + (r >> 1) % 8;
        return qsizetype(1) << ((r >> 1) % 22);
    }

private:
    uint32_t m_state;
};

struct ExpectedLines {
    QList<QByteArrayView> lines; // into the stream
    bool overflow = false;
};

// What the reader must give whatever the pieces: every whole line, in order, until the first
// line (whole or not) longer than the limit, and nothing after it.
ExpectedLines expectedLines(const QByteArray& stream)
{
    ExpectedLines expected;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = stream.indexOf('\n', start);
        const qsizetype length = (end < 0 ? stream.size() : end) - start;
        if (length > wire::kMaxFrameBytes) {
            expected.overflow = true;
            break;
        }
        if (end < 0)
            break;
        expected.lines.append(QByteArrayView(stream).sliced(start, length));
        start = end + 1;
    }
    return expected;
}

QByteArray withoutLineFeed(const QByteArray& frame)
{
    FUZZ_CHECK(frame.endsWith('\n'));
    FUZZ_CHECK(frame.count('\n') == 1);
    return frame.chopped(1);
}

void checkRoundTrip(const wire::ServerFrame& frame)
{
    if (const auto* reply = std::get_if<wire::Reply>(&frame)) {
        FUZZ_CHECK(reply->id >= 1);
        const auto again =
            wire::decodeServerFrame(withoutLineFeed(wire::encodeReply(reply->id, reply->reply)));
        FUZZ_CHECK(again);
        const auto* back = std::get_if<wire::Reply>(&*again);
        FUZZ_CHECK(back && back->id == reply->id && back->reply == reply->reply);
    } else if (const auto* event = std::get_if<wire::Event>(&frame)) {
        const auto again =
            wire::decodeServerFrame(withoutLineFeed(wire::encodeEvent(event->source, event->text)));
        FUZZ_CHECK(again);
        const auto* back = std::get_if<wire::Event>(&*again);
        FUZZ_CHECK(back && back->source == event->source && back->text == event->text);
    }
}

void checkCommandRoundTrip(const wire::Command& command)
{
    FUZZ_CHECK(command.id >= 1);
    const QByteArray line = withoutLineFeed(wire::encodeCommand(command.id, command.command));
    const auto back = wire::decodeCommand(line);
    FUZZ_CHECK(back && back->id == command.id && back->command == command.command);
    // A command echoed back must never pass for a reply, an event or a greeting.
    FUZZ_CHECK(!wire::decodeServerFrame(line));
}

void decodeLine(const QByteArray& line)
{
    if (const auto frame = wire::decodeServerFrame(line))
        checkRoundTrip(*frame);
    if (const auto command = wire::decodeCommand(line))
        checkCommandRoundTrip(*command);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream = streamOf(data + 1, size - 1);
    const ExpectedLines expected = expectedLines(stream);

    wire::LineReader reader;
    PieceSizes pieces(data[0]);
    qsizetype lineCount = 0;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = std::min(pieces.next(), stream.size() - at);
        reader.append(QByteArray::fromRawData(stream.constData() + at, piece));
        at += piece;
        while (const auto line = reader.next()) {
            FUZZ_CHECK(line->size() <= wire::kMaxFrameBytes);
            FUZZ_CHECK(!line->contains('\n'));
            FUZZ_CHECK(lineCount < expected.lines.size());
            FUZZ_CHECK(*line == expected.lines.at(lineCount));
            ++lineCount;
            decodeLine(*line);
        }
    }
    FUZZ_CHECK(lineCount == expected.lines.size());
    FUZZ_CHECK(reader.overflowed() == expected.overflow);

    const QByteArray hello = wire::encodeHello();
    if (reader.overflowed()) {
        reader.append(hello);
        FUZZ_CHECK(!reader.next());
    }
    // After a reset the reader starts clean, whatever it held or however it stopped.
    reader.reset();
    reader.append(hello);
    const auto line = reader.next();
    FUZZ_CHECK(line && *line == hello.chopped(1));
    FUZZ_CHECK(!reader.next());
    const auto greeting = wire::decodeServerFrame(*line);
    FUZZ_CHECK(greeting && std::get_if<wire::Hello>(&*greeting) &&
               std::get<wire::Hello>(*greeting).protocol == wire::kProtocol);
    return 0;
}
