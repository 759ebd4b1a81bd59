// SPDX-License-Identifier: MIT
#include "main_window.h"

#include "connection_status.h"
#include "control_panel_commands.h"
#include "cover_page.h"
#include "device_tree.h"
#include "elided_line.h"
#include "event_log.h"
#include "follow_playing_choice.h"
#include "load_devices.h"
#include "load_playlists.h"
#include "message_intake.h"
#include "now_playing.h"
#include "playlist_chooser.h"
#include "playlist_grid.h"
#include "server_link.h"
#include "server_pairing.h"
#include "server_pinning.h"
#include "server_refinder.h"
#include "server_settings_form.h"
#include "spoken_text.h"
#include "vocabulary.h"
#include "window_keys.h"
#include "window_size.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

WarningBox modalWarningBox()
{
    return [](QWidget* parent, const QString& text, const QString& title) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
}

MainWindow::MainWindow(ServerLink& link, PanelConfig config, WarningBox warningBox, QWidget* parent)
    : QWidget(parent), m_link(link), m_config(std::move(config)),
      m_warningBox(std::move(warningBox)), m_channels(link),
      m_controls(buildControls(*this, logicalDpiX()))
{
    setWindowTitle(QString::fromUtf8(layout::kCaption));
    setMinimumSize(smallestSize());
    resize(smallestSize());
    m_keptAt = size();

    auto& bar = *m_controls.ProgressBar1;
    m_commands = std::make_unique<ControlPanelCommands>(*m_controls.txtAnnounce,
                                                        *m_controls.txtSearch, m_channels);
    m_chooser = std::make_unique<PlaylistChooser>(*m_controls.cboPlaylist, m_channels);
    m_playlistGrid = std::make_unique<PlaylistGrid>(
        PlaylistGrid::Controls{*m_controls.MSFlexGrid1, *m_controls.txtPlayListSize,
                               *m_controls.txtPlaylistTime, *m_controls.btnPlaylist, bar},
        m_channels);
    m_deviceTree = std::make_unique<DeviceTree>(*m_controls.DeviceTree);
    m_deviceLoader = std::make_unique<DeviceLoader>(*m_deviceTree, bar, m_channels);
    connect(m_controls.btnLoadDevices, &QPushButton::clicked, m_deviceLoader.get(),
            &DeviceLoader::load);
    connect(m_playlistGrid.get(), &PlaylistGrid::loadMessageChanged, this,
            &MainWindow::showLoadMessages);
    connect(m_deviceLoader.get(), &DeviceLoader::loadMessageChanged, this,
            &MainWindow::showLoadMessages);

    auto& filter = *m_controls.txtPlaylistFilter;
    filter.setPlaceholderText(QStringLiteral("Filter"));
    m_playlistGrid->filter().attachBox(filter);
    m_playlistGrid->filter().attachCount(*m_controls.lblFilterCount);
    bindWindowKeys(*this, m_controls, [this] { return m_playing && m_playing(); });

    setUpCoverView();
    wireButtons();
    wireMessages();
    wireServer();
}

MainWindow::~MainWindow()
{
    delete m_controls.WebBrowser1;
}

QSize MainWindow::smallestSize() const
{
    const double dpi = logicalDpiX();
    return {layout::toPixels(layout::kClientWidth, dpi),
            layout::toPixels(layout::kClientHeight, dpi)};
}

void MainWindow::openAtKeptSize()
{
    m_keptAt = size();
    const QString file = m_config.settingsFile;
    if (file.isEmpty())
        return;
    const window_size::Read read = window_size::readSize(file, smallestSize());
    if (!read.problem.isEmpty()) {
        std::fputs(read.problem.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    if (read.size)
        resize(*read.size);
    m_keptAt = size();
}

void MainWindow::keepSize()
{
    const QString file = m_config.settingsFile;
    if (file.isEmpty() || size() == m_keptAt)
        return;
    if (window_size::saveSize(file, size()))
        m_keptAt = size();
    else
        std::fputs("disc_panel: the window's size could not be kept in the settings file\n",
                   stderr);
}

void MainWindow::setUpCoverView()
{
    // The panel keeps nothing between runs: an off-the-record profile writes no cache, cookies or
    // storage to disk. It opens no other windows and accepts no downloads, as the profile and the
    // page refuse both unless told otherwise.
    m_coverProfile = std::make_unique<QWebEngineProfile>();
    auto& view = *m_controls.WebBrowser1;
    m_coverPage = new CoverPage(view, *m_coverProfile, m_config.cover);
}

void MainWindow::wireButtons()
{
    for (qint16 index = 0; index < 4; ++index) {
        connect(m_controls.btn_Playlist[index], &QPushButton::clicked, this,
                [this, index] { m_commands->btn_Playlist_Click(index); });
    }
    for (qint16 index = 0; index < 3; ++index) {
        connect(m_controls.btnVol[index], &QPushButton::clicked, this,
                [this, index] { m_commands->btnVol_Click(index); });
    }
    connect(m_controls.btnAnnounce, &QPushButton::clicked, this,
            [this] { m_commands->btnAnnounce_Click(); });
    connect(m_controls.btnSearch, &QPushButton::clicked, this,
            [this] { m_commands->btnSearch_Click(); });
    connect(m_controls.btnPlayingItem, &QPushButton::clicked, this,
            [this] { m_commands->btnPlayingItem_Click(); });

    // Enter in a box does what its button does, through the button, so one handler serves both.
    connect(m_controls.txtAnnounce, &QLineEdit::returnPressed, m_controls.btnAnnounce,
            &QPushButton::click);
    connect(m_controls.txtSearch, &QLineEdit::returnPressed, m_controls.btnSearch,
            &QPushButton::click);
    connect(m_commands.get(), &ControlPanelCommands::transportSent, this,
            &MainWindow::transportSent);
}

void MainWindow::pressTransport(qint16 index)
{
    m_commands->btn_Playlist_Click(index);
}

void MainWindow::pressVolume(qint16 index)
{
    m_commands->btnVol_Click(index);
}

void MainWindow::wireMessages()
{
    m_eventLog = std::make_unique<EventLog>(*m_controls.Text1);
    m_intake = std::make_unique<MessageIntake>(*m_eventLog);
    m_nowPlaying = std::make_unique<NowPlaying>(
        NowPlayingBoxes{*m_controls.txtAlbum, *m_controls.txtArtist, *m_controls.txtTrack,
                        *m_controls.txtTOTALTIME, *m_controls.txtCURPLAYTIME},
        m_channels);
    connect(m_nowPlaying.get(), &NowPlaying::captionChanged, this, &QWidget::setWindowTitle);
    connect(m_nowPlaying.get(), &NowPlaying::coverChanged, this, &MainWindow::refreshCover);
    connect(m_nowPlaying.get(), &NowPlaying::itemPlaying, this, &MainWindow::itemPlaying);
    connect(m_nowPlaying.get(), &NowPlaying::playTimeShown, this, &MainWindow::playTimeShown);
    connect(m_nowPlaying.get(), &NowPlaying::itemForgotten, this,
            [this] { setWindowTitle(QString::fromUtf8(layout::kCaption)); });
    // The media control drops its item on the same signal (PlayerState), so that the caption
    // and it name the same item, or none.
    connect(&m_link, &ServerLink::statusChanged, m_nowPlaying.get(), [this](const LinkStatus& s) {
        if (s.state != LinkStatus::State::Connected)
            m_nowPlaying->forgetItem();
    });

    MessageIntake* intake = m_intake.get();
    connect(intake, &MessageIntake::playing, m_nowPlaying.get(), &NowPlaying::onPlaying);
    connect(intake, &MessageIntake::time, m_nowPlaying.get(), &NowPlaying::onTime);
    connect(intake, &MessageIntake::playlistFilename, m_chooser.get(),
            qOverload<const FilenameTarget&>(&PlaylistChooser::onPlaylistFilename));
    connect(intake, &MessageIntake::playlistSize, m_playlistGrid.get(),
            qOverload<const PlaylistSize&>(&PlaylistGrid::onPlaylistSize));
    connect(intake, &MessageIntake::playlistItem, m_playlistGrid.get(),
            qOverload<const PlaylistItem&>(&PlaylistGrid::onPlaylistItem));
    connect(intake, &MessageIntake::playlistPointer, m_playlistGrid.get(),
            qOverload<qint16>(&PlaylistGrid::onPlaylistPointer));
    connect(&m_link, &ServerLink::ServerEvent, m_intake.get(), &MessageIntake::onServerEvent);
}

void MainWindow::refreshCover()
{
    m_coverPage->refresh();
}

void MainWindow::wireServer()
{
    m_serverForm = std::make_unique<ServerSettingsForm>(ServerSettingsForm::Controls{
        *m_controls.txtServerHost, *m_controls.txtServerPort, *m_controls.txtCoverPage,
        *m_controls.btnApplyServer, *m_controls.lblServerMessage, *m_controls.btnFindServers,
        *m_controls.lstFoundServers, *m_controls.lblServerId, *m_controls.btnForgetServerId});
    m_controls.lblServer->setBuddy(m_controls.txtServerHost);
    m_controls.lblCoverPage->setBuddy(m_controls.txtCoverPage);
    connect(m_serverForm.get(), &ServerSettingsForm::serverChosen, this, &MainWindow::useServer);
    m_connectionStatus = new ConnectionStatus(*m_controls.lblConnection, m_link);
    m_pinning = new ServerPinning(m_link, this);
    connect(m_pinning, &ServerPinning::pinned, this, &MainWindow::usePinned);
    m_pairing = new ServerPairing(
        *m_controls.btnPairServer, m_link, codeDialog(),
        [form = m_serverForm.get()](const QString& text) { form->say(text); }, this);
    // Served at once, rather than at the link's next try, which may be seconds away.
    connect(m_pairing, &ServerPairing::paired, this,
            [this] { m_session->connectTo(m_config.host, m_config.port); });
    m_refinder = new ServerRefinder(m_link, this);
    connect(m_refinder, &ServerRefinder::foundElsewhere, this, &MainWindow::useFoundAgain);
    // Before the session's: the state strip and the refinder take each outcome before the
    // start's warning box can open over them.
    connect(&m_link, &ServerLink::connectFinished, this, &MainWindow::onConnectFinished);
    m_session = std::make_unique<ServerSession>(m_link, m_channels, *m_controls.cboPlaylist,
                                                m_warningBox, this);
    connect(m_session.get(), &ServerSession::loaded, this, &MainWindow::loaded);
    // Loaded afresh rather than reloaded: the view may hold a page other than the cover page.
    connect(m_session.get(), &ServerSession::coverPageDue, this,
            [this] { m_controls.WebBrowser1->load(m_config.coverPage); });
    // Observed beside the button's own handler, which only sends. The button shows that the
    // notification is on from then on: a click never turns it off, the jukebox has no command
    // for that. The click is a choice, kept for the next starts as --follow-playing.
    auto& notify = *m_controls.btnPlayingItem;
    notify.setCheckable(true);
    connect(&notify, &QPushButton::clicked, this, [this, &notify] {
        m_session->setNotifyRequested(true);
        notify.setChecked(true);
        const QString file = m_config.settingsFile;
        if (!file.isEmpty() && !follow_playing::remember(file))
            std::fputs("disc_panel: the notify choice could not be kept in the settings file\n",
                       stderr);
    });
}

void MainWindow::load()
{
    m_serverForm->show(m_config);
    m_connectionStatus->setAddress(addressText(m_config.host, m_config.port));
    m_controls.SSTab1->setCurrentIndex(layout::kEventsPage);
    m_controls.WebBrowser1->load(m_config.coverPage);
    m_refinder->setServer(m_config.serverId, m_config.idIsKey, m_config.host, m_config.port);
    m_pinning->use(m_config);
    m_pairing->use(m_config, m_config.keyFile);
    m_link.setClientKeyFile(m_config.keyFile);
    m_session->start(m_config.host, m_config.port);
}

void MainWindow::onConnectFinished()
{
    Q_ASSERT(QThread::currentThread() == thread());
    m_connectionStatus->refresh();
    m_refinder->check();
}

void MainWindow::setCodePrompt(std::function<std::optional<QString>(QWidget*)> prompt)
{
    m_pairing->setPrompt(std::move(prompt));
}

void MainWindow::setFollowPlaying(bool follow)
{
    m_session->setNotifyRequested(follow);
    m_controls.btnPlayingItem->setChecked(follow);
}

void MainWindow::useServer(const ServerConfig& server)
{
    // The cover page's options stay the start's: the view reads them once.
    static_cast<ServerConfig&>(m_config) = server;
    m_connectionStatus->setAddress(addressText(m_config.host, m_config.port));
    // No box and no wait here: the state display tells how the connection goes, and a failed
    // Connect leaves the link trying in the background, which restores the session when it
    // gets through.
    m_refinder->setServer(m_config.serverId, m_config.idIsKey, m_config.host, m_config.port);
    m_pinning->use(m_config);
    m_pairing->use(m_config, m_config.keyFile);
    m_session->connectTo(m_config.host, m_config.port);
}

void MainWindow::usePinned(const ServerConfig& server)
{
    m_config.serverId = server.serverId;
    m_config.idIsKey = server.idIsKey;
    m_serverForm->showId(m_config);
    m_refinder->setServer(m_config.serverId, m_config.idIsKey, m_config.host, m_config.port);
    m_pairing->use(m_config, m_config.keyFile);
}

void MainWindow::showLoadMessages()
{
    QStringList messages;
    for (const QString& message : {m_playlistGrid->loadMessage(), m_deviceLoader->loadMessage()}) {
        if (!message.isEmpty())
            messages << message;
    }
    auto& label = *m_controls.lblLoadMessage;
    const QString text = messages.join(QStringLiteral("; "));
    // Both messages may not fit the strip: it shows their start, the tip the whole.
    if (!m_loadLine)
        m_loadLine = new ElidedLine(label);
    m_loadLine->setText(text);
    // Screen readers hear the message in the label's name, and each change announced.
    speakText(label, QStringLiteral("Load state"), text);
}

void MainWindow::useFoundAgain(const FoundServer& server)
{
    // For this run: the settings file keeps the address the user applied, and the id finds the
    // server again at the next start too.
    ServerConfig moved = m_config;
    moved.host = server.address;
    moved.port = server.port;
    m_serverForm->show(moved);
    useServer(moved);
    m_connectionStatus->setNote(
        QStringLiteral("found \"%1\" again at a new address by its id").arg(server.name));
}
