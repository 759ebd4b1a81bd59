// SPDX-License-Identifier: MIT
#pragma once

#include "tcp_link.h"

// What tests and benchmarks read of a TcpLink's insides, beside its interface.
struct TcpLinkProbe {
    // The memory held by events and replies not yet delivered, now and at most so far.
    static qsizetype undeliveredBytes(const TcpLink& link);
    static qsizetype peakUndeliveredBytes(const TcpLink& link);
    // The window of requests in flight that the link was told last.
    static qsizetype pace(const TcpLink& link);
};
