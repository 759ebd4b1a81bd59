// SPDX-License-Identifier: MIT
#include "wire_format.h"

#include <QJsonArray>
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
    // first. The command is escaped by the JSON writer as the only element of an array.
    const QByteArray array = QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact);
    QByteArray bytes = "{\"id\":" + QByteArray::number(id) + ",\"command\":";
    bytes.append(array.constData() + 1, array.size() - 2);
    bytes.append("}\n");
    return bytes;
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
