// SPDX-License-Identifier: MIT
// The wire format's codec: frames encoded and decoded, the faults of a frame named, and lines
// split and bounded.
#include "json_scan.h"
#include "wire_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

namespace {

// One text per frame, so that a table row can say what it expects.
QString describe(const std::optional<wire::ServerFrame>& frame)
{
    // The tests compare this text instead of the variant, so a refused line needs a word of its
    // own; the tables spell it "invalid" too.
    if (!frame)
        return QStringLiteral("invalid");
    if (const auto* hello = std::get_if<wire::Hello>(&*frame))
        return QStringLiteral("hello %1").arg(hello->protocol);
    // The id goes in first and the free text last, so a "%1" or "%2" inside a reply's text is not
    // taken for a place marker.
    if (const auto* reply = std::get_if<wire::Reply>(&*frame))
        return QStringLiteral("reply %1: %2").arg(reply->id).arg(reply->reply);
    // Once the other two kinds are ruled out this must be an event: std::get throws if the variant
    // holds anything else, so a new kind of frame needs its own branch above.
    const auto& event = std::get<wire::Event>(*frame);
    // Both texts go in with one arg() call, which replaces all markers in a single pass; chained
    // calls would expand a "%2" that stands in the source.
    return QStringLiteral("event %1: %2").arg(event.source, event.text);
}

// Random texts that mix every class of character the codec treats apart, lone and paired
// surrogates included.
QString randomText(QRandomGenerator& random, int maxLength)
{
    // The values sit on the borders where the encoding changes: 0x1f ends the control characters,
    // 0x7f/0x80 and 0x7ff/0x800 are where UTF-8 grows by a byte, and 0xd800 to 0xdfff are the
    // surrogates.
    static const QList<char16_t> pool = {
        u'a',   u' ',   u'~',   0x7f,   u'"',   u'\\',  u'/',   0x00,   0x08,   0x09,   0x0a,
        0x0b,   0x0c,   0x0d,   0x1f,   0x80,   0xe9,   0x7ff,  0x800,  0x20ac, 0x2028, 0x202e,
        0xfeff, 0xfffd, 0xffff, 0xd800, 0xd83d, 0xdbff, 0xdc00, 0xde00, 0xdfff};
    QString text;
    // The bound of bounded() is exclusive, so the + 1 lets maxLength itself occur; a draw of 0
    // gives the empty text.
    const int length = random.bounded(maxLength + 1);
    // Units are drawn one by one, so a valid surrogate pair arises only when a low half happens to
    // follow a high one.
    for (int i = 0; i < length; ++i)
        text.append(QChar(pool[random.bounded(int(pool.size()))]));
    return text;
}

QString codesOf(const QString& text)
{
    // Failure messages print code units in hex because control characters and lone surrogates
    // would be unreadable there; "a" and a line feed become "61 a ".
    QString codes;
    for (const QChar c : text)
        codes += QString::number(c.unicode(), 16) + u' ';
    return codes;
}

// A value nested `levels` deep, objects and arrays in turn, so that every closer must match its
// own opener. With `wrongCloserAt`, the closer of that level is the other kind's.
QByteArray nested(int levels, int wrongCloserAt = -1)
{
    QByteArray open;
    QByteArray close;
    for (int level = 0; level < levels; ++level) {
        // Levels 0, 3, 6 and so on are objects and the two between them arrays: nested(4) gives
        // {"k":[[{"k":0}]]}.
        const bool object = level % 3 == 0;
        open += object ? R"({"k":)" : "[";
        const bool wrong = level == wrongCloserAt;
        // The != works as an exclusive or: a right object or a wrong array gets '}', the other two
        // cases ']'. Closers are prepended because the innermost opener has to be closed first.
        // The default of -1 matches no level.
        close.prepend(object != wrong ? '}' : ']');
    }
    return open + "0" + close;
}

QList<QByteArray> drain(wire::LineReader& reader)
{
    QList<QByteArray> lines;
    // The loop ends when the reader has no complete line left. An empty line is still a filled
    // optional, so it is collected and does not stop the loop.
    while (const std::optional<QByteArray> line = reader.next())
        lines.append(*line);
    return lines;
}

} // namespace

class TestWireFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encode_data();
    void encode();
    void commandEscapingMatchesJsonWriter();
    void replyAndEventMatchJsonWriter();
    void decodeServerFrame_data();
    void decodeServerFrame();
    void textsDecodeWhateverTheirForm();
    void serverFrameFault_data();
    void serverFrameFault();
    void decodeCommand_data();
    void decodeCommand();
    void lineReaderSplitsAtAnyByte();
    void lineReaderLimit_data();
    void lineReaderLimit();
};

void TestWireFormat::encode_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("greeting") << wire::encodeHello()
                              << QByteArray(R"({"hello":"tiro","protocol":1})"
                                            "\n");
    QTest::newRow("command, id first")
        << wire::encodeCommand(17, QStringLiteral("WS_TIRO_CMD disc_panel:init"))
        << QByteArray(R"({"id":17,"command":"WS_TIRO_CMD disc_panel:init"})"
                      "\n");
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

void TestWireFormat::encode()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

void TestWireFormat::commandEscapingMatchesJsonWriter()
{
    // The command's escaping is written by hand; Qt's JSON writer is the reference.
    QRandomGenerator random(2026);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(random, 11);
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        const QByteArray expected =
            "{\"id\":5,\"command\":" + array.mid(1, array.size() - 2) + "}\n";
        const QByteArray frame = wire::encodeCommand(5, text);
        if (frame != expected) {
            QFAIL(qPrintable(QStringLiteral("text of %1: %2 != %3")
                                 .arg(codesOf(text), QString::fromLatin1(frame.toHex()),
                                      QString::fromLatin1(expected.toHex()))));
        }
    }
}

void TestWireFormat::replyAndEventMatchJsonWriter()
{
    // Replies and events were once Qt's own JSON documents; their hand-written form must stay
    // byte for byte the same, for any id the server may answer and any text, long ones included.
    const auto compact = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    };
    QCOMPARE(wire::encodeHello(), compact({{QStringLiteral("hello"), QStringLiteral("tiro")},
                                           {QStringLiteral("protocol"), wire::kProtocol}}));
    QRandomGenerator random(12);
    const QList<qint64> ids = {
        1, 9, 10, 17, 999999, 2147483648, 9007199254740991, 9007199254740992};
    for (int round = 0; round < 20000; ++round) {
        const qint64 id =
            round % 2 ? ids[round % ids.size()] : 1 + qint64(random.bounded(9007199254740992.0));
        const int maxLength = round % 100 == 0 ? 5000 : 11;
        const QString reply = randomText(random, maxLength);
        const QString source = randomText(random, 4);
        const QString text = randomText(random, maxLength);
        const QByteArray replyFrame = wire::encodeReply(id, reply);
        const QByteArray eventFrame = wire::encodeEvent(source, text);
        if (replyFrame != compact({{QStringLiteral("id"), id}, {QStringLiteral("reply"), reply}}))
            QFAIL(qPrintable(QStringLiteral("reply %1 of %2").arg(id).arg(codesOf(reply))));
        if (eventFrame !=
            compact({{QStringLiteral("source"), source}, {QStringLiteral("text"), text}}))
            QFAIL(qPrintable(QStringLiteral("event %1: %2").arg(codesOf(source), codesOf(text))));
    }
}

void TestWireFormat::decodeServerFrame_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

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
    row("reply with line break and non-ASCII", "{\"id\":4,\"reply\":\"a\\nb \xC3\xA9\"}",
        "reply 4: a\nb \xC3\xA9");
    row("reply id 0", R"({"id":0,"reply":"x"})", "invalid");
    row("reply id negative", R"({"id":-5,"reply":"x"})", "invalid");
    row("reply id fractional", R"({"id":1.5,"reply":"x"})", "invalid");
    row("reply id as text", R"({"id":"17","reply":"x"})", "invalid");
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
    row("empty line", "", "invalid");
    row("not JSON", "HTTP/1.1 400 Bad Request", "invalid");
    row("truncated", R"({"id":1,"reply":"x)", "invalid");
    row("trailing garbage", R"({"id":1,"reply":"x"} x)", "invalid");
    row("invalid UTF-8", "{\"source\":\"cdjr\",\"text\":\"\xFF\"}", "invalid");

    // The frame reader is strict JSON; `event` wraps a text as an event's, `ignored` a value as
    // a member that the reader skips beside a valid reply.
    auto rowOf = [](const char* name, const QByteArray& line, const QString& expected) {
        QTest::newRow(name) << line << expected;
    };
    auto event = [](const QByteArray& text) {
        return R"({"source":"cdjr","text":")" + text + R"("})";
    };
    auto ignored = [](const QByteArray& value) {
        return R"({"id":1,"skip":)" + value + R"(,"reply":"ok"})";
    };
    const QString ok = QStringLiteral("reply 1: ok");
    const QString invalid = QStringLiteral("invalid");

    rowOf("raw NUL in a text", event(QByteArray("a\0b", 3)), invalid);
    rowOf("raw 0x01 in a text", event("a\x01"), invalid);
    rowOf("raw 0x1f in a text", event("\x1f"), invalid);
    rowOf("raw TAB in a text", event("a\tb"), invalid);
    rowOf("raw CR in a text", event("a\rb"), invalid);
    rowOf("raw control character in a name", "{\"sou\x02rce\":\"cdjr\",\"text\":\"t\"}", invalid);
    rowOf("raw control character in an ignored text", ignored("\"\x07\""), invalid);
    rowOf("raw DEL is a character", event("\x7f"), QStringLiteral("event cdjr: \x7f"));
    rowOf("escaped NUL and controls", event(R"(a\u0000\u001fb)"),
          QStringLiteral("event cdjr: a") + QChar(0) + QChar(0x1f) + u'b');
    rowOf("every short escape", event(R"(\"\\\/\b\f\n\r\t)"),
          QStringLiteral("event cdjr: \"\\/\b\f\n\r\t"));
    rowOf("escape in either case of hex", event(R"(\u00e9\u00E9)"),
          QStringLiteral("event cdjr: \u00e9\u00e9"));
    rowOf("escaped surrogate pair", event(R"(\ud83d\uDE00)"),
          QStringLiteral("event cdjr: \U0001F600"));
    rowOf("lone surrogate escapes kept as they are", event(R"(\ud800x\udc00\udc00\ud800)"),
          QStringLiteral("event cdjr: ") + QChar(0xd800) + u'x' + QChar(0xdc00) + QChar(0xdc00) +
              QChar(0xd800));
    rowOf("unknown escape", event(R"(\x41)"), invalid);
    rowOf("escape of a capital U", event(R"(\U0041)"), invalid);
    rowOf("short \\u escape", event(R"(\u12")"), invalid);
    rowOf("\\u escape with a non-hex digit", event(R"(\u12g4)"), invalid);
    rowOf("escaped name", R"({"\u0069d":4,"reply":"r"})", QStringLiteral("reply 4: r"));
    rowOf("four-byte UTF-8", event("\xF0\x9F\x98\x80 \xEF\xBF\xBF"),
          QStringLiteral("event cdjr: \U0001F600 \uffff"));
    rowOf("UTF-8 continuation byte alone", event("\x80"), invalid);
    rowOf("UTF-8 overlong form", event("\xC0\x80"), invalid);
    rowOf("UTF-8 overlong three-byte form", event("\xE0\x80\xAF"), invalid);
    rowOf("UTF-8 of a surrogate", event("\xED\xA0\x80"), invalid);
    rowOf("UTF-8 beyond U+10FFFF", event("\xF4\x90\x80\x80"), invalid);
    rowOf("UTF-8 sequence cut by the quote", event("\xE2\x80"), invalid);
    rowOf("raw U+FEFF at the start of a text is kept", event("\xEF\xBB\xBFx"),
          QStringLiteral("event cdjr: \ufeffx"));
    rowOf("byte order mark before the object", "\xEF\xBB\xBF" + ignored("0"), invalid);
    rowOf("white space around the object", " \t" + ignored("0") + " \r", ok);
    rowOf("white space between the tokens", R"({ "id" : 1 , "reply" : "ok" })", ok);
    rowOf("form feed is no white space", ignored("0") + "\f", invalid);
    // A reader of C strings takes a NUL for the end of the text and would miss what follows.
    rowOf("raw NUL after the object", ignored("0") + QByteArray("\0 x", 3), invalid);

    rowOf("ignored huge number", ignored("1e999999"), ok);
    rowOf("ignored tiny number", ignored("-1E-999999"), ok);
    rowOf("ignored long integer", ignored("123456789012345678901234567890123456789"), ok);
    rowOf("ignored fraction with exponent", ignored("-0.5e+3"), ok);
    rowOf("ignored literals", ignored("[true,false,null]"), ok);
    rowOf("ignored empty containers", ignored(R"([{},[],{"a":[]}])"), ok);
    rowOf("ignored object with escapes", ignored(R"({"\n":"\u0000\"","x":{"y":"}"}})"), ok);
    rowOf("ignored mixed nesting", ignored(nested(100)), ok);
    rowOf("ignored nesting at the depth", ignored(nested(wire::json::kMaxDepth - 1)), ok);
    rowOf("ignored nesting beyond the depth", ignored(nested(wire::json::kMaxDepth)), invalid);
    rowOf("array closed as an object", ignored(nested(100, 1)), invalid);
    rowOf("object closed as an array, deep", ignored(nested(100, 90)), invalid);
    rowOf("ignored value left open", R"({"id":1,"reply":"ok","skip":[1,{"a":2})", invalid);
    for (const char* bad :
         {"01",   "1.",       ".5",       "+1",        "-",           "1e",       "1e+",  "0x10",
          "NaN",  "Infinity", "tru",      "nul",       "True",        "'x'",      "word", "[1,]",
          "[,1]", "[1 2]",    R"({"a"})", R"({"a":})", R"({"a":1,})", R"({a:1})", "[",    "}"}) {
        const QByteArray name = "ignored invalid value " + QByteArray(bad);
        QTest::newRow(name.constData()) << ignored(bad) << invalid;
    }

    rowOf("missing comma between members", R"({"id":1 "reply":"ok"})", invalid);
    rowOf("trailing comma", R"({"id":1,"reply":"ok",})", invalid);
    rowOf("missing colon", R"({"id" 1,"reply":"ok"})", invalid);
    rowOf("single quotes", R"({'id':1,'reply':'ok'})", invalid);
    rowOf("unquoted name", R"({id:1,"reply":"ok"})", invalid);
    rowOf("two objects on one line", R"({"id":1,"reply":"ok"}{"id":2,"reply":"ok"})", invalid);
    rowOf("white space only", " \r", invalid);

    rowOf("id written with an exponent", R"({"id":1e2,"reply":"r"})",
          QStringLiteral("reply 100: r"));
    rowOf("id written as a whole fraction", R"({"id":17.0,"reply":"r"})",
          QStringLiteral("reply 17: r"));
    rowOf("id of 2^53", R"({"id":9007199254740992,"reply":"r"})",
          QStringLiteral("reply 9007199254740992: r"));
    rowOf("id minus zero", R"({"id":-0,"reply":"r"})", invalid);
    // A double rounds each of these to a whole number within 2^53; the id is read exactly.
    rowOf("id of 2^53 + 1", R"({"id":9007199254740993,"reply":"r"})", invalid);
    rowOf("id of 2^53 + 1 as a whole fraction", R"({"id":9007199254740993.0,"reply":"r"})",
          invalid);
    rowOf("id of 2^53 + 1 with an exponent", R"({"id":9.007199254740993e15,"reply":"r"})", invalid);
    rowOf("id a half above 2^53", R"({"id":9007199254740992.5,"reply":"r"})", invalid);
    rowOf("id a little above 1", R"({"id":1.00000000000000001,"reply":"r"})", invalid);
    rowOf("id of 2^53 with an exponent", R"({"id":9.007199254740992e15,"reply":"r"})",
          QStringLiteral("reply 9007199254740992: r"));
    rowOf("id with trailing zeros in its fraction", R"({"id":1700e-2,"reply":"r"})",
          QStringLiteral("reply 17: r"));
    rowOf("id beyond a double", R"({"id":1e999999,"reply":"r"})", invalid);
    rowOf("id as null", R"({"id":null,"reply":"r"})", invalid);
    rowOf("id as an array", R"({"id":[1],"reply":"r"})", invalid);
    rowOf("reply as an object", R"({"id":1,"reply":{"a":"b"}})", invalid);
    rowOf("hello that is no text is no greeting", R"({"hello":1,"id":1,"reply":"ok"})", ok);
    rowOf("greeting wins over a reply", R"({"id":1,"reply":"ok","hello":"tiro","protocol":1})",
          QStringLiteral("hello 1"));
    rowOf("protocol as a whole fraction", R"({"hello":"tiro","protocol":1.0})",
          QStringLiteral("hello 1"));
    rowOf("protocol as a fraction", R"({"hello":"tiro","protocol":1.5})",
          QStringLiteral("hello 0"));
    rowOf("protocol beyond a double", R"({"hello":"tiro","protocol":1e999999})",
          QStringLiteral("hello 0"));
    rowOf("protocol beyond int", R"({"hello":"tiro","protocol":4294967297})",
          QStringLiteral("hello 0"));
    rowOf("protocol as null", R"({"hello":"tiro","protocol":null})", invalid);

    rowOf("id twice", R"({"id":1,"id":2,"reply":"r"})", invalid);
    rowOf("reply twice", R"({"id":1,"reply":"r","reply":"s"})", invalid);
    rowOf("text twice, once escaped", R"({"source":"s","text":"a","t\u0065xt":"b"})", invalid);
    rowOf("used member twice, the first not of its type", R"({"id":1,"reply":5,"reply":"r"})",
          invalid);
    rowOf("ignored member twice", R"({"x":1,"x":[2],"id":1,"reply":"ok"})", ok);
    rowOf("command twice is ignored here", R"({"source":"s","text":"t","command":1,"command":2})",
          QStringLiteral("event s: t"));
}

void TestWireFormat::decodeServerFrame()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QCOMPARE(describe(wire::decodeServerFrame(line)), expected);
}

void TestWireFormat::serverFrameFault_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("fault");

    // The offsets point at the byte a reader of the diagnostic must look at.
    const QByteArray deep = R"({"id":1,"skip":)" + QByteArray(wire::json::kMaxDepth, '[');
    auto row = [](const char* name, const QByteArray& line, const char* fault) {
        QTest::newRow(name) << line << QString::fromUtf8(fault);
    };
    row("valid frame", R"({"id":1,"reply":"ok"})", "");
    row("empty line", "", "no JSON object at byte 0");
    row("raw control character", "{\"source\":\"cdjr\",\"text\":\"a\x01\"}",
        "raw control character in a string at byte 26");
    row("invalid UTF-8", "{\"source\":\"cdjr\",\"text\":\"\xC3\xA9\xC0\x80\"}",
        "invalid UTF-8 at byte 27");
    row("invalid escape", R"({"source":"cdjr","text":"\x"})", "invalid escape at byte 25");
    row("unterminated string", R"({"id":1,"reply":"ok)", "unterminated string at byte 16");
    row("invalid value", R"({"id":tru,"reply":"ok"})", "invalid value at byte 6");
    row("invalid number", R"({"id":1.,"reply":"ok"})", "invalid number at byte 6");
    row("nested too deep", deep,
        QByteArray("nested too deep at byte ")
            .append(QByteArray::number(deep.size() - 1))
            .constData());
    row("missing comma", R"({"id":1 "reply":"ok"})", "',' or '}' is due at byte 8");
    row("wrong closer", R"({"id":1,"x":[1},"reply":"ok"})", "',' or ']' is due at byte 14");
    row("member given twice", R"({"id":1,"id":2,"reply":"r"})",
        "a member used here is given twice at byte 8");
    row("text after the object", R"({"id":1,"reply":"ok"} x)", "text after the object at byte 22");
    row("another server", R"({"hello":"http","protocol":1})",
        "greeting of another server (hello is not \"tiro\")");
    row("greeting without protocol", R"({"hello":"tiro"})", "greeting without a protocol number");
    row("reply without id", R"({"id":0,"reply":"x"})",
        "reply without a valid id (a whole number from 1 to 2^53)");
    row("reply with an id of 2^53 + 1", R"({"id":9007199254740993,"reply":"x"})",
        "reply without a valid id (a whole number from 1 to 2^53)");
    row("nothing known", R"({"status":"ok"})",
        "no frame of a known kind (no \"hello\" or \"reply\" text, nor \"source\" and \"text\")");
}

void TestWireFormat::serverFrameFault()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, fault);
    QCOMPARE(wire::serverFrameFault(line), fault);
    // The words are for the lines that the decoder refuses, and only for those.
    QCOMPARE(wire::decodeServerFrame(line).has_value(), fault.isEmpty());
}

void TestWireFormat::textsDecodeWhateverTheirForm()
{
    // Each character of a random text is written in one of the forms JSON allows for it (raw
    // UTF-8, a short escape, a \\u escape in either case, a pair as two escapes); every form must
    // decode to the same text, also in a skipped member beside it.
    QRandomGenerator random(16);
    static constexpr char kHex[] = "0123456789abcdef0123456789ABCDEF";
    const auto escape = [&random](QByteArray& out, char16_t c) {
        const int upper = random.bounded(2) * 16;
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[upper + ((c >> shift) & 0xf)];
    };
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(random, round % 100 == 0 ? 5000 : 11); // long ones too
        QByteArray json;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const bool pair =
                QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const bool escaped = random.bounded(3) == 0;
            if (pair) {
                if (escaped) {
                    escape(json, c);
                    escape(json, text[i + 1].unicode());
                } else {
                    json += text.mid(i, 2).toUtf8();
                }
                ++i;
            } else if (QChar::isSurrogate(c) || c < 0x20 || (escaped && c != u'"' && c != u'\\')) {
                escape(json, c);
            } else if (c == u'"' || c == u'\\' || (c == u'/' && escaped)) {
                json += '\\';
                json += char(c);
            } else {
                json += QString(QChar(c)).toUtf8();
            }
        }
        const QByteArray line = R"({"x":[")" + json + R"("],"source":"s","text":")" + json + "\"}";
        const std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(line);
        const auto* decoded = frame ? std::get_if<wire::Event>(&*frame) : nullptr;
        if (!decoded || decoded->text != text)
            QFAIL(qPrintable(QStringLiteral("%1 from %2")
                                 .arg(codesOf(text), QString::fromLatin1(line.toHex()))));
    }
}

void TestWireFormat::decodeCommand_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("command");

    QTest::newRow("command") << QByteArray(R"({"id":17,"command":"WS_SS_CMD dovrax NumDovras"})")
                             << qint64(17) << QStringLiteral("WS_SS_CMD dovrax NumDovras");
    QTest::newRow("members in any order")
        << QByteArray(R"({"command":"a\nb","x":[],"id":2})") << qint64(2) << QStringLiteral("a\nb");
    QTest::newRow("id 0") << QByteArray(R"({"id":0,"command":"x"})") << qint64(0) << QString();
    QTest::newRow("id of 2^53") << QByteArray(R"({"id":9007199254740992,"command":"x"})")
                                << qint64(9007199254740992) << QStringLiteral("x");
    QTest::newRow("id of 2^53 + 1")
        << QByteArray(R"({"id":9007199254740993,"command":"x"})") << qint64(0) << QString();
    QTest::newRow("id that a double rounds to a whole one")
        << QByteArray(R"({"id":2.0000000000000001,"command":"x"})") << qint64(0) << QString();
    QTest::newRow("no command") << QByteArray(R"({"id":1})") << qint64(0) << QString();
    QTest::newRow("command as number")
        << QByteArray(R"({"id":1,"command":1})") << qint64(0) << QString();
    QTest::newRow("ignored members of any size")
        << QByteArray(R"({"id":3,"n":1e999999,"deep":)" + nested(1000) + R"(,"command":"x"})")
        << qint64(3) << QStringLiteral("x");
    QTest::newRow("raw line break in the command")
        << QByteArray("{\"id\":1,\"command\":\"a\rb\"}") << qint64(0) << QString();
    QTest::newRow("id twice") << QByteArray(R"({"id":1,"command":"x","id":2})") << qint64(0)
                              << QString();
    QTest::newRow("trailing garbage")
        << QByteArray(R"({"id":1,"command":"x"},)") << qint64(0) << QString();
}

void TestWireFormat::decodeCommand()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, id);
    QFETCH(QString, command);
    const std::optional<wire::Command> decoded = wire::decodeCommand(line);
    QCOMPARE(decoded.has_value(), id != 0);
    if (decoded) {
        QCOMPARE(decoded->id, id);
        QCOMPARE(decoded->command, command);
    }
}

void TestWireFormat::lineReaderSplitsAtAnyByte()
{
    const QByteArray stream = wire::encodeHello() + "\n" + wire::encodeEvent("cdjr", "a\nb") +
                              wire::encodeReply(1, QString::fromUtf8("é"));
    const QList<QByteArray> expected{
        wire::encodeHello().chopped(1),
        QByteArray(),
        wire::encodeEvent("cdjr", "a\nb").chopped(1),
        wire::encodeReply(1, QString::fromUtf8("é")).chopped(1),
    };
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        wire::LineReader reader;
        reader.append(stream.left(cut));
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

void TestWireFormat::lineReaderLimit_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("overflowed");

    const QByteArray atLimit(wire::kMaxFrameBytes, 'x');
    const QByteArray overLimit(wire::kMaxFrameBytes + 1, 'x');
    using Bytes = QList<QByteArray>;
    QTest::newRow("line at the limit") << Bytes{atLimit + "\n"} << Bytes{atLimit} << false;
    QTest::newRow("line at the limit, line feed later")
        << Bytes{atLimit, "\nnext\n"} << Bytes{atLimit, "next"} << false;
    QTest::newRow("line over the limit") << Bytes{overLimit + "\n"} << Bytes{} << true;
    QTest::newRow("over the limit, no line feed yet") << Bytes{overLimit} << Bytes{} << true;
    QTest::newRow("over the limit in small pieces")
        << Bytes(wire::kMaxFrameBytes / 4096 + 1, QByteArray(4096, 'x')) << Bytes{} << true;
    QTest::newRow("lines before the long one still come")
        << Bytes{"a\nb\n" + overLimit, "\nc\n"} << Bytes{"a", "b"} << true;
    QTest::newRow("line at the limit, CR LF ending")
        << Bytes{atLimit + "\r\n"} << Bytes{atLimit + "\r"} << false;
    QTest::newRow("line at the limit, CR now and LF later")
        << Bytes{atLimit + "\r", "\n"} << Bytes{atLimit + "\r"} << false;
    QTest::newRow("line at the limit, two CRs") << Bytes{atLimit + "\r\r\n"} << Bytes{} << true;
    QTest::newRow("line over the limit, CR LF ending")
        << Bytes{overLimit + "\r\n"} << Bytes{} << true;
    QTest::newRow("over the limit by a byte that is no CR, no line feed yet")
        << Bytes{atLimit + "x"} << Bytes{} << true;
    QTest::newRow("over the limit by a CR and a byte, no line feed yet")
        << Bytes{atLimit + "\rx"} << Bytes{} << true;
    QTest::newRow("many short lines add up past the limit")
        << Bytes(3000, QByteArray(1000, 'y') + "\n") << Bytes(3000, QByteArray(1000, 'y')) << false;
}

void TestWireFormat::lineReaderLimit()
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

    reader.reset();
    reader.append("after reset\n");
    QCOMPARE(drain(reader), QList<QByteArray>{"after reset"});
}

QTEST_GUILESS_MAIN(TestWireFormat)
#include "test_wire_format.moc"
