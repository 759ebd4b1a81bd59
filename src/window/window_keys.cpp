// SPDX-License-Identifier: MIT
#include "window_keys.h"

#include "window_controls.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

#include <array>
#include <utility>

namespace {

// The jukebox has no pause: the play-or-pause key plays, as the Play button does.
std::array<std::pair<Qt::Key, QPushButton*>, 8> mediaKeys(const PanelControls& controls)
{
    return {{{Qt::Key_MediaPlay, controls.btn_Playlist[2]},
             {Qt::Key_MediaTogglePlayPause, controls.btn_Playlist[2]},
             {Qt::Key_MediaStop, controls.btn_Playlist[1]},
             {Qt::Key_MediaNext, controls.btn_Playlist[3]},
             {Qt::Key_MediaPrevious, controls.btn_Playlist[0]},
             {Qt::Key_VolumeMute, controls.btnVol[2]},
             {Qt::Key_VolumeUp, controls.btnVol[0]},
             {Qt::Key_VolumeDown, controls.btnVol[1]}}};
}

} // namespace

void bindWindowKeys(QWidget& window, const PanelControls& controls)
{
    for (const auto& [key, button] : mediaKeys(controls)) {
        auto* shortcut = new QShortcut(QKeySequence(key), &window);
        // Through the button, so that whatever follows its clicks sees the key too.
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
    auto& filter = *controls.txtPlaylistFilter;
    auto& tabs = *controls.SSTab1;
    auto* find = new QShortcut(QKeySequence::Find, &window);
    QObject::connect(find, &QShortcut::activated, &filter, [&filter, &tabs] {
        tabs.setCurrentWidget(filter.parentWidget()); // its page
        filter.setFocus(Qt::ShortcutFocusReason);
        filter.selectAll();
    });
}
