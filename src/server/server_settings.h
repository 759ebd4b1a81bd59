// SPDX-License-Identifier: MIT
#pragma once

#include "server_config.h"

#include <QString>
#include <QUrl>

#include <optional>

// The checks that every source of the server's address passes through (command line,
// environment, settings file, the window's fields), and the settings file's [server] group.
namespace server_settings {

// A value that passed its check, or the reason it did not, in plain words without a capital or
// a full stop, so that it reads inside a longer message.
template <typename T> struct Checked {
    std::optional<T> value;
    QString problem;
};

// A name, an IPv4 address or an IPv6 address; an IPv6 address may come in brackets, as in URLs
// ("[::1]"), and is then used without them.
Checked<QString> checkHost(const QString& text);
// A whole number from 1 to 65535 in decimal digits.
Checked<quint16> checkPort(const QString& text);
// An http or https address with a host.
Checked<QUrl> checkCoverPage(const QString& text);

// A server's DNS-SD id, as its announcement carries it.
Checked<QString> checkServerId(const QString& text);
// Where the id came from: "key" for an id that the server's key must prove; the key's absence
// means a plain DNS-SD id. True for "key".
Checked<bool> checkIdSource(const QString& text);
// An id that a key must prove has the form of one (key_id.h), its checks included.
Checked<QString> checkKeyId(const QString& text);

// The port as users write it: ports above 32767 are shown as the number they are.
QString portText(quint16 port);

// The group and keys of the settings file.
inline constexpr const char* kHostKey = "server/host";
inline constexpr const char* kPortKey = "server/port";
inline constexpr const char* kCoverPageKey = "server/cover_url";
inline constexpr const char* kIdKey = "server/id";
inline constexpr const char* kIdSourceKey = "server/id_from";
inline constexpr const char* kIdFromKey = "key";

// Writes host, port, cover page and id (removed when empty) to the [server] group of the INI file
// at `path`, keeping every other group and key; false when the file cannot be written.
bool saveServer(const QString& path, const ServerConfig& config);
// Writes the id and where it came from, with the address it belongs to (host and port), and
// nothing else: an id saved without its address could be asked of another server.
bool saveServerId(const QString& path, const ServerConfig& config);

// Whether the INI file at `path` keeps the address of another server than `config`'s; false
// when it keeps none.
bool keepsAnotherServer(const QString& path, const ServerConfig& config);

} // namespace server_settings
