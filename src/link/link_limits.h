// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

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
};
