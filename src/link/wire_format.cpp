// SPDX-License-Identifier: MIT
#include "wire_format.h"

#include "json_scan.h"

#include <cmath>
#include <limits>

namespace wire {
namespace {

using json::Kind;

// Ids are whole numbers from 1 to 2^53, the range in which a peer that reads JSON numbers as
// doubles still tells every id from the next. Read from the digits: 2^53 + 1 is no 2^53.
std::optional<qint64> id(const json::Value& value)
{
    constexpr qint64 kLargestId = qint64(1) << 53;
    if (value.kind != Kind::Number || !value.whole || *value.whole < 1 || *value.whole > kLargestId)
        return std::nullopt;
    return value.whole;
}

// A protocol number that is not a whole number within int gives 0, a protocol nobody speaks.
int protocolNumber(double number)
{
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
        number != std::floor(number))
        return 0;
    return int(number);
}

void appendInteger(QByteArray& out, qint64 id)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    quint64 magnitude = id < 0 ? 0 - quint64(id) : quint64(id);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (id < 0)
        *--p = '-';
    out.append(p, end - p);
}

} // namespace

// The frames below are written by hand, without a JSON document per frame, because the simulator
// writes one per request. Each is byte for byte what Qt's JSON writer gives for the same object:
// its members in the order of their names, no white space.

QByteArray encodeHello()
{
    QByteArray bytes("{\"hello\":\"tiro\",\"protocol\":");
    appendInteger(bytes, kProtocol);
    bytes.append("}\n");
    return bytes;
}

QByteArray encodeTlsInvitation()
{
    QByteArray bytes("{\"hello\":\"tiro\",\"protocol\":");
    appendInteger(bytes, kTlsProtocol);
    bytes.append(",\"tls\":\"1.3\"}\n");
    return bytes;
}

QByteArray encodeCommand(qint64 id, const QString& command)
{
    // Unlike the others, Qt's writer would put this frame's members in another order: the
    // documented frame has the id first.
    QByteArray bytes;
    bytes.reserve(command.size() + 40);
    bytes.append("{\"id\":");
    appendInteger(bytes, id);
    bytes.append(",\"command\":");
    appendJsonString(bytes, command);
    bytes.append("}\n");
    return bytes;
}

void appendJsonString(QByteArray& out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // Written through a pointer into room made ahead, not a byte at a time through append(): the
    // room starts at one byte per character (most texts are ASCII) and grows when a character
    // may not fit, so a long text never takes six times its size.
    constexpr qsizetype kLongestForm = 6; // \uXXXX, also more than a pair's four bytes
    qsizetype at = out.size();
    out.resize(at + text.size() + 2);
    char* p = out.data() + at;
    char* limit = out.data() + out.size();
    const auto makeRoom = [&](qsizetype unitsLeft) {
        at = p - out.data();
        out.resize(out.size() + qMax(unitsLeft + kLongestForm, out.size() / 2));
        p = out.data() + at;
        limit = out.data() + out.size();
    };
    const auto escapeAsUnicode = [&p](char16_t c) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = kHex[c >> 12];
        *p++ = kHex[(c >> 8) & 0xf];
        *p++ = kHex[(c >> 4) & 0xf];
        *p++ = kHex[c & 0xf];
    };
    *p++ = '"';
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            if (p == limit)
                makeRoom(size - i);
            *p++ = char(c);
            continue;
        }
        if (limit - p < kLongestForm + 1) // and the closing quote
            makeRoom(size - i);
        if (c < 0x80) {
            static constexpr char kShort[] = "btn\0fr"; // \b \t \n, no \v, \f \r
            if (c == u'"' || c == u'\\') {
                *p++ = '\\';
                *p++ = char(c);
            } else if (c >= 0x08 && c <= 0x0d && c != 0x0b) {
                *p++ = '\\';
                *p++ = kShort[c - 0x08];
            } else {
                escapeAsUnicode(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xc0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3f));
        } else if (!QChar::isSurrogate(c)) {
            *p++ = char(0xe0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3f));
            *p++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size &&
                   QChar::isLowSurrogate(units[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(c, units[++i]);
            *p++ = char(0xf0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3f));
            *p++ = char(0x80 | ((code >> 6) & 0x3f));
            *p++ = char(0x80 | (code & 0x3f));
        } else {
            // A surrogate without its partner has no UTF-8 form; the escape keeps it intact.
            escapeAsUnicode(c);
        }
    }
    if (p == limit)
        makeRoom(1);
    *p++ = '"';
    out.truncate(p - out.data());
}

QByteArray encodeReply(qint64 id, const QString& reply)
{
    QByteArray bytes;
    bytes.reserve(reply.size() + 40);
    bytes.append("{\"id\":");
    appendInteger(bytes, id);
    bytes.append(",\"reply\":");
    appendJsonString(bytes, reply);
    bytes.append("}\n");
    return bytes;
}

QByteArray encodeEvent(const QString& source, const QString& text)
{
    QByteArray bytes;
    bytes.reserve(source.size() + text.size() + 32);
    bytes.append("{\"source\":");
    appendJsonString(bytes, source);
    bytes.append(",\"text\":");
    appendJsonString(bytes, text);
    bytes.append("}\n");
    return bytes;
}

namespace {

// The server frame's decoding, which says why a line is no frame when `fault` is given.
std::optional<ServerFrame> serverFrame(const QByteArray& bytes, QString* fault,
                                       qsizetype* faultOffset = nullptr)
{
    enum { kHello, kProtocolMember, kId, kReply, kSource, kText, kMembers };
    static constexpr QLatin1StringView kNames[kMembers] = {
        QLatin1StringView("hello"), QLatin1StringView("protocol"), QLatin1StringView("id"),
        QLatin1StringView("reply"), QLatin1StringView("source"),   QLatin1StringView("text")};
    const auto faultOf = [fault](const QString& reason) -> std::optional<ServerFrame> {
        if (fault)
            *fault = reason;
        return std::nullopt;
    };
    json::Value members[kMembers];
    json::Fault jsonFault;
    if (!json::readObject(bytes, kNames, members, fault ? &jsonFault : nullptr)) {
        if (!fault)
            return std::nullopt;
        if (faultOffset)
            *faultOffset = jsonFault.offset;
        return faultOf(QStringLiteral("%1 at byte %2")
                           .arg(QLatin1StringView(jsonFault.reason))
                           .arg(jsonFault.offset));
    }
    const json::Value& hello = members[kHello];
    if (hello.kind == Kind::String) {
        const json::Value& protocol = members[kProtocolMember];
        if (hello.string != QLatin1StringView("tiro"))
            return faultOf(QStringLiteral("greeting of another server (hello is not \"tiro\")"));
        if (protocol.kind != Kind::Number)
            return faultOf(QStringLiteral("greeting without a protocol number"));
        return Hello{protocolNumber(protocol.number)};
    }
    json::Value& reply = members[kReply];
    if (reply.kind == Kind::String) {
        const auto replyId = id(members[kId]);
        if (!replyId)
            return faultOf(
                QStringLiteral("reply without a valid id (a whole number from 1 to 2^53)"));
        return Reply{*replyId, std::move(reply.string)};
    }
    json::Value& source = members[kSource];
    json::Value& text = members[kText];
    if (source.kind == Kind::String && text.kind == Kind::String)
        return Event{std::move(source.string), std::move(text.string)};
    return faultOf(QStringLiteral(
        "no frame of a known kind (no \"hello\" or \"reply\" text, nor \"source\" and \"text\")"));
}

} // namespace

std::optional<ServerFrame> decodeServerFrame(const QByteArray& bytes)
{
    return serverFrame(bytes, nullptr);
}

QString serverFrameFault(const QByteArray& line, qsizetype* offset)
{
    QString fault;
    if (offset)
        *offset = -1;
    serverFrame(line, &fault, offset);
    return fault;
}

std::optional<Command> decodeCommand(const QByteArray& bytes)
{
    enum { kId, kCommand, kMembers };
    static constexpr QLatin1StringView kNames[kMembers] = {QLatin1StringView("id"),
                                                           QLatin1StringView("command")};
    json::Value members[kMembers];
    if (!json::readObject(bytes, kNames, members))
        return std::nullopt;
    const auto commandId = id(members[kId]);
    if (!commandId || members[kCommand].kind != Kind::String)
        return std::nullopt;
    return Command{*commandId, std::move(members[kCommand].string)};
}

void LineReader::append(const QByteArray& bytes)
{
    if (!m_overflowed)
        m_buffer.append(bytes);
}

std::optional<QByteArray> LineReader::next()
{
    if (m_overflowed)
        return std::nullopt;
    const qsizetype end = m_buffer.indexOf('\n', m_start + m_scanned);
    if (end < 0) {
        m_scanned = m_buffer.size() - m_start;
        // One byte past the limit may still be the carriage return of a CR LF ending.
        const bool tooLong = m_scanned > kMaxFrameBytes + 1 ||
                             (m_scanned == kMaxFrameBytes + 1 && m_buffer.back() != '\r');
        if (tooLong) {
            m_overflowed = true;
            m_buffer.clear();
        } else if (m_start > 0 && m_start >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_start);
            m_start = 0;
        }
        return std::nullopt;
    }
    qsizetype counted = end - m_start;
    if (counted > 0 && m_buffer.at(end - 1) == '\r')
        --counted;
    if (counted > kMaxFrameBytes) {
        m_overflowed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    QByteArray result = m_buffer.mid(m_start, end - m_start);
    m_start = end + 1;
    m_scanned = 0;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return result;
}

void LineReader::reset()
{
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_overflowed = false;
}

} // namespace wire
