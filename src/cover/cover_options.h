// SPDX-License-Identifier: MIT
#pragma once

// How far the cover page's web view lets its page go; the [cover] group of the settings file.
struct CoverOptions {
    // A cover page may need script to show its picture; a user who knows theirs does not can
    // turn it off.
    bool javascript = true;
    // Above this much resident memory of its own, the page's renderer is ended. A cover page at
    // rest takes a few tens of MiB; the bound leaves room for large pictures and still stops a
    // page that grows without end long before a home PC runs short.
    int maxMemoryMiB = 512;
};
