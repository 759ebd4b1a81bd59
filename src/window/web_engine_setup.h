// SPDX-License-Identifier: MIT
#pragma once

// Call before the QApplication is made. The web view's sandbox stays on, except where Chromium
// cannot run with it at all: as root.
void prepareWebEngine();
