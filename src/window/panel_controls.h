// SPDX-License-Identifier: MIT
#pragma once

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QWebEngineView;

// Every control of the window, one typed member per row of the layout table (window_layout.cpp),
// where each row names its member: a misspelt name, or a control of the wrong kind, does not
// compile. The window owns the controls; these only point at them.
struct PanelControls {
    QComboBox* cboPlaylist = nullptr;
    QLineEdit* txtArtist = nullptr;
    QLineEdit* txtAlbum = nullptr;
    QLineEdit* txtTrack = nullptr;
    QLineEdit* txtCURPLAYTIME = nullptr;
    QLineEdit* txtTOTALTIME = nullptr;
    std::array<QPushButton*, 4> btn_Playlist{};
    std::array<QPushButton*, 3> btnVol{};
    QPlainTextEdit* Text3 = nullptr;
    QPlainTextEdit* Text5 = nullptr;
    QTabWidget* SSTab1 = nullptr;
    QLabel* lblLoadMessage = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLineEdit* txtPlaylistTime = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtPlayListSize = nullptr;
    QTableView* MSFlexGrid1 = nullptr;
    QPushButton* btnPlaylist = nullptr;
    QPushButton* btnPlayingItem = nullptr;
    QLabel* lblPlayingItemNote = nullptr;
    QLineEdit* txtAnnounce = nullptr;
    QPushButton* btnAnnounce = nullptr;
    QPlainTextEdit* Text4 = nullptr;
    QLineEdit* txtSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    QTreeWidget* DeviceTree = nullptr;
    QPushButton* btnLoadDevices = nullptr;
    QLabel* lblServer = nullptr;
    QLineEdit* txtServerHost = nullptr;
    QLineEdit* txtServerPort = nullptr;
    QPushButton* btnApplyServer = nullptr;
    QLabel* lblCoverPage = nullptr;
    QLineEdit* txtCoverPage = nullptr;
    QLabel* lblServerMessage = nullptr;
    QTreeWidget* lstFoundServers = nullptr;
    QPushButton* btnFindServers = nullptr;
    QLabel* lblServerId = nullptr;
    QPushButton* btnForgetServerId = nullptr;
    QPushButton* btnPairServer = nullptr;
    QLabel* lblConnection = nullptr;
    QLineEdit* txtPlaylistFilter = nullptr;
    QLabel* lblFilterCount = nullptr;

    friend bool operator==(const PanelControls&, const PanelControls&) = default;
};
