// SPDX-License-Identifier: MIT
#pragma once

// Call before the QApplication is made. The web view's sandbox stays on, except where Chromium
// cannot run with it at all: as root, where this says so on standard error.
void prepareWebEngine();

inline constexpr const char* kNoSandboxText =
    "disc_panel: running as root, so the cover page runs without Chromium's sandbox; run the "
    "panel as an ordinary user\n";
