// SPDX-License-Identifier: MIT
#pragma once

#include "command_channels.h"
#include "now_playing.h"
#include "panel_config.h"
#include "window_controls.h"

#include <QWidget>

#include <memory>

class ConnectionStatus;
class ControlPanelCommands;
class CoverPage;
class DeviceTree;
class EventLog;
class MessageIntake;
class NowPlaying;
class PlaylistChooser;
class PlaylistGrid;
class QWebEngineProfile;
class ServerLink;
class ServerRefinder;
class ServerSettingsForm;
struct FoundServer;

// The panel's one window. It builds its controls from the layout table and wires each subsystem
// to the few controls and the channel that it uses; the behaviour lives in the subsystems.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(ServerLink& link, PanelConfig config, WarningBox warningBox = modalWarningBox(),
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs once, before the window is first shown: selects the "Events" page, opens the cover
    // page, connects, greets the server's script, fills the playlist chooser and asks the
    // jukebox for its current playlist.
    void load();

    // The server and cover page in use: the start's, or the last that the user applied.
    const PanelConfig& config() const { return m_config; }

    const WindowControls& controls() const { return m_controls; }
    CommandChannels& channels() { return m_channels; }
    PlaylistGrid& playlistGrid() { return *m_playlistGrid; }
    // The fixed-command buttons' own code path, for controls outside the window.
    ControlPanelCommands& commands() { return *m_commands; }

    static constexpr const char* kConnectErrorText =
        "Could not connect to TIRO - Did you change the IP and PORT in this application 's code "
        "to point to that server (if not local)?";
    static constexpr const char* kConnectErrorTitle = "Connect Error!";

Q_SIGNALS:
    // After the now-playing boxes took a "playing" or a "time" message.
    void itemPlaying(const PlayingInfo& info);
    void playTimeShown(const QString& time);

private:
    void wireButtons();
    void wireMessages();
    void setUpCoverView();
    void setCaption(const QString& caption);
    void refreshCover();
    void wireServer();
    void sendStartCommands();
    void restoreSession();
    void useServer(const PanelConfig& config);
    void useFoundAgain(const FoundServer& server);

    ServerLink& m_link;
    PanelConfig m_config;
    // The cover page's profile outlives the page that the web view holds.
    std::unique_ptr<QWebEngineProfile> m_coverProfile;
    CoverPage* m_coverPage = nullptr; // owned by the web view
    WarningBox m_warningBox;
    CommandChannels m_channels;
    WindowControls m_controls;
    std::unique_ptr<ControlPanelCommands> m_commands;
    std::unique_ptr<EventLog> m_eventLog;
    std::unique_ptr<MessageIntake> m_intake;
    std::unique_ptr<NowPlaying> m_nowPlaying;
    std::unique_ptr<PlaylistChooser> m_chooser;
    std::unique_ptr<PlaylistGrid> m_playlistGrid;
    std::unique_ptr<DeviceTree> m_deviceTree;
    std::unique_ptr<ServerSettingsForm> m_serverForm;
    ConnectionStatus* m_connectionStatus = nullptr; // owned by its label
    ServerRefinder* m_refinder = nullptr;           // a child
    // A new server knows nothing of this run's subscription; it is sent again on every new
    // connection once the user has asked for it.
    bool m_notifyRequested = false;
    bool m_loading = false;
};
