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

std::array<std::pair<Qt::Key, QPushButton*>, 6> buttonKeys(const PanelControls& controls)
{
    return {{{Qt::Key_MediaStop, controls.btn_Playlist[1]},
             {Qt::Key_MediaNext, controls.btn_Playlist[3]},
             {Qt::Key_MediaPrevious, controls.btn_Playlist[0]},
             {Qt::Key_VolumeMute, controls.btnVol[2]},
             {Qt::Key_VolumeUp, controls.btnVol[0]},
             {Qt::Key_VolumeDown, controls.btnVol[1]}}};
}

void onKey(QWidget& window, Qt::Key key, std::function<void()> pressed)
{
    auto* shortcut = new QShortcut(QKeySequence(key), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(pressed));
}

} // namespace

void bindWindowKeys(QWidget& window, const PanelControls& controls, PlayingQuery playing)
{
    // Through the buttons, so that whatever follows their clicks sees the keys too.
    for (const auto& [key, button] : buttonKeys(controls))
        onKey(window, key, [button = button] { button->click(); });
    QPushButton& stop = *controls.btn_Playlist[1];
    QPushButton& play = *controls.btn_Playlist[2];
    const auto plays = [playing] { return playing && playing(); };
    // The jukebox has no pause: pausing is stopping.
    const auto toggle = [plays, &stop, &play] { (plays() ? stop : play).click(); };
    onKey(window, Qt::Key_MediaPlay, toggle);
    onKey(window, Qt::Key_MediaTogglePlayPause, toggle);
    onKey(window, Qt::Key_MediaPause, [plays, &stop] {
        if (plays())
            stop.click();
    });
    auto& filter = *controls.txtPlaylistFilter;
    auto& tabs = *controls.SSTab1;
    auto* find = new QShortcut(QKeySequence::Find, &window);
    QObject::connect(find, &QShortcut::activated, &filter, [&filter, &tabs] {
        tabs.setCurrentWidget(filter.parentWidget()); // its page
        filter.setFocus(Qt::ShortcutFocusReason);
        filter.selectAll();
    });
}
