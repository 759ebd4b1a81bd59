// SPDX-License-Identifier: MIT
#pragma once

#include "fault_plan.h"
#include "house.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

struct SimOptions {
    quint16 port = 12112;
    std::optional<quint16> httpPort = 80; // no value: no cover page
    bool quiet = false;
    bool notify = false;
    bool speak = false;
    int bigPlaylist = 0;            // items of the generated playlist "big"; 0 for none
    std::optional<HouseSize> house; // no value: the built-in house
    FaultPlan faults;
    std::chrono::nanoseconds latency{0}; // before each frame received is handled
    std::chrono::nanoseconds service{0}; // each command's handling, one after another; 0: at once
    QList<QHostAddress> listen;          // empty: loopback only
    std::optional<QString> announce;     // a DNS-SD name to announce under; no value: none
    std::optional<QString> serverId;     // the announced id, in place of the one kept
    bool tls = false;                    // protocol 1 inside TLS 1.3; the id is the key's
    bool requirePairing = false;         // with tls: only panels paired by their keys
    QStringList warnings;                // for the user, about options that are valid but risky
};

// Declares every option, with its help text, on the parser.
void describeOptions(QCommandLineParser& parser);

// The options of a parser that has parsed the arguments, or a message naming the bad value.
std::variant<SimOptions, QString> readOptions(const QCommandLineParser& parser);
