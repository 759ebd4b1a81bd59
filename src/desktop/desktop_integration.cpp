// SPDX-License-Identifier: MIT
#include "desktop_integration.h"

#include "item_notifier.h"
#include "main_window.h"
#include "media_control.h"
#include "server_link.h"

#include <QPointer>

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
    MprisPlayerAdaptor::Buttons buttons{
        [&window](Transport transport) { window.pressTransport(static_cast<qint16>(transport)); },
        [&window](qint16 index) { window.pressVolume(index); }};
    m_mediaControl =
        std::make_unique<MediaControl>(bus, window, std::move(buttons), link.isConnected());
    PlayerState& state = m_mediaControl->state();
    connect(&link, &ServerLink::statusChanged, &state, [&state](const LinkStatus& status) {
        state.onLinkStatus(status.state == LinkStatus::State::Connected);
    });
    connect(&window, &MainWindow::itemPlaying, &state, &PlayerState::onItemPlaying);
    connect(&window, &MainWindow::playTimeShown, &state, &PlayerState::onPlayTime);
    // Asked at each key press; the window may outlive this side, and the state with it.
    window.setPlayingQuery(
        [state = QPointer<PlayerState>(&state)] { return state && state->playing(); });
    // A Play or a Stop from the window, its keys or the media control itself.
    connect(&window, &MainWindow::transportSent, &state,
            [&state](qint16 index) { state.onTransportSent(Transport(index)); });

    if (options.notifyItems) {
        m_notifier = std::make_unique<ItemNotifier>(bus);
        connect(&window, &MainWindow::itemPlaying, m_notifier.get(), &ItemNotifier::onItemPlaying);
    }
}

// Defined here, where both held types are complete, as unique_ptr needs to delete them.
DesktopIntegration::~DesktopIntegration() = default;
