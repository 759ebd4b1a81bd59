// SPDX-License-Identifier: MIT
#include "wire_format.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace wire {
namespace {

QByteArray line(const QJsonObject& object)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return bytes;
}

std::optional<QJsonObject> object(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Ids are positive integers; JSON numbers are doubles, so only whole ones up to 2^53 are exact.
std::optional<qint64> id(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < 1 || number > 9007199254740992.0 || number != static_cast<double>(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

} // namespace

QByteArray encodeHello()
{
    return line({{QStringLiteral("hello"), QStringLiteral("tiro")},
                 {QStringLiteral("protocol"), kProtocol}});
}

QByteArray encodeCommand(qint64 id, const QString& command)
{
    // Written by hand because QJsonObject sorts its keys, and the documented frame puts the id
    // first; and because the panel sends one of these per playlist item.
    QByteArray bytes;
    bytes.reserve(command.size() + 40);
    bytes.append("{\"id\":").append(QByteArray::number(id)).append(",\"command\":");
    appendJsonString(bytes, command);
    bytes.append("}\n");
    return bytes;
}

void appendJsonString(QByteArray& out, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escapeAsUnicode = [&out](char16_t c) {
        const char digits[] = {'\\',
                               'u',
                               kHex[c >> 12],
                               kHex[(c >> 8) & 0xf],
                               kHex[(c >> 4) & 0xf],
                               kHex[c & 0xf]};
        out.append(digits, sizeof digits);
    };
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            out.append(char(c));
        } else if (c < 0x80) {
            static constexpr char kShort[] = "btn\0fr"; // \b \t \n, no \v, \f \r
            if (c == u'"' || c == u'\\')
                out.append('\\').append(char(c));
            else if (c >= 0x08 && c <= 0x0d && c != 0x0b)
                out.append('\\').append(kShort[c - 0x08]);
            else
                escapeAsUnicode(c);
        } else if (c < 0x800) {
            out.append(char(0xc0 | (c >> 6))).append(char(0x80 | (c & 0x3f)));
        } else if (!QChar::isSurrogate(c)) {
            out.append(char(0xe0 | (c >> 12)))
                .append(char(0x80 | ((c >> 6) & 0x3f)))
                .append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[++i].unicode());
            out.append(char(0xf0 | (code >> 18)))
                .append(char(0x80 | ((code >> 12) & 0x3f)))
                .append(char(0x80 | ((code >> 6) & 0x3f)))
                .append(char(0x80 | (code & 0x3f)));
        } else {
            // A surrogate without its partner has no UTF-8 form; the escape keeps it intact.
            escapeAsUnicode(c);
        }
    }
    out.append('"');
}

QByteArray encodeReply(qint64 id, const QString& reply)
{
    return line({{QStringLiteral("id"), id}, {QStringLiteral("reply"), reply}});
}

QByteArray encodeEvent(const QString& source, const QString& text)
{
    return line({{QStringLiteral("source"), source}, {QStringLiteral("text"), text}});
}

std::optional<ServerFrame> decodeServerFrame(const QByteArray& bytes)
{
    const auto frame = object(bytes);
    if (!frame)
        return std::nullopt;
    const QJsonValue hello = frame->value(QLatin1String("hello"));
    if (hello.isString()) {
        const QJsonValue protocol = frame->value(QLatin1String("protocol"));
        if (hello.toString() != QLatin1String("tiro") || !protocol.isDouble())
            return std::nullopt;
        return Hello{protocol.toInt()};
    }
    const QJsonValue reply = frame->value(QLatin1String("reply"));
    if (reply.isString()) {
        const auto replyId = id(frame->value(QLatin1String("id")));
        if (!replyId)
            return std::nullopt;
        return Reply{*replyId, reply.toString()};
    }
    const QJsonValue source = frame->value(QLatin1String("source"));
    const QJsonValue text = frame->value(QLatin1String("text"));
    if (source.isString() && text.isString())
        return Event{source.toString(), text.toString()};
    return std::nullopt;
}

std::optional<Command> decodeCommand(const QByteArray& bytes)
{
    const auto frame = object(bytes);
    if (!frame)
        return std::nullopt;
    const auto commandId = id(frame->value(QLatin1String("id")));
    const QJsonValue command = frame->value(QLatin1String("command"));
    if (!commandId || !command.isString())
        return std::nullopt;
    return Command{*commandId, command.toString()};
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
        if (m_scanned > kMaxFrameBytes) {
            m_overflowed = true;
            m_buffer.clear();
        } else if (m_start > 0 && m_start >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_start);
            m_start = 0;
        }
        return std::nullopt;
    }
    if (end - m_start > kMaxFrameBytes) {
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
