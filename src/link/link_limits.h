// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// The TCP link's timeouts and bounds, on their own so that both of its threads' sides read them
// without either including the other's header.
struct LinkTimeouts {
    // How long the oldest unanswered request waits for any reply before it fails alone.
    std::chrono::milliseconds reply{5000};
    std::chrono::milliseconds connect{3000}; // the connection and its greeting
    std::chrono::milliseconds reconnectFirst{500};
    std::chrono::milliseconds reconnectMax{10000};
};

struct LinkLimits {
    // Events and replies received and not yet delivered, in the memory their texts hold.
    // Past it the link stops reading, and TCP holds the server back.
    qsizetype undeliveredBytes = 64 * 1024 * 1024;

    // What one read of the socket takes.
    static constexpr qsizetype kReadChunkBytes = 64 * 1024;
    // One read can complete frames of at most this many bytes, and their texts take twice that
    // as QString: the bound is kept by not reading with less room than this left.
    static constexpr qsizetype kReadRoom = 3 * (wire::kMaxFrameBytes + kReadChunkBytes);

    // Reading stops while the backlog is over this. A bound smaller than one read's room stops
    // it whenever anything waits, and then holds up to one read's room.
    qsizetype pauseAbove() const { return std::max<qsizetype>(0, undeliveredBytes - kReadRoom); }
    // And reads on once the backlog is down to this, below where it stopped, so that each
    // resume finds room for more than one read.
    qsizetype resumeAt() const { return pauseAbove() / 2; }
};
