// SPDX-License-Identifier: MIT
#pragma once

#include "playing_info.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

struct ItemNotification {
    QString summary;
    QString body;
};

// The bubble for a new item: the track, then "artist — album". The texts are the server's; a
// notification server that reads the body as markup gets it escaped, so that a "<" in a name
// shows as itself and cannot change what the bubble shows or links to. The summary is plain text
// on every server.
ItemNotification itemNotification(const PlayingInfo& info, bool bodyIsMarkup);

// Shows a desktop notification, through org.freedesktop.Notifications, whenever the jukebox
// starts another item; each replaces the one before, so that a long evening leaves one bubble.
class ItemNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    explicit ItemNotifier(QDBusConnection bus, QObject* parent = nullptr);

    void onItemPlaying(const PlayingInfo& info);

private:
    void notify(const PlayingInfo& info);
    void onNotifyReply(QDBusPendingCallWatcher* watcher);
    void notifyWaitingItem();

    QDBusConnection m_bus;
    // A server that does not answer is taken to read markup: a "&amp;" shown is a smaller fault
    // than markup from the jukebox's server obeyed.
    bool m_bodyIsMarkup = true;
    std::optional<PlayingInfo> m_lastItem;
    // The id the server gave the last bubble, for the next to replace; 0 asks for a new one.
    uint m_notificationId = 0;
    // The server's capabilities or the id of the last bubble are on their way: the next bubble
    // needs them, so it waits, and only the latest item waits.
    bool m_waitingForServer = false;
    std::optional<PlayingInfo> m_waitingItem;
};
