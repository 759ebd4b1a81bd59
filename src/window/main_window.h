// SPDX-License-Identifier: MIT
#pragma once

#include "command_channels.h"
#include "panel_config.h"
#include "playing_info.h"
#include "server_session.h"
#include "window_controls.h"
#include "window_keys.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ConnectionStatus;
class ControlPanelCommands;
class CoverPage;
class DeviceLoader;
class DeviceTree;
class ElidedLine;
class EventLog;
class MessageIntake;
class NowPlaying;
class PlaylistChooser;
class PlaylistGrid;
class QWebEngineProfile;
class ServerLink;
class ServerPairing;
class ServerPinning;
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
    // jukebox for its current playlist. It returns at once; loaded() follows once Connect and
    // the chooser fill have ended, and the window is meant to be shown then.
    void load();

    // Has the jukebox report each item as it starts (the notify button's command) after the
    // start's commands and on every new connection, as if the button had been clicked. Set
    // before load().
    void setFollowPlaying(bool follow);
    // Asks for the pairing code in place of the dialog, which tests replace so that no test
    // waits for one. Returns no value for a cancel.
    void setCodePrompt(std::function<std::optional<QString>(QWidget* parent)> prompt);

    // The smallest size, which the window opens at: the layout's.
    QSize smallestSize() const;
    // Takes the size kept in the settings file, if it holds a good one; a bad value is ignored
    // with a line on standard error. Before the window is first shown.
    void openAtKeptSize();
    // Keeps the window's size in the settings file, once the panel ends (or the session does),
    // when it differs from the one it opened at or last kept: a file the user never resized in
    // is never rewritten.
    void keepSize();

    // The server and cover page in use: the start's, or the last that the user applied.
    const PanelConfig& config() const { return m_config; }

    const PanelControls& controls() const { return m_controls; }
    CommandChannels& channels() { return m_channels; }
    PlaylistGrid& playlistGrid() { return *m_playlistGrid; }
    DeviceLoader& deviceLoader() { return *m_deviceLoader; }
    // The fixed-command buttons' own code path, for controls outside the window: the transport
    // button (Back 0, Stop 1, Play 2, Next 3) and the volume button of the index.
    void pressTransport(qint16 index);
    void pressVolume(qint16 index);
    // Where the media control tells whether the jukebox plays, the Play/Pause and Pause keys
    // toggle on what it says; without it they take the jukebox as stopped.
    void setPlayingQuery(PlayingQuery playing) { m_playing = std::move(playing); }

    static constexpr const char* kConnectErrorText = ServerSession::kConnectErrorText;
    static constexpr const char* kConnectErrorTitle = ServerSession::kConnectErrorTitle;

Q_SIGNALS:
    // The start that load() began has ended: connected or not, and the chooser fill done.
    void loaded();
    // What plays, decoded once from the server's messages, after the boxes took it.
    void itemPlaying(const PlayingInfo& info);
    void playTimeShown(const QString& time);
    // A transport command was handed to the link, from whichever control the user took.
    void transportSent(qint16 index);

private:
    void wireButtons();
    void wireMessages();
    void setUpCoverView();
    void refreshCover();
    void wireServer();
    void useServer(const ServerConfig& server);
    void onConnectFinished();
    void showLoadMessages();
    void useFoundAgain(const FoundServer& server);
    void usePinned(const ServerConfig& server);

    ServerLink& m_link;
    PanelConfig m_config;
    // The cover page's profile outlives the page that the web view holds.
    std::unique_ptr<QWebEngineProfile> m_coverProfile;
    CoverPage* m_coverPage = nullptr; // owned by the web view
    WarningBox m_warningBox;
    CommandChannels m_channels;
    PanelControls m_controls;
    std::unique_ptr<ControlPanelCommands> m_commands;
    std::unique_ptr<EventLog> m_eventLog;
    std::unique_ptr<MessageIntake> m_intake;
    std::unique_ptr<NowPlaying> m_nowPlaying;
    std::unique_ptr<PlaylistChooser> m_chooser;
    std::unique_ptr<PlaylistGrid> m_playlistGrid;
    std::unique_ptr<DeviceTree> m_deviceTree;
    std::unique_ptr<DeviceLoader> m_deviceLoader;
    std::unique_ptr<ServerSettingsForm> m_serverForm;
    ConnectionStatus* m_connectionStatus = nullptr; // owned by its label
    ElidedLine* m_loadLine = nullptr;               // owned by its label
    ServerPinning* m_pinning = nullptr;             // a child
    ServerPairing* m_pairing = nullptr;             // a child
    ServerRefinder* m_refinder = nullptr;           // a child
    std::unique_ptr<ServerSession> m_session;
    // The size the file holds, or that the window opened at.
    QSize m_keptAt;
    PlayingQuery m_playing;
};
