// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"

#include <QList>
#include <QString>

#include <chrono>
#include <variant>

// Browses for `duration` on the calling thread's event loop and gives the servers still there
// at its end, sorted by name and address, or the line that says why DNS-SD cannot be used.
std::variant<QList<FoundServer>, QString> browseServers(std::chrono::milliseconds duration);

// One line for a found server: "NAME<TAB>HOST:PORT". Control characters of the name, which
// could break the line or drive a terminal, are written as escapes (\x0a).
QString serverLine(const FoundServer& server);
