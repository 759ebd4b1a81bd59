// SPDX-License-Identifier: MIT
#include "desktop_integration.h"

#include "item_notifier.h"
#include "main_window.h"
#include "media_control.h"
#include "server_link.h"

#include <QPushButton>

#include <cstdio>

DesktopIntegration::DesktopIntegration(MainWindow& window, ServerLink& link,
                                       const DesktopOptions& options, QDBusConnection bus,
                                       QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected()) {
        std::fputs("disc_panel: no D-Bus session bus, so no media control and no notifications\n",
                   stderr);
        return;
    }
    m_mediaControl =
        std::make_unique<MediaControl>(bus, window, window.commands(), link.isConnected());
    PlayerState& state = m_mediaControl->state();
    connect(&link, &ServerLink::statusChanged, &state, [&state](const LinkStatus& status) {
        state.onLinkStatus(status.state == LinkStatus::State::Connected);
    });
    connect(&window, &MainWindow::itemPlaying, &state, &PlayerState::onItemPlaying);
    connect(&window, &MainWindow::playTimeShown, &state, &PlayerState::onPlayTime);
    followTheWindow(window);

    if (options.notifyItems) {
        m_notifier = std::make_unique<ItemNotifier>(bus);
        connect(&window, &MainWindow::itemPlaying, m_notifier.get(), &ItemNotifier::onItemPlaying);
    }
}

DesktopIntegration::~DesktopIntegration() = default;

// A Play or a Stop clicked in the window tells the media control as much as one sent through it.
void DesktopIntegration::followTheWindow(MainWindow& window)
{
    PlayerState& state = m_mediaControl->state();
    for (const Transport transport :
         {Transport::Back, Transport::Stop, Transport::Play, Transport::Next}) {
        const QString name = QStringLiteral("btn_Playlist_%1").arg(static_cast<qint16>(transport));
        connect(&window.controls().get<QPushButton>(name), &QPushButton::clicked, &state,
                [&state, transport] { state.onTransportSent(transport); });
    }
}
