// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdio>
#include <variant>

// Browses for `duration` on the calling thread's event loop and gives the servers still there
// at its end, sorted by name and address, or the line that says why DNS-SD cannot be used.
std::variant<QList<FoundServer>, QString> browseServers(std::chrono::milliseconds duration);

// One line for a found server: "NAME<TAB>HOST:PORT". Control characters of the name, which
// could break the line or drive a terminal, are written as escapes (\x0a).
QString serverLine(const FoundServer& server);

// The command line's search: browses for about two seconds and prints each server found, one
// line each, to `out`. Gives the exit status: 0 when the search could be made, found or not (a
// line on `err` when nothing was found), 1 when DNS-SD cannot be used (a line on `err`).
int printFoundServers(FILE* out, FILE* err);
