// SPDX-License-Identifier: MIT
#include "item_notifier.h"

#include "track_metadata.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// Sends a desktop notification for a newly playing item over D-Bus without blocking the window.
// The constructor asks the server for its capabilities, and until that reply or the reply to a
// Notify arrives, a new item waits in m_waitingItem. Both reply handlers lower m_waitingForServer
// and then show what waits, so at most one call is under way.
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

ItemNotification itemNotification(const PlayingInfo& info, bool bodyIsMarkup)
{
    const QString body = info.artist + QStringLiteral(" \u2014 ") + info.album;
    return {info.track, bodyIsMarkup ? body.toHtmlEscaped() : body};
}

ItemNotifier::ItemNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // An error reply lowers the flag too; otherwise the waiting items would never be shown.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isValid())
                    m_bodyIsMarkup = reply.value().contains(QStringLiteral("body-markup"));
                finished->deleteLater();
                m_waitingForServer = false;
                notifyWaitingItem();
            });
    // The watcher reports through the event loop, so this flag is up before the handler above can
    // lower it.
    m_waitingForServer = true;
}

void ItemNotifier::onItemPlaying(const PlayingInfo& info)
{
    // Compared with the last item alone: A, A, B, A gives three notifications.
    if (m_lastItem && samePlayingItem(*m_lastItem, info))
        return;
    m_lastItem = info;
    if (m_waitingForServer)
        m_waitingItem = info;
    else
        notify(info);
}

void ItemNotifier::notify(const PlayingInfo& info)
{
    const ItemNotification text = itemNotification(info, m_bodyIsMarkup);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("disc_panel")}};
    // The order is fixed by Notify: application name, id to replace, icon, summary, body, actions,
    // hints, timeout. A timeout of -1 leaves the duration to the server.
    call << QStringLiteral("disc_panel") << m_notificationId << QStringLiteral("disc_panel")
         << text.summary << text.body << QStringList{} << hints << -1;
    m_waitingForServer = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &ItemNotifier::onNotifyReply);
}

void ItemNotifier::onNotifyReply(QDBusPendingCallWatcher* watcher)
{
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    m_waitingForServer = false;
    // After a failed Notify the earlier id stays for the next call.
    if (reply.isValid())
        m_notificationId = reply.value();
    notifyWaitingItem();
}

void ItemNotifier::notifyWaitingItem()
{
    if (!m_waitingItem)
        return;
    const PlayingInfo next = *m_waitingItem;
    // Emptied before the call, so that its reply does not show the same item again.
    m_waitingItem.reset();
    notify(next);
}
