// SPDX-License-Identifier: MIT
#include "window_layout.h"

#include <array>
#include <cmath>

namespace layout {
namespace {

constexpr const char* kText2 =
    "This feature will not work unless you have setup a webserver. For \r\n"
    "instructions, go to docs/cover-page.md in the disc_panel documentation.\r\n";
constexpr const char* kText3 = "This sample application relies on code in \r\n"
                               "sample.tir - to better understand how TIRO \r\n"
                               "works with this sample app, load the sample \r\n"
                               "script to see the code being executed by \r\n"
                               "these buttons.\r\n";
constexpr const char* kText4 =
    "The \"Announce Text\" feature requires that the Parlo Socket server is running.\r\n";
constexpr const char* kText5 =
    "This sample application relies on code added recently to Dovra Socket Server - If a "
    "feature isn't working, check to make sure you have the latest BETA.\r\n";

constexpr int W = kOnWindow;
constexpr int kCover = 0, kEvents = 1, kPlaylist = 2, kOptions = 3, kDevices = 4;

constexpr std::array kControls{
    // name, array index, kind, page, left, top, width, height, tab order, text,
    // then where the caption does not say it: accessible name, description; a text to show whole
    Control{"cboPlaylist", -1, Kind::ComboBox, W, 120, 120, 3195, 315, 28, "Combo1", "Playlist",
            "Picking a playlist has the jukebox load it"},
    Control{"txtArtist", -1, Kind::TextBox, W, 120, 780, 3195, 315, 0, "", "Artist"},
    Control{"txtAlbum", -1, Kind::TextBox, W, 120, 1140, 3195, 285, 1, "", "Album"},
    Control{"txtTrack", -1, Kind::TextBox, W, 120, 1500, 3195, 285, 2, "", "Track"},
    Control{"txtCURPLAYTIME", -1, Kind::TextBox, W, 120, 1980, 915, 315, 4, "", "Play time",
            "How far the item has played"},
    Control{"txtTOTALTIME", -1, Kind::TextBox, W, 2400, 1980, 915, 315, 3, "", "Total time",
            "The length of the item"},
    Control{"btn_Playlist", 0, Kind::Button, W, 120, 2460, 795, 315, 11, "Back"},
    Control{"btn_Playlist", 1, Kind::Button, W, 1020, 2460, 795, 315, 12, "Stop"},
    Control{"btn_Playlist", 2, Kind::Button, W, 1860, 2460, 795, 315, 13, "Play"},
    Control{"btn_Playlist", 3, Kind::Button, W, 2760, 2460, 795, 315, 14, "Next"},
    Control{"btnVol", 1, Kind::Button, W, 120, 2940, 795, 375, 9, "Vol -", nullptr,
            "Turns the volume down"},
    Control{"btnVol", 2, Kind::Button, W, 1200, 2940, 1215, 375, 10, "Mute"},
    Control{"btnVol", 0, Kind::Button, W, 2760, 2940, 795, 375, 8, "Vol +", nullptr,
            "Turns the volume up"},
    Control{"Text3", -1, Kind::NoteBox, W, 120, 3420, 3495, 1155, 31, kText3,
            "Note on the sample script"},
    Control{"Text5", -1, Kind::NoteBox, W, 120, 4680, 3495, 915, 33, kText5,
            "Note on the server version"},
    Control{"SSTab1", -1, Kind::TabControl, W, 3780, 120, 5835, 5415, 5, "", "Pages", nullptr,
            nullptr, kAllEdges},
    // Where the bar shows during loads, what the last load cut short got to, until the next
    // complete load of its kind; the bar covers it while it shows.
    Control{"lblLoadMessage", -1, Kind::Label, W, 4200, 5580, 5415, 255, 43, "", "Load state",
            "How far the last load that stopped early got", nullptr, kLeft | kRight | kBottom},
    Control{"ProgressBar1", -1, Kind::ProgressBar, W, 4200, 5580, 5415, 255, 27, "", "Progress",
            "How far a playlist or device load has got", nullptr, kLeft | kRight | kBottom},

    Control{"WebBrowser1", -1, Kind::WebView, kCover, 420, 60, 5295, 4755, 6, "", "Cover page",
            "The server's web page of what plays", nullptr, kAllEdges},
    Control{"Text2", -1, Kind::NoteBox, kCover, 420, 4860, 5295, 495, 30, kText2,
            "Note on the cover page", nullptr, nullptr, kLeft | kBottom},
    Control{"Text1", -1, Kind::LogBox, kEvents, 540, 120, 5115, 4935, 7, "", "Event log",
            "Every message from the server, newest first", nullptr, kAllEdges},
    Control{"txtPlaylistTime", -1, Kind::TextBox, kPlaylist, 480, 240, 675, 315, 20, "",
            "Playlist time", "The playing time of the whole playlist", "888:88:88"},
    Control{"Label3", -1, Kind::Label, kPlaylist, 1200, 300, 975, 315, 24, "Playlist Time"},
    Control{"Label1", -1, Kind::Label, kPlaylist, 3540, 300, 975, 315, 23, "Playlist Items"},
    Control{"txtPlayListSize", -1, Kind::TextBox, kPlaylist, 4560, 240, 795, 315, 21, "",
            "Playlist items", "The number of items in the playlist"},
    Control{"MSFlexGrid1", -1, Kind::Grid, kPlaylist, 480, 720, 5235, 4095, 22, "",
            "Playlist items grid", "The items of the playlist; double-click one to play it",
            nullptr, kAllEdges},
    Control{"btnPlaylist", -1, Kind::Button, kPlaylist, 1860, 4920, 2655, 315, 29, "Load Playlist",
            nullptr, nullptr, nullptr, kLeft | kBottom},
    Control{"btnPlayingItem", -1, Kind::Button, kOptions, 1380, 360, 2955, 315, 15,
            "cdj:notify_playing_item[on]", nullptr,
            "Has the jukebox report each item as it starts playing"},
    Control{"txtAnnounce", -1, Kind::TextBox, kOptions, 1380, 1200, 2955, 555, 17,
            "Hello, This is a test!", "Announce text",
            "What Announce Text has the server speak; Enter announces it"},
    Control{"btnAnnounce", -1, Kind::Button, kOptions, 1380, 1800, 2955, 315, 16, "Announce Text"},
    Control{"Text4", -1, Kind::NoteBox, kOptions, 1080, 2220, 3495, 555, 32, kText4,
            "Note on the announce feature"},
    Control{"txtSearch", -1, Kind::TextBox, kOptions, 1320, 3780, 2955, 315, 18,
            "artist = \"ZEMLO\"", "Search",
            "What Search and Start Playing looks for; Enter starts it"},
    Control{"btnSearch", -1, Kind::Button, kOptions, 1680, 4200, 2235, 315, 19,
            "Search and Start Playing"},
    Control{"DeviceTree", -1, Kind::Tree, kDevices, 480, 120, 5175, 4695, 25, "", "Devices",
            "The server's interface units, their devices and their codes", nullptr, kAllEdges},
    Control{"btnLoadDevices", -1, Kind::Button, kDevices, 2040, 4920, 2355, 315, 26, "Load Devices",
            nullptr, nullptr, nullptr, kLeft | kBottom},
    // The server's address, below the search controls, where the page leaves a free band.
    Control{"lblServer", -1, Kind::Label, kOptions, 420, 4575, 945, 255, 34, "Server"},
    Control{"txtServerHost", -1, Kind::TextBox, kOptions, 1380, 4560, 2175, 270, 35, "",
            "Server host"},
    Control{"txtServerPort", -1, Kind::TextBox, kOptions, 3615, 4560, 720, 270, 36, "",
            "Server port"},
    Control{"btnApplyServer", -1, Kind::Button, kOptions, 4440, 4560, 1095, 270, 38, "Apply",
            nullptr, "Saves the server and the cover page and connects to that server"},
    Control{"lblCoverPage", -1, Kind::Label, kOptions, 420, 4875, 945, 255, 39, "Cover page"},
    Control{"txtCoverPage", -1, Kind::TextBox, kOptions, 1380, 4860, 4155, 270, 37, "",
            "Cover page address"},
    Control{"lblServerMessage", -1, Kind::Label, kOptions, 420, 5160, 5115, 240, 40, "",
            "Server settings message"},
    // The connection's state, in the strip below the left column's last note, up to where the
    // progress bar shows during loads.
    Control{"lblConnection", -1, Kind::Label, W, 120, 5640, 4020, 255, 41, "", "Connection state",
            nullptr, nullptr, kLeft | kBottom},
    // The playlist's filter, below the grid and left of its button, where the page leaves room.
    Control{"txtPlaylistFilter", -1, Kind::TextBox, kPlaylist, 480, 4920, 1320, 315, 42, "",
            "Filter playlist",
            "Shows only the items whose texts contain what is typed; Ctrl+F comes here, Escape "
            "clears it",
            nullptr, kLeft | kBottom},
};

constexpr std::array<const char*, 5> kPageCaptions{"CD Cover", "Events", "Playlist", "Options",
                                                   "Devices"};

} // namespace

std::span<const Control> controls()
{
    return kControls;
}

std::span<const char* const> pageCaptions()
{
    return kPageCaptions;
}

QString objectName(const Control& control)
{
    const QString name = QString::fromUtf8(control.name);
    return control.index < 0 ? name : name + u'_' + QString::number(control.index);
}

QRect grownRect(const QRect& base, unsigned follows, QSize growth)
{
    QRect grown = base;
    const auto along = [follows](unsigned low, unsigned high, int extra, int& start, int& size) {
        if (follows & high) {
            if (follows & low)
                size += extra;
            else
                start += extra;
        }
    };
    int left = grown.left(), width = grown.width(), top = grown.top(), height = grown.height();
    along(kLeft, kRight, growth.width(), left, width);
    along(kTop, kBottom, growth.height(), top, height);
    return QRect(left, top, width, height);
}

int toPixels(int twips, double dpi)
{
    return int(std::lround(twips * dpi / 1440.0));
}

} // namespace layout
