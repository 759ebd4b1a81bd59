// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A load against a server across a network pays one round trip per query that waits for the
// one before it; the benchmarks add a latency to show what pipelining saves there. It can be the
// simulator's own (tiro-sim --latency MS handles each frame MS after it arrived), a relay's
// between the panel and its simulator that holds each direction half of it (a path the simulator
// knows nothing of, as a network's is), or a real path's round trip, measured.
struct Latency {
    double ms = 0;
    bool viaRelay = false;
    // A real path to a simulator the benchmark did not start: the latency is its round trip.
    bool acrossNetwork = false;

    bool isZero() const { return ms <= 0; }
    // The simulator's arguments for it; none at zero, so that a loopback run is today's.
    QStringList simArguments() const
    {
        if (isZero() || viaRelay || acrossNetwork)
            return {};
        return {QStringLiteral("--latency"), QString::number(ms, 'g', 6)};
    }
    std::chrono::microseconds relayDelayEachWay() const
    {
        return std::chrono::microseconds(viaRelay ? qRound64(ms * 500) : 0);
    }
    // One query after another: each one's round trip, the latency at least, before the next.
    // Timing it would take minutes for the large loads, and tells nothing more than this product:
    // the blocking client's own cost per query on loopback is some tens of microseconds.
    double sequentialFloorMs(qint64 queries) const { return double(queries) * ms; }
    QString text() const { return QString::number(ms, 'g', 6); }
    const char* path() const
    {
        return acrossNetwork ? "network" : viaRelay ? "relay" : "simulator";
    }
};

// "2", "0.5": milliseconds from 0 to a minute; no value for anything else.
inline std::optional<Latency> parseLatency(const QString& text, bool viaRelay)
{
    bool ok = false;
    const double ms = text.trimmed().toDouble(&ok);
    if (!ok || !(ms >= 0) || ms > 60000)
        return std::nullopt;
    return Latency{ms, viaRelay, false};
}
