// SPDX-License-Identifier: MIT
#pragma once

class QWidget;
struct PanelControls;

// The window's keys: the keyboard's media keys click the button that does the same (Play,
// Stop, Next, Previous, Mute, Volume up and down), and Ctrl+F (the platform's Find) goes to the
// playlist's filter. Each is a shortcut of the whole window, but none is a plain letter or
// blank, so whatever is typed into a text box stays text.
void bindWindowKeys(QWidget& window, const PanelControls& controls);
