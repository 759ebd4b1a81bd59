// SPDX-License-Identifier: MIT
#include "frame_stream.h"

#include "fuzz_check.h"

#include "wire_format.h"

#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <variant>

namespace {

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
// line (whole or not) longer than the limit, and nothing after it. The CR of a CR LF ending does
// not count, nor the last byte of an unfinished line while it is a CR.
ExpectedLines expectedLines(const QByteArray& stream)
{
    ExpectedLines expected;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = stream.indexOf('\n', start);
        const qsizetype length = (end < 0 ? stream.size() : end) - start;
        const bool endsInCr = length > 0 && stream.at(start + length - 1) == '\r';
        if (length - (endsInCr ? 1 : 0) > wire::kMaxFrameBytes) {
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

// Qt's JSON reader, as the codec's second opinion: what the frame's used members say by it.
std::optional<wire::ServerFrame> serverFrameByQt(const QJsonObject& frame)
{
    // Qt keeps a number written in digits alone as the exact integer, so toInteger() tells
    // 2^53 + 1 from 2^53 where toDouble() would not; one with a fraction or an exponent it reads
    // as a double, and the codec is the stricter of the two there (compareWithQt).
    const auto id = [](const QJsonValue& value) -> std::optional<qint64> {
        const qint64 whole = value.toInteger(0);
        if (!value.isDouble() || whole < 1 || whole > (qint64(1) << 53))
            return std::nullopt;
        return whole;
    };
    const QJsonValue hello = frame.value(QLatin1String("hello"));
    if (hello.isString()) {
        const QJsonValue protocol = frame.value(QLatin1String("protocol"));
        if (hello.toString() != QLatin1String("tiro") || !protocol.isDouble())
            return std::nullopt;
        return wire::Hello{protocol.toInt()};
    }
    const QJsonValue reply = frame.value(QLatin1String("reply"));
    if (reply.isString()) {
        const auto replyId = id(frame.value(QLatin1String("id")));
        if (!replyId)
            return std::nullopt;
        return wire::Reply{*replyId, reply.toString()};
    }
    const QJsonValue source = frame.value(QLatin1String("source"));
    const QJsonValue text = frame.value(QLatin1String("text"));
    if (source.isString() && text.isString())
        return wire::Event{source.toString(), text.toString()};
    return std::nullopt;
}

// Qt's reader drops a U+FEFF written raw at the start of a string, as if it were a byte order
// mark of the whole text; the codec keeps every character, so that is the one difference allowed.
bool sameText(const QString& ours, const QString& byQt)
{
    return ours == byQt || (ours.startsWith(QChar(0xfeff)) && QStringView(ours).mid(1) == byQt);
}

bool sameFrame(const wire::ServerFrame& ours, const wire::ServerFrame& byQt)
{
    if (ours.index() != byQt.index())
        return false;
    if (const auto* hello = std::get_if<wire::Hello>(&ours))
        return hello->protocol == std::get<wire::Hello>(byQt).protocol;
    if (const auto* reply = std::get_if<wire::Reply>(&ours))
        return reply->id == std::get<wire::Reply>(byQt).id &&
               sameText(reply->reply, std::get<wire::Reply>(byQt).reply);
    const auto& event = std::get<wire::Event>(ours);
    return sameText(event.source, std::get<wire::Event>(byQt).source) &&
           sameText(event.text, std::get<wire::Event>(byQt).text);
}

void compareWithQt(const QByteArray& line, const std::optional<wire::ServerFrame>& frame)
{
    if (!frame)
        return; // stricter than Qt by design: raw controls, bad escapes, "1.", repeated names
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return; // Qt gives up on deep nesting and numbers beyond a double
    const auto byQt = serverFrameByQt(document.object());
    FUZZ_CHECK(byQt && sameFrame(*frame, *byQt));
}

void decodeLine(const QByteArray& line, Reference reference)
{
    const auto frame = wire::decodeServerFrame(line);
    if (frame)
        checkRoundTrip(*frame);
    // The diagnostic names a fault exactly for the lines the decoder refuses.
    FUZZ_CHECK(wire::serverFrameFault(line).isEmpty() == frame.has_value());
    if (reference == Reference::QtJson)
        compareWithQt(line, frame);
    if (const auto command = wire::decodeCommand(line))
        checkCommandRoundTrip(*command);
}

} // namespace

void checkFrameStream(const QByteArray& stream, uint32_t seed, Reference reference)
{
    const ExpectedLines expected = expectedLines(stream);

    wire::LineReader reader;
    PieceSizes pieces(seed);
    qsizetype lineCount = 0;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = std::min(pieces.next(), stream.size() - at);
        reader.append(QByteArray::fromRawData(stream.constData() + at, piece));
        at += piece;
        while (const auto line = reader.next()) {
            FUZZ_CHECK(line->size() <= wire::kMaxFrameBytes + 1);
            FUZZ_CHECK(!line->contains('\n'));
            FUZZ_CHECK(lineCount < expected.lines.size());
            FUZZ_CHECK(*line == expected.lines.at(lineCount));
            ++lineCount;
            decodeLine(*line, reference);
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
}
