// SPDX-License-Identifier: MIT
#include "main_window.h"

#include "connection_status.h"
#include "control_panel_commands.h"
#include "cover_page.h"
#include "device_tree.h"
#include "event_log.h"
#include "load_devices.h"
#include "load_playlists.h"
#include "message_intake.h"
#include "now_playing.h"
#include "playlist_chooser.h"
#include "playlist_grid.h"
#include "server_link.h"
#include "server_settings_form.h"
#include "vocabulary.h"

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

WarningBox modalWarningBox()
{
    return [](QWidget* parent, const QString& text, const QString& title) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
}

MainWindow::MainWindow(ServerLink& link, PanelConfig config, WarningBox warningBox, QWidget* parent)
    : QWidget(parent), m_link(link), m_config(std::move(config)),
      m_warningBox(std::move(warningBox)), m_channels(link), m_controls(*this, logicalDpiX())
{
    setWindowTitle(QString::fromUtf8(layout::kCaption));
    const double dpi = logicalDpiX();
    setFixedSize(layout::toPixels(layout::kClientWidth, dpi),
                 layout::toPixels(layout::kClientHeight, dpi));

    auto& bar = m_controls.get<QProgressBar>(QStringLiteral("ProgressBar1"));
    m_commands = std::make_unique<ControlPanelCommands>(
        m_controls.get<QLineEdit>(QStringLiteral("txtAnnounce")),
        m_controls.get<QLineEdit>(QStringLiteral("txtSearch")), m_channels);
    m_chooser = std::make_unique<PlaylistChooser>(
        m_controls.get<QComboBox>(QStringLiteral("cboPlaylist")), m_channels);
    m_playlistGrid = std::make_unique<PlaylistGrid>(
        PlaylistGrid::Controls{m_controls.get<QTableView>(QStringLiteral("MSFlexGrid1")),
                               m_controls.get<QLineEdit>(QStringLiteral("txtPlayListSize")),
                               m_controls.get<QLineEdit>(QStringLiteral("txtPlaylistTime")),
                               m_controls.get<QPushButton>(QStringLiteral("btnPlaylist")), bar},
        m_channels);
    m_deviceTree =
        std::make_unique<DeviceTree>(m_controls.get<QTreeWidget>(QStringLiteral("DeviceTree")));
    connect(&m_controls.get<QPushButton>(QStringLiteral("btnLoadDevices")), &QPushButton::clicked,
            this, [this, &bar] { LoadDevices(*m_deviceTree, bar, m_channels); });

    setUpCoverView();
    wireButtons();
    wireMessages();
    wireServer();
}

MainWindow::~MainWindow()
{
    delete &m_controls.get<QWebEngineView>(QStringLiteral("WebBrowser1"));
}

void MainWindow::setUpCoverView()
{
    // The panel keeps nothing between runs: an off-the-record profile writes no cache, cookies or
    // storage to disk. It opens no other windows and accepts no downloads, as the profile and the
    // page refuse both unless told otherwise.
    m_coverProfile = std::make_unique<QWebEngineProfile>();
    auto& view = m_controls.get<QWebEngineView>(QStringLiteral("WebBrowser1"));
    m_coverPage = new CoverPage(view, *m_coverProfile, m_config.cover);
}

void MainWindow::wireButtons()
{
    for (qint16 index = 0; index < 4; ++index) {
        connect(&m_controls.get<QPushButton>(QStringLiteral("btn_Playlist_%1").arg(index)),
                &QPushButton::clicked, this,
                [this, index] { m_commands->btn_Playlist_Click(index); });
    }
    for (qint16 index = 0; index < 3; ++index) {
        connect(&m_controls.get<QPushButton>(QStringLiteral("btnVol_%1").arg(index)),
                &QPushButton::clicked, this, [this, index] { m_commands->btnVol_Click(index); });
    }
    connect(&m_controls.get<QPushButton>(QStringLiteral("btnAnnounce")), &QPushButton::clicked,
            this, [this] { m_commands->btnAnnounce_Click(); });
    connect(&m_controls.get<QPushButton>(QStringLiteral("btnSearch")), &QPushButton::clicked, this,
            [this] { m_commands->btnSearch_Click(); });
    connect(&m_controls.get<QPushButton>(QStringLiteral("btnPlayingItem")), &QPushButton::clicked,
            this, [this] { m_commands->btnPlayingItem_Click(); });

    // Enter in a box does what its button does, through the button, so one handler serves both.
    connect(&m_controls.get<QLineEdit>(QStringLiteral("txtAnnounce")), &QLineEdit::returnPressed,
            &m_controls.get<QPushButton>(QStringLiteral("btnAnnounce")), &QPushButton::click);
    connect(&m_controls.get<QLineEdit>(QStringLiteral("txtSearch")), &QLineEdit::returnPressed,
            &m_controls.get<QPushButton>(QStringLiteral("btnSearch")), &QPushButton::click);
}

void MainWindow::wireMessages()
{
    m_eventLog =
        std::make_unique<EventLog>(m_controls.get<QPlainTextEdit>(QStringLiteral("Text1")));
    m_intake = std::make_unique<MessageIntake>(*m_eventLog);
    m_nowPlaying = std::make_unique<NowPlaying>(
        NowPlayingBoxes{m_controls.get<QLineEdit>(QStringLiteral("txtAlbum")),
                        m_controls.get<QLineEdit>(QStringLiteral("txtArtist")),
                        m_controls.get<QLineEdit>(QStringLiteral("txtTrack")),
                        m_controls.get<QLineEdit>(QStringLiteral("txtTOTALTIME")),
                        m_controls.get<QLineEdit>(QStringLiteral("txtCURPLAYTIME"))},
        [this](const QString& caption) { setCaption(caption); }, [this] { refreshCover(); },
        m_channels);

    m_intake->setHandler(QStringLiteral("playing"), [this](const ServerMessage& m) {
        m_nowPlaying->onPlaying(m);
        if (const auto info = decodePlaying(m))
            Q_EMIT itemPlaying(*info);
    });
    m_intake->setHandler(QStringLiteral("time"), [this](const ServerMessage& m) {
        m_nowPlaying->onTime(m);
        if (const auto time = decodeTime(m))
            Q_EMIT playTimeShown(*time);
    });
    m_intake->setHandler(QStringLiteral("playlist_filename"),
                         [this](const ServerMessage& m) { m_chooser->onPlaylistFilename(m.args); });
    m_intake->setHandler(QStringLiteral("playlist_size"), [this](const ServerMessage& m) {
        m_playlistGrid->onPlaylistSize(m.args);
    });
    m_intake->setHandler(QStringLiteral("playlist_item"), [this](const ServerMessage& m) {
        m_playlistGrid->onPlaylistItem(m.arg_text);
    });
    m_intake->setHandler(QStringLiteral("playlist_pointer"), [this](const ServerMessage& m) {
        m_playlistGrid->onPlaylistPointer(m.args);
    });
    connect(&m_link, &ServerLink::ServerEvent, this,
            [this](const QString& source, const QString& text) {
                m_intake->onServerEvent(source, text);
            });
}

void MainWindow::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void MainWindow::refreshCover()
{
    m_coverPage->refresh();
}

void MainWindow::wireServer()
{
    m_serverForm = std::make_unique<ServerSettingsForm>(
        ServerSettingsForm::Controls{m_controls.get<QLineEdit>(QStringLiteral("txtServerHost")),
                                     m_controls.get<QLineEdit>(QStringLiteral("txtServerPort")),
                                     m_controls.get<QLineEdit>(QStringLiteral("txtCoverPage")),
                                     m_controls.get<QPushButton>(QStringLiteral("btnApplyServer")),
                                     m_controls.get<QLabel>(QStringLiteral("lblServerMessage"))});
    m_controls.get<QLabel>(QStringLiteral("lblServer"))
        .setBuddy(&m_controls.get<QLineEdit>(QStringLiteral("txtServerHost")));
    m_controls.get<QLabel>(QStringLiteral("lblCoverPage"))
        .setBuddy(&m_controls.get<QLineEdit>(QStringLiteral("txtCoverPage")));
    connect(m_serverForm.get(), &ServerSettingsForm::serverChosen, this, &MainWindow::useServer);
    m_connectionStatus =
        new ConnectionStatus(m_controls.get<QLabel>(QStringLiteral("lblConnection")), m_link);
    // Observed beside the button's own handler, which only sends.
    connect(&m_controls.get<QPushButton>(QStringLiteral("btnPlayingItem")), &QPushButton::clicked,
            this, [this] { m_notifyRequested = true; });
    connect(&m_link, &ServerLink::connectionRestored, this, [this] {
        Q_ASSERT(QThread::currentThread() == thread());
        // A connection that comes up while the start's warning box is open gets the start's
        // commands once the box is closed.
        if (!m_loading)
            restoreSession();
    });
}

void MainWindow::load()
{
    m_loading = true;
    m_serverForm->show(m_config);
    m_connectionStatus->setAddress(addressText(m_config.host, m_config.port));
    m_controls.get<QTabWidget>(QStringLiteral("SSTab1")).setCurrentIndex(layout::kEventsPage);
    m_controls.get<QWebEngineView>(QStringLiteral("WebBrowser1")).load(m_config.coverPage);
    const int connected = m_link.Connect(m_config.host, m_config.port);
    m_connectionStatus->refresh();
    if (connected != 0) {
        m_warningBox(this, QString::fromUtf8(kConnectErrorText),
                     QString::fromUtf8(kConnectErrorTitle));
    }
    sendStartCommands();
    m_loading = false;
}

void MainWindow::sendStartCommands()
{
    m_channels.send_cmd(vocabulary::kInit);
    LoadPlaylists(m_controls.get<QComboBox>(QStringLiteral("cboPlaylist")), m_channels);
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetFilename);
}

void MainWindow::restoreSession()
{
    sendStartCommands();
    if (m_notifyRequested)
        m_commands->btnPlayingItem_Click();
    // Loaded afresh rather than reloaded: the view may hold a page other than the cover page.
    m_controls.get<QWebEngineView>(QStringLiteral("WebBrowser1")).load(m_config.coverPage);
}

void MainWindow::useServer(const PanelConfig& config)
{
    m_config = config;
    m_connectionStatus->setAddress(addressText(m_config.host, m_config.port));
    // No box here: the state display tells how the connection went, and a failed Connect leaves
    // the link trying in the background, which restores the session when it gets through.
    const int connected = m_link.Connect(m_config.host, m_config.port);
    m_connectionStatus->refresh();
    if (connected == 0)
        restoreSession();
    else
        m_controls.get<QWebEngineView>(QStringLiteral("WebBrowser1")).load(m_config.coverPage);
}
