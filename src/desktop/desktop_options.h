// SPDX-License-Identifier: MIT
#pragma once

// What the start-up configuration decides for the desktop's side of the panel.
struct DesktopOptions {
    // A desktop notification for each new item; off unless asked for.
    bool notifyItems = false;
    // Start beside a running panel instead of raising it.
    bool newInstance = false;
};
