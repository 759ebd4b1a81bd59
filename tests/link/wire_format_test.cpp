// SPDX-License-Identifier: MIT
#include "test_link.h"

#include "wire_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

namespace {

// One text per frame, so that a table row can say what it expects.
QString describe(const std::optional<wire::ServerFrame>& frame)
{
    // A refused line becomes "invalid", a text no real frame can yield, since the other three
    // results start with "hello", "reply" or "event".
    if (!frame)
        return QStringLiteral("invalid");
    // `&*frame` is the address of the variant inside the optional. `std::get_if` answers null for
    // another alternative, so the chain falls through without throwing.
    if (const auto* hello = std::get_if<wire::Hello>(&*frame))
        return QStringLiteral("hello %1").arg(hello->protocol);
    // Chained `arg` calls scan the result of the call before. That is harmless here because the
    // first value is a number and cannot bring in a new place marker.
    if (const auto* reply = std::get_if<wire::Reply>(&*frame))
        return QStringLiteral("reply %1: %2").arg(reply->id).arg(reply->reply);
    // Whatever is neither Hello nor Reply has to be an Event here; `std::get` throws if the
    // variant holds something else.
    const auto& event = std::get<wire::Event>(*frame);
    // The two-argument `arg` fills both markers in one pass, so a source that itself contained
    // "%2" would not be replaced again.
    return QStringLiteral("event %1: %2").arg(event.source, event.text);
}

// Takes lines until `next()` has none. The loop tests whether the optional holds a value, not
// whether the line is empty, so a blank line is collected and does not end the loop.
QList<QByteArray> drain(wire::LineReader& reader)
{
    QList<QByteArray> lines;
    while (const std::optional<QByteArray> line = reader.next())
        lines.append(*line);
    return lines;
}

} // namespace

void TestLink::encode_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // The closing line feed stands in an ordinary literal of its own: inside the raw literal, \n
    // would be a backslash and the letter n.
    QTest::newRow("greeting") << wire::encodeHello()
                              << QByteArray(R"({"hello":"tiro","protocol":1})"
                                            "\n");
    // The order of members is part of what is compared. A QJsonObject sorts its keys and would
    // write "command" before "id".
    QTest::newRow("command, id first")
        << wire::encodeCommand(17, QStringLiteral("WS_TIRO_CMD disc_panel:init"))
        << QByteArray(R"({"id":17,"command":"WS_TIRO_CMD disc_panel:init"})"
                      "\n");
    // The input holds a real line feed, the expected raw literal the two characters backslash and
    // n. An unescaped line feed would end the frame early for the LineReader.
    QTest::newRow("command with line break, quotes, backslash, bracket and comma")
        << wire::encodeCommand(2, QStringLiteral("speak[a\nb \"c\" \\ ],d]"))
        << QByteArray(R"({"id":2,"command":"speak[a\nb \"c\" \\ ],d]"})"
                      "\n");
    QTest::newRow("command with control character and non-ASCII")
        << wire::encodeCommand(3, QStringLiteral("\x01\r\t") + QString::fromUtf8("é😀"))
        << QByteArray(R"({"id":3,"command":"\u0001\r\t)"
                      "\xC3\xA9\xF0\x9F\x98\x80"
                      R"("})"
                      "\n");
    // The id is 2^53, the end of the range in which a double holds each integer exactly. It must
    // come out with all its digits, not in exponent form.
    QTest::newRow("large id") << wire::encodeCommand(9007199254740992, QString())
                              << QByteArray(R"({"id":9007199254740992,"command":""})"
                                            "\n");
    QTest::newRow("reply") << wire::encodeReply(17, QStringLiteral("2,\"jazz.m3u\",\"rock.m3u\""))
                           << QByteArray(R"({"id":17,"reply":"2,\"jazz.m3u\",\"rock.m3u\""})"
                                         "\n");
    QTest::newRow("event") << wire::encodeEvent(QStringLiteral("cdjr"),
                                                QStringLiteral("playing[Kind of Blue]"))
                           << QByteArray(R"({"source":"cdjr","text":"playing[Kind of Blue]"})"
                                         "\n");
}

void TestLink::encode()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

void TestLink::commandEscapingMatchesJsonWriter()
{
    // The command's escaping is written by hand; Qt's JSON writer is the reference. Random texts
    // mix every class of character it treats apart, lone and paired surrogates included.
    const QList<char16_t> pool = {u'a', u' ', u'~', 0x7f, u'"', u'\\', u'/', 0x00, 0x08, 0x09,
                                  0x0a, 0x0b, 0x0c, 0x0d, 0x1f, 0x80, 0xe9, 0x7ff, 0x800,
                                  0x20ac, 0x2028, 0xfeff, 0xfffd, 0xffff, 0xd800, 0xd83d,
                                  0xdbff, 0xdc00, 0xde00, 0xdfff};
    // The fixed seed gives the same sequence of texts on each run, so a failure can be repeated.
    QRandomGenerator random(2026);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // `bounded(12)` yields 0 to 11, so empty texts are among those tried.
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            text.append(QChar(pool[random.bounded(int(pool.size()))]));
        // The text is wrapped in an array for the writer, and the brackets are cut off again
        // below: the text a gives ["a"], five bytes, and `mid(1, 3)` leaves "a" with its quotes.
        const QByteArray array =
            QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        const QByteArray expected =
            "{\"id\":5,\"command\":" + array.mid(1, array.size() - 2) + "}\n";
        const QByteArray frame = wire::encodeCommand(5, text);
        // Compared by hand so that the message can give the UTF-16 code units and both results in
        // hex; control characters and lone surrogates would not be readable in a plain dump.
        if (frame != expected) {
            QString codes;
            for (const QChar c : text)
                codes += QString::number(c.unicode(), 16) + u' ';
            QFAIL(qPrintable(QStringLiteral("text of %1: %2 != %3")
                                 .arg(codes, QString::fromLatin1(frame.toHex()),
                                      QString::fromLatin1(expected.toHex()))));
        }
    }
}

void TestLink::decodeServerFrame_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    // The expected text is read as UTF-8, so that bytes such as \xC3\xA9 in a row become one
    // character, as they should in the decoded frame.
    auto row = [](const char* name, const char* line, const char* expected) {
        QTest::newRow(name) << QByteArray(line) << QString::fromUtf8(expected);
    };
    row("greeting", R"({"hello":"tiro","protocol":1})", "hello 1");
    row("greeting of another protocol", R"({"hello":"tiro","protocol":2})", "hello 2");
    row("greeting with more members", R"({"protocol":1,"hello":"tiro","version":"3.1"})",
        "hello 1");
    row("greeting of another server", R"({"hello":"http","protocol":1})", "invalid");
    row("greeting without protocol", R"({"hello":"tiro"})", "invalid");
    row("greeting with protocol as text", R"({"hello":"tiro","protocol":"1"})", "invalid");
    row("reply", R"({"id":17,"reply":"2,\"jazz.m3u\""})", "reply 17: 2,\"jazz.m3u\"");
    row("empty reply", R"({"id":1,"reply":""})", "reply 1: ");
    row("reply with more members", R"({"reply":"ok","id":3,"took":0.2})", "reply 3: ok");
    // An ordinary literal, because it mixes both forms: \\n reaches the decoder as a JSON escape,
    // \xC3\xA9 as raw UTF-8 bytes.
    row("reply with line break and non-ASCII", "{\"id\":4,\"reply\":\"a\\nb \xC3\xA9\"}",
        "reply 4: a\nb \xC3\xA9");
    // An id has to be a whole number from 1 to 2^53, given as a JSON number. The rows from here on
    // step outside that in one way each.
    row("reply id 0", R"({"id":0,"reply":"x"})", "invalid");
    row("reply id negative", R"({"id":-5,"reply":"x"})", "invalid");
    row("reply id fractional", R"({"id":1.5,"reply":"x"})", "invalid");
    row("reply id as text", R"({"id":"17","reply":"x"})", "invalid");
    // 2^53 + 2 is exact as a double. 2^53 + 1 would round to 2^53 and could not be told from an id
    // within the range.
    row("reply id beyond 2^53", R"({"id":9007199254740994,"reply":"x"})", "invalid");
    row("reply without id", R"({"reply":"x"})", "invalid");
    row("reply as number", R"({"id":1,"reply":5})", "invalid");
    row("event", R"({"source":"cdjr","text":"time[12]"})", "event cdjr: time[12]");
    row("event with more members", R"({"source":"cdjr","text":"t","at":1})", "event cdjr: t");
    row("event without text", R"({"source":"cdjr"})", "invalid");
    row("event with text as number", R"({"source":"cdjr","text":12})", "invalid");
    row("event with source as null", R"({"source":null,"text":"t"})", "invalid");
    row("object of nothing known", R"({"status":"ok"})", "invalid");
    row("empty object", "{}", "invalid");
    row("array", R"([{"id":1,"reply":"x"}])", "invalid");
    row("string", R"("hello")", "invalid");
    row("number", "17", "invalid");
    // The LineReader does hand out empty lines, so the decoder is the one that must refuse them.
    row("empty line", "", "invalid");
    row("not JSON", "HTTP/1.1 400 Bad Request", "invalid");
    row("truncated", R"({"id":1,"reply":"x)", "invalid");
    row("trailing garbage", R"({"id":1,"reply":"x"} x)", "invalid");
    // The byte 0xFF occurs nowhere in valid UTF-8; the line must be refused whole, not decoded
    // with a replacement character.
    row("invalid UTF-8", "{\"source\":\"cdjr\",\"text\":\"\xFF\"}", "invalid");
}

void TestLink::decodeServerFrame()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QCOMPARE(describe(wire::decodeServerFrame(line)), expected);
}

void TestLink::decodeCommand_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("command");

    QTest::newRow("command") << QByteArray(R"({"id":17,"command":"WS_SS_CMD dovrax NumDovras"})")
                             << qint64(17) << QStringLiteral("WS_SS_CMD dovrax NumDovras");
    QTest::newRow("members in any order")
        << QByteArray(R"({"command":"a\nb","x":[],"id":2})") << qint64(2) << QStringLiteral("a\nb");
    // An id of 0 in the second column means that the line must be refused. The value is free for
    // this because a command with id 0 is itself invalid.
    QTest::newRow("id 0") << QByteArray(R"({"id":0,"command":"x"})") << qint64(0) << QString();
    QTest::newRow("no command") << QByteArray(R"({"id":1})") << qint64(0) << QString();
    QTest::newRow("command as number")
        << QByteArray(R"({"id":1,"command":1})") << qint64(0) << QString();
}

void TestLink::decodeCommand()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, id);
    QFETCH(QString, command);
    const std::optional<wire::Command> decoded = wire::decodeCommand(line);
    // Checked before the fields are read: a refused line has no id or command to compare.
    QCOMPARE(decoded.has_value(), id != 0);
    if (decoded) {
        QCOMPARE(decoded->id, id);
        QCOMPARE(decoded->command, command);
    }
}

void TestLink::lineReaderSplitsAtAnyByte()
{
    // Holds four lines, the second of them blank. The line break inside the event is escaped by
    // the encoder and must not split it.
    const QByteArray stream = wire::encodeHello() + "\n" + wire::encodeEvent("cdjr", "a\nb") +
                              wire::encodeReply(1, QString::fromUtf8("é"));
    const QList<QByteArray> expected{
        wire::encodeHello().chopped(1),
        QByteArray(),
        wire::encodeEvent("cdjr", "a\nb").chopped(1),
        wire::encodeReply(1, QString::fromUtf8("é")).chopped(1),
    };
    // Both ends are included, so one of the two pieces is empty at the first and the last cut.
    // Some cut also falls between the two bytes of é, and some right before a line feed.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        wire::LineReader reader;
        reader.append(stream.left(cut));
        // Draining between the two appends makes the reader keep the unfinished rest of a line
        // across a call to `next()` that returned nothing.
        QList<QByteArray> lines = drain(reader);
        reader.append(stream.mid(cut));
        lines += drain(reader);
        QCOMPARE(lines, expected);
    }
    wire::LineReader byteByByte;
    QList<QByteArray> lines;
    for (const char byte : stream) {
        byteByByte.append(QByteArray(1, byte));
        lines += drain(byteByByte);
    }
    QCOMPARE(lines, expected);
    QVERIFY(!byteByByte.overflowed());
}

void TestLink::lineReaderLimit_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("overflowed");

    // The limit counts the line without its line feed: `kMaxFrameBytes` characters plus the line
    // feed still pass, one character more does not.
    const QByteArray atLimit(wire::kMaxFrameBytes, 'x');
    const QByteArray overLimit(wire::kMaxFrameBytes + 1, 'x');
    using Bytes = QList<QByteArray>;
    QTest::newRow("line at the limit") << Bytes{atLimit + "\n"} << Bytes{atLimit} << false;
    QTest::newRow("line at the limit, line feed later")
        << Bytes{atLimit, "\nnext\n"} << Bytes{atLimit, "next"} << false;
    QTest::newRow("line over the limit") << Bytes{overLimit + "\n"} << Bytes{} << true;
    // The flag must rise as soon as the unfinished line is too long. Waiting for its line feed
    // would let the buffer grow without bound.
    QTest::newRow("over the limit, no line feed yet") << Bytes{overLimit} << Bytes{} << true;
    // Rounding the division down and adding one piece gives more than `kMaxFrameBytes` in total,
    // whatever the constant is.
    QTest::newRow("over the limit in small pieces")
        << Bytes(wire::kMaxFrameBytes / 4096 + 1, QByteArray(4096, 'x')) << Bytes{} << true;
    // The lines "a" and "b" are complete before the long one and come out; "c" follows it and is
    // lost, as the reader yields nothing more after overflowing.
    QTest::newRow("lines before the long one still come")
        << Bytes{"a\nb\n" + overLimit, "\nc\n"} << Bytes{"a", "b"} << true;
    // The limit holds for one line, not for the sum: 3000 lines of 1000 characters, drained one by
    // one, leave the flag down.
    QTest::newRow("many short lines add up past the limit")
        << Bytes(3000, QByteArray(1000, 'y') + "\n") << Bytes(3000, QByteArray(1000, 'y')) << false;
}

void TestLink::lineReaderLimit()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, overflowed);

    wire::LineReader reader;
    QList<QByteArray> got;
    for (const QByteArray& piece : pieces) {
        reader.append(piece);
        got += drain(reader);
    }
    QCOMPARE(got, lines);
    QCOMPARE(reader.overflowed(), overflowed);

    // A reset must clear both the flag and any buffered rest. A leftover x would show up in front
    // of "after reset", and a reader still overflowed would yield nothing.
    reader.reset();
    reader.append("after reset\n");
    QCOMPARE(drain(reader), QList<QByteArray>{"after reset"});
}
