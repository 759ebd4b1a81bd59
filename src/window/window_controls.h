// SPDX-License-Identifier: MIT
#pragma once

#include "panel_controls.h"
#include "window_layout.h"

class QWidget;

// Builds every control of the layout table on `window`, with its kind, place, size, tab order,
// initial text, font and the name a screen reader says for it, and gives each to its member.
PanelControls buildControls(QWidget& window, double dpi);
