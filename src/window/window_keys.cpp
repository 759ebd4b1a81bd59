// SPDX-License-Identifier: MIT
#include "window_keys.h"

#include "window_controls.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

namespace {

struct MediaKey {
    Qt::Key key;
    const char* button;
};

// The jukebox has no pause: the play-or-pause key plays, as the Play button does.
constexpr MediaKey kMediaKeys[] = {
    {Qt::Key_MediaPlay, "btn_Playlist_2"},
    {Qt::Key_MediaTogglePlayPause, "btn_Playlist_2"},
    {Qt::Key_MediaStop, "btn_Playlist_1"},
    {Qt::Key_MediaNext, "btn_Playlist_3"},
    {Qt::Key_MediaPrevious, "btn_Playlist_0"},
    {Qt::Key_VolumeMute, "btnVol_2"},
    {Qt::Key_VolumeUp, "btnVol_0"},
    {Qt::Key_VolumeDown, "btnVol_1"},
};

} // namespace

void bindWindowKeys(QWidget& window, const WindowControls& controls)
{
    for (const MediaKey& media : kMediaKeys) {
        auto& button = controls.get<QPushButton>(QString::fromLatin1(media.button));
        auto* shortcut = new QShortcut(QKeySequence(media.key), &window);
        // Through the button, so that whatever follows its clicks sees the key too.
        QObject::connect(shortcut, &QShortcut::activated, &button, &QPushButton::click);
    }
    auto& filter = controls.get<QLineEdit>(QStringLiteral("txtPlaylistFilter"));
    auto& tabs = controls.get<QTabWidget>(QStringLiteral("SSTab1"));
    auto* find = new QShortcut(QKeySequence::Find, &window);
    QObject::connect(find, &QShortcut::activated, &filter, [&filter, &tabs] {
        tabs.setCurrentWidget(filter.parentWidget()); // its page
        filter.setFocus(Qt::ShortcutFocusReason);
        filter.selectAll();
    });
}
