// SPDX-License-Identifier: MIT
#pragma once

#include "desktop_options.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class ItemNotifier;
class MainWindow;
class MediaControl;
class ServerLink;

// The panel on the desktop: its MPRIS2 media control and, when asked for, a notification for each
// new item, both fed by what the window shows and by the link's status. Without a session bus the
// panel works as before and says once that there is no media control.
class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    DesktopIntegration(MainWindow& window, ServerLink& link, const DesktopOptions& options,
                       QDBusConnection bus = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Null without a session bus.
    MediaControl* mediaControl() const { return m_mediaControl.get(); }

private:
    std::unique_ptr<MediaControl> m_mediaControl;
    std::unique_ptr<ItemNotifier> m_notifier;
};
