// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QWidget;
struct PanelControls;

// Whether the jukebox plays, as the media control publishes it; empty where nothing tells.
using PlayingQuery = std::function<bool()>;

// The window's keys: the keyboard's media keys click the button that does the same (Stop, Next,
// Previous, Mute, Volume up and down), and Ctrl+F (the platform's Find) goes to the playlist's
// filter. Play and Play/Pause (X's XF86AudioPlay is both) toggle as in every player: Stop while
// `playing` says the jukebox plays, Play when not; Pause stops it while it plays and does
// nothing otherwise. `playing` is asked at each press. Each key is a shortcut of the whole
// window, but none is a plain letter or blank, so whatever is typed into a text box stays text.
void bindWindowKeys(QWidget& window, const PanelControls& controls, PlayingQuery playing);
