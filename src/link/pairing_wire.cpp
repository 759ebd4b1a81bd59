// SPDX-License-Identifier: MIT
#include "pairing_wire.h"

#include "json_scan.h"
#include "wire_format.h"

namespace wire {
namespace {

constexpr const char* kAnswers[] = {"required", "done", "refused"};

// The one member `name` of the object on `line`, when it is a text.
std::optional<QString> textMember(const QByteArray& line, QLatin1StringView name)
{
    const QLatin1StringView names[] = {name};
    json::Value values[1];
    if (!json::readObject(line, names, values) || values[0].kind != json::Kind::String)
        return std::nullopt;
    return std::move(values[0].string);
}

} // namespace

QByteArray encodePairing(PairingAnswer answer)
{
    return QByteArray("{\"pairing\":\"") + kAnswers[int(answer)] + "\"}\n";
}

QByteArray encodeNotPaired(qint64 id)
{
    return "{\"id\":" + QByteArray::number(id) + ",\"pairing\":\"required\"}\n";
}

QByteArray encodePairRequest(const QString& code)
{
    QByteArray bytes("{\"pair\":");
    appendJsonString(bytes, code);
    bytes.append("}\n");
    return bytes;
}

std::optional<PairingAnswer> decodePairing(const QByteArray& line)
{
    const std::optional<QString> text = textMember(line, QLatin1StringView("pairing"));
    if (!text)
        return std::nullopt;
    for (int answer = 0; answer < int(std::size(kAnswers)); ++answer) {
        if (*text == QLatin1StringView(kAnswers[answer]))
            return PairingAnswer(answer);
    }
    return std::nullopt;
}

std::optional<QString> decodePairRequest(const QByteArray& line)
{
    return textMember(line, QLatin1StringView("pair"));
}

} // namespace wire
