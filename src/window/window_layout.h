// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QString>

#include <span>

struct PanelControls;
class QWidget;

// The window's whole layout as data: the window builds its controls from this table, and the
// layout test checks the built window against the same table. Places and sizes are in twips
// (1/1440 inch); a control on a page is placed from the tab control's top left corner, tab
// strip included.
namespace layout {

enum class Kind {
    ComboBox, // editable text field with a drop-down list
    TextBox,  // single-line, editable
    NoteBox,  // multi-line, disabled: a fixed note for the user
    LogBox,   // multi-line with a vertical scroll bar, enabled
    Button,
    Label,
    TabControl,
    ProgressBar, // hidden until a load uses it
    WebView,
    Grid,
    Tree,
};

inline constexpr int kOnWindow = -1;

// The edges of its parent that a control keeps its distance to when the window grows, as an
// anchor does: a control that follows both edges of a side grows with the window, one that
// follows the right or the bottom edge alone moves with it and keeps its size. A page's edges
// are those of the tab control. Every control follows the left and the top edge unless its row
// says otherwise.
enum Edge : unsigned { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
inline constexpr unsigned kLeftTop = kLeft | kTop;
inline constexpr unsigned kAllEdges = kLeft | kTop | kRight | kBottom;

// Puts the control built for a row into the row's own member of PanelControls.
using Store = void (*)(PanelControls& controls, QWidget& control);

// A row of the table; each row is made by row<&PanelControls::member>() (window_layout.cpp),
// which checks at compile time that the kind fits the member's type.
struct Control {
    const char* name;
    int index; // the index in its control array, or -1
    Kind kind;
    Store store;
    int page; // kOnWindow, or the tab page's number
    int left;
    int top;
    int width;
    int height;
    int tabOrder;
    const char* text; // caption or initial text, UTF-8
    // What a screen reader says for a control whose caption does not name it, and what it adds.
    const char* accessibleName = nullptr;
    const char* description = nullptr;
    // The widest text the box must show whole, at the window's font, neither condensed nor
    // smaller: the row's width is made for it, and the layout test checks that it fits.
    const char* fitsWhole = nullptr;
    unsigned follows = kLeftTop;
};

inline constexpr int kClientWidth = 9750;
inline constexpr int kClientHeight = 5940;
inline constexpr const char* kCaption = "disc_panel";

std::span<const Control> controls();
std::span<const char* const> pageCaptions();

// The page the window shows once it has loaded.
inline constexpr int kEventsPage = 1;

// The control's unique object name: its name, and for a control array "_" and its index.
QString objectName(const Control& control);

// The control's place and size in a window `growth` larger than the smallest, from its place
// and size in the smallest (`base`), as the edges it follows have them.
QRect grownRect(const QRect& base, unsigned follows, QSize growth);

// Pixels for a length in twips at the given logical dots per inch (15 twips a pixel at 96).
int toPixels(int twips, double dpi);

} // namespace layout
