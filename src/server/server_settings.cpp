// SPDX-License-Identifier: MIT
#include "server_settings.h"

#include "found_server.h"
#include "key_id.h"
#include "message_text.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

namespace server_settings {

Checked<QString> checkHost(const QString& text)
{
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("the host must not be empty")};
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return {std::nullopt,
                    QStringLiteral("the host must not contain blanks or control characters")};
    }
    if (text.startsWith(u'[') || text.endsWith(u']')) {
        const QString inner = text.mid(1, text.size() - 2);
        const QHostAddress address(inner);
        if (!text.startsWith(u'[') || !text.endsWith(u']') ||
            address.protocol() != QAbstractSocket::IPv6Protocol) {
            return {std::nullopt,
                    QStringLiteral("a host in brackets must be an IPv6 address, as in [::1]")};
        }
        return {inner, {}};
    }
    return {text, {}};
}

Checked<quint16> checkPort(const QString& text)
{
    const QString problem = QStringLiteral("the port must be a whole number from 1 to 65535");
    const std::optional<int> number = message_text::plainNumber(text, 5);
    if (!number || *number < 1 || *number > 65535)
        return {std::nullopt, problem};
    return {static_cast<quint16>(*number), {}};
}

Checked<QUrl> checkCoverPage(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {std::nullopt, QStringLiteral("the cover page must be an http or https address")};
    return {url, {}};
}

Checked<QString> checkServerId(const QString& text)
{
    if (!dns_sd::isValidServerId(text))
        return {std::nullopt, QStringLiteral("a server id is 1 to 64 letters, digits, '-', '.' "
                                             "or '_'")};
    return {text, {}};
}

Checked<bool> checkIdSource(const QString& text)
{
    if (text == QLatin1String(kIdFromKey))
        return {true, {}};
    return {std::nullopt, QStringLiteral("the only source of an id that can be named is \"key\"")};
}

Checked<QString> checkKeyId(const QString& text)
{
    if (!key_id::isKeyId(text))
        return {std::nullopt, QStringLiteral("an id that a key proves is four groups of seven "
                                             "letters A-Z and digits 2-7, joined by '-', as "
                                             "tiro-sim --tls prints it")};
    return {text, {}};
}

QString portText(quint16 port)
{
    return QString::number(port);
}

namespace {

void writeAddressAndId(QSettings& settings, const ServerConfig& config)
{
    // An IPv6 address goes back in brackets, the form a user would write.
    const bool ipv6 = QHostAddress(config.host).protocol() == QAbstractSocket::IPv6Protocol;
    settings.setValue(QLatin1String(kHostKey), ipv6 ? u'[' + config.host + u']' : config.host);
    settings.setValue(QLatin1String(kPortKey), portText(config.port));
    if (config.serverId.isEmpty())
        settings.remove(QLatin1String(kIdKey));
    else
        settings.setValue(QLatin1String(kIdKey), config.serverId);
    if (config.serverId.isEmpty() || !config.idIsKey)
        settings.remove(QLatin1String(kIdSourceKey));
    else
        settings.setValue(QLatin1String(kIdSourceKey), QLatin1String(kIdFromKey));
}

} // namespace

bool saveServer(const QString& path, const ServerConfig& config)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    writeAddressAndId(settings, config);
    settings.setValue(QLatin1String(kCoverPageKey), config.coverPage.toString());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool saveServerId(const QString& path, const ServerConfig& config)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    writeAddressAndId(settings, config);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool keepsAnotherServer(const QString& path, const ServerConfig& config)
{
    QSettings settings(path, QSettings::IniFormat);
    if (!settings.contains(QLatin1String(kHostKey)) && !settings.contains(QLatin1String(kPortKey)))
        return false;
    const ServerConfig defaults;
    const auto host =
        checkHost(settings.value(QLatin1String(kHostKey), defaults.host).toString()).value;
    const auto port =
        checkPort(settings.value(QLatin1String(kPortKey), portText(defaults.port)).toString())
            .value;
    return !host || host->compare(config.host, Qt::CaseInsensitive) != 0 || port != config.port;
}

} // namespace server_settings
