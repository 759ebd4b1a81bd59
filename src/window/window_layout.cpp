// SPDX-License-Identifier: MIT
#include "window_layout.h"

#include "panel_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QWebEngineView>

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

namespace layout {
namespace {

// The widget class that the window builds for a kind.
template <typename T> constexpr bool kindFits(Kind kind)
{
    // The comparison is exact: a member declared as QWidget* fits no kind, and QLineEdit gives
    // true for TextBox but false for Button. The switch has no default, so a compiler that warns
    // about unhandled enumerators can point here when Kind grows.
    switch (kind) {
    case Kind::ComboBox:
        return std::is_same_v<T, QComboBox>;
    case Kind::TextBox:
        return std::is_same_v<T, QLineEdit>;
    // Both kinds share one class, so this check cannot tell them apart: a row that names NoteBox
    // where LogBox is meant still compiles.
    case Kind::NoteBox:
    case Kind::LogBox:
        return std::is_same_v<T, QPlainTextEdit>;
    case Kind::Button:
        return std::is_same_v<T, QPushButton>;
    case Kind::Label:
        return std::is_same_v<T, QLabel>;
    case Kind::TabControl:
        return std::is_same_v<T, QTabWidget>;
    case Kind::ProgressBar:
        return std::is_same_v<T, QProgressBar>;
    case Kind::WebView:
        return std::is_same_v<T, QWebEngineView>;
    case Kind::Grid:
        return std::is_same_v<T, QTableView>;
    case Kind::Tree:
        return std::is_same_v<T, QTreeWidget>;
    }
    // Reached only by a value outside the enumerators, or by a new one without a case; its rows
    // then fail to compile.
    return false;
}

// The auto& return type gives the member itself and no copy, so an assignment through it lands in
// `controls`. For a control array it is the whole array, which storeAt then indexes.
template <auto Member> auto& slotOf(PanelControls& controls)
{
    return controls.*Member;
}

// Each member gets its own instance of this function, with the member baked in. That is why a
// plain function pointer of type Store is enough and the table can be a constant.
template <auto Member> void store(PanelControls& controls, QWidget& control)
{
    auto& slot = slotOf<Member>(controls);
    // decltype(slot) is a reference to the pointer, such as QComboBox*&, and a cast to the pointer
    // needs the reference taken off. The cast down from QWidget is not checked at run time: it
    // relies on the caller passing a widget of the class that kindFits names for the row's kind.
    slot = static_cast<std::remove_reference_t<decltype(slot)>>(&control);
}

// The array's operator[] does not promise a bounds check, so this relies on the static_assert in
// row(), which refuses an Index past the end before the function's address is taken.
template <auto Member, std::size_t Index> void storeAt(PanelControls& controls, QWidget& control)
{
    auto& slot = slotOf<Member>(controls)[Index];
    slot = static_cast<std::remove_reference_t<decltype(slot)>>(&control);
}

// The part of a row that is written in braces in the table. The values go by position, so the
// order of the members here is the order in which every row is written.
struct Place {
    int page;
    int left;
    int top;
    int width;
    int height;
    int tabOrder;
    const char* text;
    // From here on the members have defaults, and a row may stop early. One that sets a later
    // member has to fill those before it, which is why rows with their own edges pass nullptr
    // first.
    const char* accessibleName = nullptr;
    const char* description = nullptr;
    const char* fitsWhole = nullptr;
    unsigned follows = kLeftTop;
};

// The values go into Control by position. Several neighbours are plain ints, so a changed order in
// Control would still compile and put, say, a width into a height: change both together.
constexpr Control made(const char* name, int index, Kind kind, Store store, const Place& place)
{
    return Control{name,
                   index,
                   kind,
                   store,
                   place.page,
                   place.left,
                   place.top,
                   place.width,
                   place.height,
                   place.tabOrder,
                   place.text,
                   place.accessibleName,
                   place.description,
                   place.fitsWhole,
                   place.follows};
}

// A row of a control of its own. A kind the member's type does not fit is no constant, so the
// table does not compile.
template <auto Member> consteval Control row(const char* name, Kind kind, Place place)
{
    using Pointer = std::remove_reference_t<decltype(std::declval<PanelControls&>().*Member)>;
    // kindFits compares the widget class itself, so the pointer is taken off first: for
    // cboPlaylist, QComboBox* becomes QComboBox. The throw never runs in the program, since a
    // consteval function that reaches it is a compile error.
    if (!kindFits<std::remove_pointer_t<Pointer>>(kind))
        throw "the kind of the row does not fit the type of its member";
    // The index -1 marks a control outside any array, which makes objectName() return the bare
    // name.
    return made(name, -1, kind, &store<Member>, place);
}

// A row of a control array's element `Index`.
template <auto Member, std::size_t Index>
consteval Control row(const char* name, Kind kind, Place place)
{
    using Array = std::remove_reference_t<decltype(std::declval<PanelControls&>().*Member)>;
    // The index is checked against the array's own length: with four elements, 3 compiles and 4
    // does not. This also needs a member with a tuple size, such as std::array, so a single
    // control cannot be given an index.
    static_assert(Index < std::tuple_size_v<Array>, "no such element in the control array");
    using Pointer = typename Array::value_type;
    // All elements share one value_type, so the kind is checked against the array's element class
    // and not against the array.
    if (!kindFits<std::remove_pointer_t<Pointer>>(kind))
        throw "the kind of the row does not fit the type of its member";
    // The same Index goes into the row's data and into the storing function, so the number in the
    // object name and the slot that is filled cannot differ.
    return made(name, int(Index), kind, &storeAt<Member, Index>, place);
}

// The line breaks are part of the text as carriage return and line feed pairs, and the blank
// before the first one belongs to it too.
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
// The two literals join into one line whose only break is at its end, unlike kText3, which has a
// break after each of its lines.
constexpr const char* kText5 =
    "This sample application relies on code added recently to Dovra Socket Server - If a "
    "feature isn't working, check to make sure you have the latest BETA.\r\n";

constexpr const char* kPlayingItemNote =
    "Has the jukebox report each new item; remembered for later starts.";

// A short name that keeps the rows readable. Its value, -1, cannot be mistaken for a page, since
// pages count from 0.
constexpr int W = kOnWindow;
// These numbers are also the positions in kPageCaptions, and kEvents has to agree with kEventsPage
// in the header. A page that moves has to move in all three places.
constexpr int kCover = 0, kEvents = 1, kPlaylist = 2, kOptions = 3, kDevices = 4;

constexpr std::array kControls{
    // the member and its name, kind, then page, left, top, width, height, tab order, text, and
    // where the caption does not say it: accessible name, description; a text to show whole;
    // the edges it follows
    row<&PanelControls::cboPlaylist>("cboPlaylist", Kind::ComboBox,
                                     {W, 120, 120, 3195, 315, 28, "Combo1", "Playlist",
                                      "Picking a playlist has the jukebox load it"}),
    row<&PanelControls::txtArtist>("txtArtist", Kind::TextBox,
                                   {W, 120, 780, 3195, 315, 0, "", "Artist"}),
    row<&PanelControls::txtAlbum>("txtAlbum", Kind::TextBox,
                                  {W, 120, 1140, 3195, 285, 1, "", "Album"}),
    row<&PanelControls::txtTrack>("txtTrack", Kind::TextBox,
                                  {W, 120, 1500, 3195, 285, 2, "", "Track"}),
    row<&PanelControls::txtCURPLAYTIME>(
        "txtCURPLAYTIME", Kind::TextBox,
        {W, 120, 1980, 915, 315, 4, "", "Play time", "How far the item has played"}),
    row<&PanelControls::txtTOTALTIME>(
        "txtTOTALTIME", Kind::TextBox,
        {W, 2400, 1980, 915, 315, 3, "", "Total time", "The length of the item"}),
    row<&PanelControls::btn_Playlist, 0>("btn_Playlist", Kind::Button,
                                         {W, 120, 2460, 795, 315, 11, "Back"}),
    row<&PanelControls::btn_Playlist, 1>("btn_Playlist", Kind::Button,
                                         {W, 1020, 2460, 795, 315, 12, "Stop"}),
    row<&PanelControls::btn_Playlist, 2>("btn_Playlist", Kind::Button,
                                         {W, 1860, 2460, 795, 315, 13, "Play"}),
    row<&PanelControls::btn_Playlist, 3>("btn_Playlist", Kind::Button,
                                         {W, 2760, 2460, 795, 315, 14, "Next"}),
    row<&PanelControls::btnVol, 1>(
        "btnVol", Kind::Button,
        {W, 120, 2940, 795, 375, 9, "Vol -", nullptr, "Turns the volume down"}),
    row<&PanelControls::btnVol, 2>("btnVol", Kind::Button, {W, 1200, 2940, 1215, 375, 10, "Mute"}),
    row<&PanelControls::btnVol, 0>(
        "btnVol", Kind::Button,
        {W, 2760, 2940, 795, 375, 8, "Vol +", nullptr, "Turns the volume up"}),
    row<&PanelControls::Text3>("Text3", Kind::NoteBox,
                               {W, 120, 3420, 3495, 1155, 31, kText3, "Note on the sample script"}),
    row<&PanelControls::Text5>("Text5", Kind::NoteBox,
                               {W, 120, 4680, 3495, 915, 33, kText5, "Note on the server version"}),
    row<&PanelControls::SSTab1>(
        "SSTab1", Kind::TabControl,
        {W, 3780, 120, 5835, 5415, 5, "", "Pages", nullptr, nullptr, kAllEdges}),
    // Where the bar shows during loads, what the last load cut short got to, until the next
    // complete load of its kind; the bar covers it while it shows.
    // Both share the window's foot with the connection's state, at its right end: the state
    // takes what the window grows.
    row<&PanelControls::lblLoadMessage>("lblLoadMessage", Kind::Label,
                                        {W, 4200, 5580, 5415, 255, 43, "", "Load state",
                                         "How far the last load that stopped early got", nullptr,
                                         kRight | kBottom}),
    row<&PanelControls::ProgressBar1>("ProgressBar1", Kind::ProgressBar,
                                      {W, 4200, 5580, 5415, 255, 27, "", "Progress",
                                       "How far a playlist or device load has got", nullptr,
                                       kRight | kBottom}),

    row<&PanelControls::WebBrowser1>("WebBrowser1", Kind::WebView,
                                     {kCover, 420, 60, 5295, 4755, 6, "", "Cover page",
                                      "The server's web page of what plays", nullptr, kAllEdges}),
    row<&PanelControls::Text2>("Text2", Kind::NoteBox,
                               {kCover, 420, 4860, 5295, 495, 30, kText2, "Note on the cover page",
                                nullptr, nullptr, kLeft | kBottom}),
    row<&PanelControls::Text1>("Text1", Kind::LogBox,
                               {kEvents, 540, 120, 5115, 4935, 7, "", "Event log",
                                "Every message from the server, newest first", nullptr, kAllEdges}),
    // Wider than the layout's 675, and its caption moved right by as much: 32767 items of up to
    // 99:59 each run to five digits of hours, which the window's font does not fit in 675.
    row<&PanelControls::txtPlaylistTime>("txtPlaylistTime", Kind::TextBox,
                                         {kPlaylist, 480, 240, 1065, 315, 20, "", "Playlist time",
                                          "The playing time of the whole playlist", "88888:88:88"}),
    row<&PanelControls::Label3>("Label3", Kind::Label,
                                {kPlaylist, 1590, 300, 975, 315, 24, "Playlist Time"}),
    row<&PanelControls::Label1>("Label1", Kind::Label,
                                {kPlaylist, 3540, 300, 975, 315, 23, "Playlist Items"}),
    row<&PanelControls::txtPlayListSize>("txtPlayListSize", Kind::TextBox,
                                         {kPlaylist, 4560, 240, 795, 315, 21, "", "Playlist items",
                                          "The number of items in the playlist"}),
    row<&PanelControls::MSFlexGrid1>(
        "MSFlexGrid1", Kind::Grid,
        {kPlaylist, 480, 720, 5235, 4095, 22, "", "Playlist items grid",
         "The items of the playlist; double-click one to play it", nullptr, kAllEdges}),
    row<&PanelControls::btnPlaylist>("btnPlaylist", Kind::Button,
                                     {kPlaylist, 1860, 4920, 2655, 315, 29, "Load Playlist",
                                      nullptr, nullptr, nullptr, kLeft | kBottom}),
    row<&PanelControls::btnPlayingItem>("btnPlayingItem", Kind::Button,
                                        {kOptions, 1380, 360, 2955, 315, 15,
                                         "cdj:notify_playing_item[on]", nullptr,
                                         "Has the jukebox report each item as it starts playing"}),
    // What the notify button does, in the band between it and the announce box.
    row<&PanelControls::lblPlayingItemNote>("lblPlayingItemNote", Kind::Label,
                                            {kOptions, 420, 750, 5115, 255, 46, kPlayingItemNote,
                                             nullptr, nullptr, nullptr, kLeft | kTop | kRight}),
    row<&PanelControls::txtAnnounce>(
        "txtAnnounce", Kind::TextBox,
        {kOptions, 1380, 1200, 2955, 555, 17, "Hello, This is a test!", "Announce text",
         "What Announce Text has the server speak; Enter announces it"}),
    row<&PanelControls::btnAnnounce>("btnAnnounce", Kind::Button,
                                     {kOptions, 1380, 1800, 2955, 315, 16, "Announce Text"}),
    row<&PanelControls::Text4>(
        "Text4", Kind::NoteBox,
        {kOptions, 1080, 2220, 3495, 555, 32, kText4, "Note on the announce feature"}),
    row<&PanelControls::txtSearch>("txtSearch", Kind::TextBox,
                                   {kOptions, 1320, 3780, 2955, 315, 18, "artist = \"ZEMLO\"",
                                    "Search",
                                    "What Search and Start Playing looks for; Enter starts it"}),
    row<&PanelControls::btnSearch>(
        "btnSearch", Kind::Button,
        {kOptions, 1680, 4200, 2235, 315, 19, "Search and Start Playing"}),
    row<&PanelControls::DeviceTree>("DeviceTree", Kind::Tree,
                                    {kDevices, 480, 120, 5175, 4695, 25, "", "Devices",
                                     "The server's interface units, their devices and their codes",
                                     nullptr, kAllEdges}),
    row<&PanelControls::btnLoadDevices>("btnLoadDevices", Kind::Button,
                                        {kDevices, 2040, 4920, 2355, 315, 26, "Load Devices",
                                         nullptr, nullptr, nullptr, kLeft | kBottom}),
    // The server's address, below the search controls, where the page leaves a free band.
    row<&PanelControls::lblServer>("lblServer", Kind::Label,
                                   {kOptions, 420, 4575, 945, 255, 34, "Server"}),
    // The server's form widens with the page: the host and the cover page address take the
    // room, the port and the buttons keep to the right edge.
    row<&PanelControls::txtServerHost>("txtServerHost", Kind::TextBox,
                                       {kOptions, 1380, 4560, 2175, 270, 35, "", "Server host",
                                        nullptr, nullptr, kLeft | kTop | kRight}),
    row<&PanelControls::txtServerPort>(
        "txtServerPort", Kind::TextBox,
        {kOptions, 3615, 4560, 720, 270, 36, "", "Server port", nullptr, nullptr, kTop | kRight}),
    row<&PanelControls::btnApplyServer>(
        "btnApplyServer", Kind::Button,
        {kOptions, 4440, 4560, 1095, 270, 38, "Apply", nullptr,
         "Saves the server and the cover page and connects to that server", nullptr,
         kTop | kRight}),
    row<&PanelControls::lblCoverPage>("lblCoverPage", Kind::Label,
                                      {kOptions, 420, 4875, 945, 255, 39, "Cover page"}),
    row<&PanelControls::txtCoverPage>("txtCoverPage", Kind::TextBox,
                                      {kOptions, 1380, 4860, 4155, 270, 37, "",
                                       "Cover page address", nullptr, nullptr,
                                       kLeft | kTop | kRight}),
    row<&PanelControls::lblServerMessage>("lblServerMessage", Kind::Label,
                                          {kOptions, 420, 5160, 5115, 240, 40, "",
                                           "Server settings message", nullptr, nullptr,
                                           kLeft | kTop | kRight}),
    // Servers found on the local network, in the band between the announce note and the
    // search; "Find" beside the server's fields, above Apply.
    row<&PanelControls::lstFoundServers>(
        "lstFoundServers", Kind::Tree,
        {kOptions, 420, 3135, 5115, 585, 43, "", "Found servers",
         "Servers found on the local network; picking one fills in its host and port", nullptr,
         kLeft | kTop | kRight}),
    // Pairing with a server that serves only the panels it knows: atop the form's column of
    // buttons, where the whole key id keeps its line to be compared with the server's.
    row<&PanelControls::btnPairServer>(
        "btnPairServer", Kind::Button,
        {kOptions, 4440, 3900, 1095, 270, 48, "Pair\u2026", "Pair with the server",
         "Pairs this panel with a server that serves only the panels it knows, by the one-time "
         "code that the server shows",
         nullptr, kTop | kRight}),
    row<&PanelControls::btnFindServers>("btnFindServers", Kind::Button,
                                        {kOptions, 4440, 4230, 1095, 270, 42, "Find",
                                         "Find servers", "Looks for servers on the local network",
                                         nullptr, kTop | kRight}),
    // The saved server id, whether its key proves it, and the way to trust anew: above the
    // found servers, whose ids they are. The line widens with the page, the button keeps to
    // its right edge with the form's others.
    row<&PanelControls::lblServerId>("lblServerId", Kind::Label,
                                     {kOptions, 420, 2835, 4020, 255, 44, "", "Server id", nullptr,
                                      nullptr, kLeft | kTop | kRight}),
    row<&PanelControls::btnForgetServerId>(
        "btnForgetServerId", Kind::Button,
        {kOptions, 4440, 2820, 1095, 270, 45, "Forget id", nullptr,
         "Forgets the saved server id: the next server that answers is trusted as the first "
         "time, and its key saved",
         nullptr, kTop | kRight}),
    // The connection's state, in the strip below the left column's last note, up to where the
    // progress bar shows during loads.
    row<&PanelControls::lblConnection>("lblConnection", Kind::Label,
                                       {W, 120, 5640, 4020, 255, 41, "", "Connection state",
                                        nullptr, nullptr, kLeft | kRight | kBottom}),
    // The playlist's filter, below the grid and left of its button, where the page leaves room.
    row<&PanelControls::txtPlaylistFilter>(
        "txtPlaylistFilter", Kind::TextBox,
        {kPlaylist, 480, 4920, 1320, 315, 42, "", "Filter playlist",
         "Shows only the items whose texts contain what is typed; Ctrl+F comes here, Escape "
         "clears it",
         nullptr, kLeft | kBottom}),
    // How many items the filter lets through, right of the grid's button, where the row ends.
    row<&PanelControls::lblFilterCount>("lblFilterCount", Kind::Label,
                                        {kPlaylist, 4560, 4920, 1155, 315, 47, "", "Filter count",
                                         "How many items the filter shows", nullptr,
                                         kLeft | kBottom}),
};

// Indexed by page number, so kPlaylist, 2, is "Playlist". With the length fixed at 5, a sixth
// caption does not compile, but a missing one would leave a null pointer at the end.
constexpr std::array<const char*, 5> kPageCaptions{"CD Cover", "Events", "Playlist", "Options",
                                                   "Devices"};

} // namespace

// The span looks at the constant table itself, which lives as long as the program, so callers may
// keep it or pointers to its rows.
std::span<const Control> controls()
{
    return kControls;
}

// The position of a caption is its page number. The span stays valid for the whole run, like that
// of controls().
std::span<const char* const> pageCaptions()
{
    return kPageCaptions;
}

QString objectName(const Control& control)
{
    const QString name = QString::fromUtf8(control.name);
    // The test is for a negative index, since 0 is a real element: btn_Playlist with index 0
    // becomes "btn_Playlist_0", while cboPlaylist with -1 keeps its name. Without the suffix the
    // four btn_Playlist buttons would share one name.
    return control.index < 0 ? name : name + u'_' + QString::number(control.index);
}

// Width and height are worked out apart by the same rule. The result starts from `base` and not
// from the control's present place, so repeated resizing does not add up errors.
QRect grownRect(const QRect& base, unsigned follows, QSize growth)
{
    QRect grown = base;
    // Handles one direction, where `low` is the left or top edge and `high` the right or bottom
    // one. Without `high` nothing changes, whether `low` is set or not. The progress bar follows
    // left, right and bottom: for a growth of 100 by 50 its width gains 100, and its top moves
    // down by 50 while its height stays.
    const auto along = [follows](unsigned low, unsigned high, int extra, int& start, int& size) {
        if (follows & high) {
            if (follows & low)
                size += extra;
            else
                start += extra;
        }
    };
    // The four numbers are changed as plain ints and put together at the end, because QRect keeps
    // its corners: setLeft() on a QRect would change the width as well.
    int left = grown.left(), width = grown.width(), top = grown.top(), height = grown.height();
    along(kLeft, kRight, growth.width(), left, width);
    along(kTop, kBottom, growth.height(), top, height);
    return QRect(left, top, width, height);
}

int toPixels(int twips, double dpi)
{
    // The product is a double, so nothing is cut off before the rounding. At 96 dpi, 3195 twips
    // give exactly 213 pixels; at 120 dpi, 315 twips give 26.25 and so 26. A half is rounded away
    // from zero.
    return int(std::lround(twips * dpi / 1440.0));
}

} // namespace layout
