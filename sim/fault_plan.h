// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

// Ways to misbehave on purpose, so that the panel's handling of a broken server can be tested.
// Counts are per connection, so a client that reconnects meets the same fault again.
struct FaultPlan {
    std::optional<int> stallAfter;   // silent after N commands; the connection stays open
    std::optional<int> dropAfter;    // closes inside reply N+1
    std::optional<int> garbageAfter; // in place of reply N+1: a non-JSON line, an oversized frame
    bool trickle = false;            // every frame a byte at a time
    int flood = 0;                   // pushes after the greeting, as fast as the socket takes them
};
