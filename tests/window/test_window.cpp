// SPDX-License-Identifier: MIT
#include "control_panel_commands.h"
#include "fake_link.h"
#include "load_devices.h"
#include "load_playlists.h"
#include "main_window.h"
#include "named_control.h"
#include "playlist_grid.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_layout.h"
#include "whole_text_tip.h"
#include "window_start.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace vocabulary;

namespace {

// QString objects rather than bare literals, so that an expression such as kScript + "init" builds
// a QString that compares directly with the entries of link.sent.
const QString kScript = kScriptPrefix;
const QString kJukebox = kJukeboxPrefix;

// The fields stand in the order of the warning callback's last two arguments, because Panel fills
// the struct by position from {text, title}.
struct Warning {
    QString text;
    QString title;
};

// A window on the fake link whose warning boxes are recorded instead of shown.
struct Panel {
    // Members are built in this order and destroyed in reverse: the window takes a reference to
    // link and its callback writes to warnings, so both must exist before the window and outlive
    // it.
    FakeLink link;
    QList<Warning> warnings;
    // Runs while the box is open.
    std::function<void()> whileWarning;
    // The callback holds this, so a Panel has to stay where it was built. The blank page address
    // keeps the web view from fetching anything during a test.
    MainWindow window{
        link, PanelConfig{QStringLiteral("localhost"), 12112, QUrl(QStringLiteral("about:blank"))},
        [this](QWidget*, const QString& text, const QString& title) {
            // Recorded before the hook runs, so the hook already finds its own warning in the
            // list.
            warnings.append({text, title});
            if (whileWarning)
                whileWarning();
        }};

    const PanelControls& controls() const { return window.controls(); }
};

// Tells whether a widget has the class and the settings that a table kind stands for. Where two
// kinds share one widget class, the settings decide between them.
bool hasKind(QWidget* widget, layout::Kind kind)
{
    using layout::Kind;
    switch (kind) {
    case Kind::ComboBox:
        // The static_cast runs only after qobject_cast has succeeded, so it is never applied to
        // another class.
        return qobject_cast<QComboBox*>(widget) && static_cast<QComboBox*>(widget)->isEditable();
    case Kind::TextBox:
        return qobject_cast<QLineEdit*>(widget) && widget->isEnabled();
    case Kind::NoteBox:
        // NoteBox and LogBox are both QPlainTextEdit: a disabled one is a note, an enabled one
        // with a permanent vertical scroll bar is a log. An enabled one without that scroll bar is
        // neither.
        return qobject_cast<QPlainTextEdit*>(widget) && !widget->isEnabled();
    case Kind::LogBox:
        return qobject_cast<QPlainTextEdit*>(widget) && widget->isEnabled() &&
               static_cast<QPlainTextEdit*>(widget)->verticalScrollBarPolicy() ==
                   Qt::ScrollBarAlwaysOn;
    case Kind::Button:
        return qobject_cast<QPushButton*>(widget);
    case Kind::Label:
        return qobject_cast<QLabel*>(widget);
    case Kind::TabControl:
        return qobject_cast<QTabWidget*>(widget);
    case Kind::ProgressBar:
        return qobject_cast<QProgressBar*>(widget);
    case Kind::WebView:
        return qobject_cast<QWebEngineView*>(widget);
    case Kind::Grid:
        return qobject_cast<QTableView*>(widget);
    case Kind::Tree:
        return qobject_cast<QTreeWidget*>(widget);
    }
    // Reached only for a value that matches no case. Without a default label, the compiler can
    // still warn when a new Kind has no case.
    return false;
}

// Reads the text through whichever class the widget turns out to have.
QString shownText(QWidget* widget)
{
    if (auto* box = qobject_cast<QLineEdit*>(widget))
        return box->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* note = qobject_cast<QPlainTextEdit*>(widget))
        return note->toPlainText();
    // Tab widgets, progress bars, web views, grids and trees end up here. An empty QString equals
    // the empty expected text, so the table rows of such controls must carry no text.
    return {};
}

// The tab bar's own style option for a tab, as it paints it.
struct TabOptions : QTabBar {
    // initStyleOption is protected in QTabBar. A derived class may name it, and the member pointer
    // obtained that way has type QTabBar::*, so it can be called on an ordinary tab bar. No
    // TabOptions object is ever made.
    static QStyleOptionTab of(const QTabBar& bar, int index)
    {
        QStyleOptionTab option;
        (bar.*(&TabOptions::initStyleOption))(&option, index);
        return option;
    }
};

// The caption a control shows and the width that its style gives the caption, in its font.
struct Caption {
    QString text;
    // In pixels, like the caption width it is compared with.
    int space = 0;
};

// Handles buttons and labels. Any other widget gives an empty Caption, which captionsFit rejects
// by its check for an empty text.
Caption captionOf(QWidget* widget)
{
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        // initFrom copies the general widget state such as rectangle, palette and font metrics,
        // but knows nothing of a button's text, which is therefore set by hand.
        option.initFrom(button);
        option.text = button->text();
        // The contents rectangle is what the style leaves inside the button's frame and margins,
        // so it is narrower than the button where the style draws these.
        return {button->text(), button->style()
                                    ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                                    .width()};
    }
    if (auto* label = qobject_cast<QLabel*>(widget))
        return {label->text(), label->contentsRect().width()};
    return {};
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
    // One shown window serves every row of the layout table.
    std::unique_ptr<Panel> m_shown;

private Q_SLOTS:
    void cleanupTestCase() { m_shown.reset(); }
    void everyMemberIsItsRowsControl();
    void layoutMatchesTable_data();
    void layoutMatchesTable();
    void tabControl();
    void tabOrderFollowsTable();
    void startup_data();
    void startup();
    void playlistReply_data();
    void playlistReply();
    void chooserAfterStart();
    void buttons_data();
    void buttons();
    void outOfRangeIndexSendsNothing();
    void captionsFit_data();
    void captionsFit();
    void playlistTimeShowsLongTotalWhole_data();
    void playlistTimeShowsLongTotalWhole();
    void enterClicksTheButton_data();
    void enterClicksTheButton();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void clickDuringALoad_data();
    void clickDuringALoad();
    void failedRestoreQueryChangesNothing();
    void cutLoadsSayWhereTheyStopped();

private:
    Panel& shownPanel();
};

// Builds the shared window at the first call and hands out the same one afterwards. Its current
// tab and box texts carry over between tests, so a caller has to select the page it needs.
Panel& TestWindow::shownPanel()
{
    if (!m_shown) {
        m_shown = std::make_unique<Panel>();
        m_shown->window.show();
        // The result is dropped because QVERIFY contains a plain return and cannot be used in a
        // function that returns a reference. layoutMatchesTable checks the exposure itself.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&m_shown->window);
    }
    return *m_shown;
}

void TestWindow::everyMemberIsItsRowsControl()
{
    // The members the rows fill, from the controls their names find: the same as the window's,
    // so no row names one control and fills another's member.
    Panel panel;
    // Starts with nothing filled in. Each row then stores the widget found under its name in the
    // member that the row claims.
    PanelControls byName;
    for (const layout::Control& entry : layout::controls())
        entry.store(byName, namedControl<QWidget>(panel.window, layout::objectName(entry)));
    QVERIFY(byName == panel.window.controls());
    // Two sets with nothing in them would also be equal, so this makes sure the comparison above
    // had real controls to compare.
    QVERIFY(byName != PanelControls{});
}

void TestWindow::layoutMatchesTable_data()
{
    // The rows carry only an index into layout::controls(), and the test looks the entry up again.
    // The object name serves as the row's tag in the report.
    QTest::addColumn<int>("row");
    int row = 0;
    for (const layout::Control& control : layout::controls())
        QTest::newRow(qPrintable(layout::objectName(control))) << row++;
}

void TestWindow::layoutMatchesTable()
{
    QFETCH(int, row);
    const layout::Control& entry = layout::controls()[size_t(row)];
    Panel& panel = shownPanel();
    // Positions and sizes are read from a live window, so a window that never reached the screen
    // fails here and not as a puzzling mismatch below.
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    auto& tabs = *panel.controls().SSTab1;
    QWidget* control = panel.window.findChild<QWidget*>(layout::objectName(entry));
    QVERIFY(control);
    QVERIFY2(hasKind(control, entry.kind), "kind or settings");

    const double dpi = panel.window.logicalDpiX();
    // Table measures are in twips, 1/1440 of an inch. At 96 dpi that makes 15 twips to a pixel, so
    // 1500 twips are 100 pixels.
    const auto px = [dpi](int twips) { return layout::toPixels(twips, dpi); };
    // Coordinates of a control on a page count from the corner of the whole tab widget, tab strip
    // included, and not from the corner of the page.
    QWidget* reference =
        entry.page == layout::kOnWindow ? static_cast<QWidget*>(&panel.window) : &tabs;
    if (entry.page != layout::kOnWindow) {
        QCOMPARE(control->parentWidget(), tabs.widget(entry.page));
        // A page that is not current may not have been laid out yet. Selecting it and letting
        // pending events run settles its geometry before it is measured.
        tabs.setCurrentIndex(entry.page);
        QTest::qWait(0);
    }
    // mapTo needs an ancestor as its target. Both choices of reference are one, as the parent
    // check has just shown for controls on a page.
    const QPoint corner = control->mapTo(reference, QPoint(0, 0));
    QCOMPARE(corner, QPoint(px(entry.left), px(entry.top)));
    QCOMPARE(control->size(), QSize(px(entry.width), px(entry.height)));

    QString expected = QString::fromUtf8(entry.text);
    // The table's note text uses CR LF and ends with one, while toPlainText gives plain LF. So
    // "a\r\nb\r\n" first loses its last two characters and then becomes "a\nb".
    if (entry.kind == layout::Kind::NoteBox) {
        // Checked first because chop(2) would cut two characters of real text from an entry
        // without the final line break.
        QVERIFY(expected.endsWith(QLatin1String("\r\n")));
        expected.chop(2);
        expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    QCOMPARE(shownText(control), expected);
}

void TestWindow::tabControl()
{
    Panel panel;
    auto& tabs = *panel.controls().SSTab1;
    QCOMPARE(tabs.tabPosition(), QTabWidget::West);
    QStringList captions;
    for (int i = 0; i < tabs.count(); ++i)
        captions << tabs.tabText(i);
    QCOMPARE(captions, (QStringList{"CD Cover", "Events", "Playlist", "Options", "Devices"}));
    QCOMPARE(tabs.currentIndex(), 0);
    // QFont::family() returns the family that was asked for, so this holds even on a machine
    // without Tahoma, where another font is drawn.
    QCOMPARE(tabs.tabBar()->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(tabs.tabBar()->font().pointSizeF(), 8.25);
    QVERIFY(panel.controls().ProgressBar1->isHidden());
    // The cover page leaves nothing on disk.
    QVERIFY(panel.controls().WebBrowser1->page()->profile()->isOffTheRecord());
    QCOMPARE(panel.window.windowTitle(), QStringLiteral("disc_panel"));
    const double dpi = panel.window.logicalDpiX();
    // At 96 dpi this comes to 650 by 396 pixels, from 9750 / 15 and 5940 / 15.
    QCOMPARE(panel.window.size(), QSize(layout::toPixels(9750, dpi), layout::toPixels(5940, dpi)));
}

void TestWindow::tabOrderFollowsTable()
{
    // Walking the focus chain from the first control meets the focusable ones in table order.
    Panel panel;
    std::vector<const layout::Control*> ordered;
    for (const layout::Control& control : layout::controls())
        ordered.push_back(&control);
    // Controls of one number keep their order in the table.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
    QStringList expected;
    for (const auto* control : ordered) {
        const QString name = layout::objectName(*control);
        if (panel.window.findChild<QWidget*>(name)->focusPolicy() != Qt::NoFocus)
            expected << name;
    }
    QVERIFY(!expected.contains(QStringLiteral("Label1")));
    // A control that hands its focus to an inner widget (the web view) counts by that widget.
    QSet<QString> names(expected.begin(), expected.end());
    const auto controlOf = [&names](QWidget* widget) {
        while (widget && !names.contains(widget->objectName()))
            widget = widget->parentWidget();
        return widget ? widget->objectName() : QString();
    };
    QStringList chain{QStringLiteral("txtArtist")};
    QWidget* widget = panel.controls().txtArtist->nextInFocusChain();
    for (int steps = 0; chain.size() < expected.size() && steps < 1000; ++steps) {
        const QString name = controlOf(widget);
        if (!name.isEmpty() && !chain.contains(name))
            chain << name;
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestWindow::startup_data()
{
    // Zero means connected, and any other result, negative ones included, must bring up one
    // warning.
    QTest::addColumn<int>("connectResult");
    QTest::addColumn<bool>("warned");
    QTest::newRow("connected") << 0 << false;
    QTest::newRow("refused") << 1 << true;
    QTest::newRow("socket error") << 5 << true;
    QTest::newRow("negative") << -1 << true;
}

void TestWindow::startup()
{
    QFETCH(int, connectResult);
    QFETCH(bool, warned);
    Panel panel;
    panel.link.connectResult = ConnectResult(connectResult);
    // A link that gets through while the box is open: the start's commands come after the box.
    panel.whileWarning = [&panel] { panel.link.connected = true; };
    QVERIFY(startWindow(panel.window));

    QCOMPARE(panel.link.connectedHost, QStringLiteral("localhost"));
    QCOMPARE(panel.link.connectedPort, quint16(12112));
    QCOMPARE(panel.link.sent, (QStringList{"<connect>", kScript + "init", kGetPlaylists,
                                           kJukebox + "playlist_getfilename"}));
    QCOMPARE(panel.warnings.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(panel.warnings[0].text,
                 QStringLiteral("Could not connect to TIRO - Did you change the IP and PORT in "
                                "this application 's code to point to that server (if not "
                                "local)?"));
        QCOMPARE(panel.warnings[0].title, QStringLiteral("Connect Error!"));
    }
    QCOMPARE(panel.controls().SSTab1->currentIndex(), 1);
}

void TestWindow::playlistReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("entries");
    // In these rows an entry is the quoted element without its first character and its last five:
    // "jazz.m3u" with its quotes has 10 characters, and the 4 of jazz stay.
    QTest::newRow("three") << R"(3,"jazz.m3u","rock.m3u","pop.m3u")"
                           << QStringList{"jazz", "rock", "pop"};
    QTest::newRow("zero") << "0" << QStringList{};
    // A count below zero acts like zero, even though a name follows.
    QTest::newRow("negative count") << R"(-2,"jazz.m3u")" << QStringList{};
    // The element has no closing quote and is 6 characters long, so taking 1 and 5 away leaves
    // nothing. It still counts as an entry.
    QTest::newRow("six characters give an empty entry") << R"(1,"a.m3u)" << QStringList{""};
    // The count limits the result: the second name is left out.
    QTest::newRow("count below the names") << R"(1,"jazz.m3u","rock.m3u")" << QStringList{"jazz"};
    QTest::newRow("names stay untrimmed") << R"(1," my list .m3u")" << QStringList{" my list "};
    // Replies that do not fit the form give what they hold.
    QTest::newRow("empty reply") << "" << QStringList{};
    QTest::newRow("count is no number") << R"(x,"jazz.m3u")" << QStringList{};
    QTest::newRow("fewer names than the count") << R"(3,"jazz.m3u")" << QStringList{"jazz"};
    // The first element has only 5 characters, too few to take 6 from. It adds no entry, yet the
    // element after it is still read.
    QTest::newRow("short element skipped") << R"(2,"a.m3,"rock.m3u")" << QStringList{"rock"};
}

void TestWindow::playlistReply()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, entries);
    QCOMPARE(decodePlaylistNames(reply), entries);
}

void TestWindow::chooserAfterStart()
{
    Panel panel;
    auto& chooser = *panel.controls().cboPlaylist;
    // The text from the layout table, shown until the start fills the chooser.
    QCOMPARE(chooser.currentText(), QStringLiteral("Combo1"));
    // Has to be set before startWindow, because the start itself asks for the playlists.
    panel.link.replies[kGetPlaylists] = QStringLiteral(R"(2,"jazz.m3u","rock.m3u")");
    QVERIFY(startWindow(panel.window));
    QCOMPARE(chooser.count(), 2);
    QCOMPARE(chooser.itemText(1), QStringLiteral("rock"));
    // QComboBox selects the first item added to an empty list by itself, so -1 shows that the fill
    // leaves nothing chosen.
    QCOMPARE(chooser.currentIndex(), -1);
    QCOMPARE(chooser.currentText(), QString());

    Panel empty;
    empty.link.replies[kGetPlaylists] = QStringLiteral("0");
    QVERIFY(startWindow(empty.window));
    auto& emptyChooser = *empty.controls().cboPlaylist;
    QCOMPARE(emptyChooser.count(), 0);
    // An empty list must clear the first text as well, or "Combo1" would look like a playlist.
    QCOMPARE(emptyChooser.currentText(), QString());
}

void TestWindow::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("announce");
    QTest::addColumn<QString>("search");
    // The complete command expected for one click, prefix included.
    QTest::addColumn<QString>("sent");
    const QString announce = QStringLiteral("Hello, This is a test!");
    const QString search = QStringLiteral("artist = \"ZEMLO\"");
    QTest::newRow("Back") << "btn_Playlist_0" << announce << search << kJukebox + "playlist_prev";
    QTest::newRow("Stop") << "btn_Playlist_1" << announce << search << kJukebox + "playlist_stop";
    QTest::newRow("Play") << "btn_Playlist_2" << announce << search << kJukebox + "playlist_play";
    // Unlike the other three playlist buttons, this one goes out with the script prefix.
    QTest::newRow("Next on the script")
        << "btn_Playlist_3" << announce << search << kScript + "next";
    QTest::newRow("Vol +") << "btnVol_0" << announce << search << kScript + "vol_plus";
    QTest::newRow("Vol -") << "btnVol_1" << announce << search << kScript + "vol_minus";
    QTest::newRow("Mute") << "btnVol_2" << announce << search << kScript + "vol_mute";
    QTest::newRow("notify") << "btnPlayingItem" << announce << search
                            << kJukebox + "notify_playing_item[on]";
    QTest::newRow("announce default")
        << "btnAnnounce" << announce << search << kScript + "speak[Hello, This is a test!]";
    // An empty box still sends the command, with nothing between the brackets.
    QTest::newRow("announce empty") << "btnAnnounce"
                                    << "" << search << kScript + "speak[]";
    // The box's text goes between the brackets exactly as typed: blanks are not trimmed, and
    // brackets, commas and quotes are not escaped.
    QTest::newRow("announce blanks and brackets")
        << "btnAnnounce"
        << " a] [b, \"c\" " << search << kScript + "speak[ a] [b, \"c\" ]";
    QTest::newRow("search default")
        << "btnSearch" << announce << search << kScript + "search[artist = \"ZEMLO\"]";
    QTest::newRow("search with ] and ,")
        << "btnSearch" << announce << "x],y" << kScript + "search[x],y]";
}

void TestWindow::buttons()
{
    QFETCH(QString, button);
    QFETCH(QString, announce);
    QFETCH(QString, search);
    QFETCH(QString, sent);
    Panel panel;
    // Both boxes are filled in every row, so a button that read the wrong box would send the wrong
    // text.
    panel.controls().txtAnnounce->setText(announce);
    panel.controls().txtSearch->setText(search);
    auto& control = namedControl<QPushButton>(panel.window, button);
    // click() works on a button of a window that was never shown. As this panel is not started
    // either, sent holds nothing but the clicks' commands.
    control.click();
    control.click();
    // Every click sends again: the panel keeps no state of its own.
    QCOMPARE(panel.link.sent, (QStringList{sent, sent}));
}

// Calls the handlers directly, as no button passes such an index. The first values lie just
// outside the valid ranges, 0 to 3 for playlist buttons and 0 to 2 for volume buttons, and the
// others are the limits of qint16.
void TestWindow::outOfRangeIndexSendsNothing()
{
    FakeLink link;
    CommandChannels channels(link);
    QLineEdit announce, search;
    ControlPanelCommands commands(announce, search, channels);
    for (qint16 index : {qint16(-1), qint16(4), qint16(-32768), qint16(32767)})
        commands.btn_Playlist_Click(index);
    for (qint16 index : {qint16(-1), qint16(3)})
        commands.btnVol_Click(index);
    QVERIFY(link.sent.isEmpty());
}

void TestWindow::captionsFit_data()
{
    // A tab by its page's number, any other control by its name.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    for (const layout::Control& control : layout::controls()) {
        // A label without a caption shows a text of the moment, which it elides itself.
        const bool captioned = *control.text != '\0';
        if (captioned &&
            (control.kind == layout::Kind::Button || control.kind == layout::Kind::Label)) {
            const QString name = layout::objectName(control);
            // A tab number of -1 marks a control that is measured by captionOf.
            QTest::newRow(qPrintable(name)) << name << control.page << -1;
        }
    }
    // Captions come in page order, so counting them gives the tab's index.
    int page = 0;
    for (const char* caption : layout::pageCaptions()) {
        QTest::newRow(qPrintable(QStringLiteral("tab ") + QString::fromUtf8(caption)))
            << "SSTab1" << layout::kOnWindow << page;
        ++page;
    }
}

void TestWindow::captionsFit()
{
    QFETCH(QString, control);
    QFETCH(int, page);
    QFETCH(int, tab);
    Panel& panel = shownPanel();
    if (page != layout::kOnWindow) {
        panel.controls().SSTab1->setCurrentIndex(page); // places the page's controls
        QTest::qWait(0);
    }
    QWidget* widget = panel.window.findChild<QWidget*>(control);
    QVERIFY(widget);
    Caption caption;
    if (tab >= 0) {
        // The strip runs down the side: the style lays a tab's caption out along the tab.
        QTabBar* bar = static_cast<QTabWidget*>(widget)->tabBar();
        // The option describes the tab as the bar would paint it, which the style needs to work
        // out the text rectangle.
        QStyleOptionTab option = TabOptions::of(*bar, tab);
        const QRect textRect = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        // The rectangle may come back upright or lying, and the longer side is the one the caption
        // runs along: 20 by 70 gives 70 pixels.
        caption = {option.text, std::max(textRect.width(), textRect.height())};
        // The text must be measured in the tab bar's font, not in that of the tab widget found by
        // name.
        widget = bar;
    } else {
        caption = captionOf(widget);
    }
    // Without this, an empty caption would pass the width check with 0 <= 0.
    QVERIFY(!caption.text.isEmpty());
    const int width = QFontMetrics(widget->font()).horizontalAdvance(caption.text);
    // The message names the family really in use, through QFontInfo, because a substitute font is
    // a likely reason for a caption that is too wide.
    QVERIFY2(width <= caption.space, qPrintable(QStringLiteral("\"%1\" takes %2 px of %3 px in %4")
                                                    .arg(caption.text)
                                                    .arg(width)
                                                    .arg(caption.space)
                                                    .arg(QFontInfo(widget->font()).family())));
}

void TestWindow::playlistTimeShowsLongTotalWhole_data()
{
    QTest::addColumn<QString>("total");
    QTest::newRow("the jukebox's 32767 items of the demo") << "2179:46:16";
    QTest::newRow("32767 items of 99:59") << "54606:27:13";
}

void TestWindow::playlistTimeShowsLongTotalWhole()
{
    QFETCH(QString, total);
    Panel& panel = shownPanel();
    panel.controls().SSTab1->setCurrentIndex(2);
    auto& box = *panel.controls().txtPlaylistTime;
    // In the window's own font, neither condensed nor smaller.
    QCOMPARE(box.font(), panel.window.font());
    const int needed = QFontMetrics(box.font()).horizontalAdvance(total);
    QVERIFY2(needed <= WholeTextTip::textWidth(box, box.size()),
             qPrintable(QStringLiteral("\"%1\" takes %2 px of %3 px")
                            .arg(total)
                            .arg(needed)
                            .arg(WholeTextTip::textWidth(box, box.size()))));
    box.setText(total);
    // A box scrolls its text to the cursor when it paints: the cursor at the start shows where
    // the text begins, and at the end (where a load leaves it) it must stand the whole text's
    // width further, not less, as it would in a text scrolled to show its end.
    const auto cursorLeft = [&box] {
        box.grab();
        return box.inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    box.home(false);
    const int start = cursorLeft();
    box.end(false);
    QCOMPARE(cursorLeft() - start, needed);
    QCOMPARE(box.toolTip(), QString());
    // Its caption stands clear of it.
    QVERIFY(box.geometry().right() < panel.controls().Label3->geometry().left());
}

void TestWindow::enterClicksTheButton_data()
{
    QTest::addColumn<QString>("box");
    // Return and the keypad's Enter are different key codes in Qt, so both are tried. The code
    // travels as an int and is cast back for keyClick.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Return in the announce box")
        << "txtAnnounce" << int(Qt::Key_Return) << "Dinner is ready"
        << kScript + "speak[Dinner is ready]";
    QTest::newRow("keypad Enter in the announce box")
        << "txtAnnounce" << int(Qt::Key_Enter) << "" << kScript + "speak[]";
    QTest::newRow("Return in the search box")
        << "txtSearch" << int(Qt::Key_Return) << "artist = \"X\""
        << kScript + "search[artist = \"X\"]";
    QTest::newRow("keypad Enter in the search box")
        << "txtSearch" << int(Qt::Key_Enter) << "x],y" << kScript + "search[x],y]";
}

void TestWindow::enterClicksTheButton()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    Panel panel;
    auto& edit = namedControl<QLineEdit>(panel.window, box);
    edit.setText(text);
    QTest::keyClick(&edit, Qt::Key(key));
    QTest::keyClick(&edit, Qt::Key(key));
    // One command for each key press, the same as for a click on the button beside the box.
    QCOMPARE(panel.link.sent, (QStringList{sent, sent}));
    // Other keys only type.
    QTest::keyClick(&edit, Qt::Key_A);
    QCOMPARE(panel.link.sent.size(), 2);
}

void TestWindow::everyControlIsNamed_data()
{
    QTest::addColumn<int>("row");
    int row = 0;
    for (const layout::Control& control : layout::controls())
        QTest::newRow(qPrintable(layout::objectName(control))) << row++;
}

void TestWindow::everyControlIsNamed()
{
    QFETCH(int, row);
    const layout::Control& entry = layout::controls()[size_t(row)];
    Panel& panel = shownPanel();
    QWidget* widget = panel.window.findChild<QWidget*>(layout::objectName(entry));
    QVERIFY(widget);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // Qt on Unix names a combo box by the text it shows, which may be empty, and leaves the name
    // to its edit field.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        accessible = QAccessible::queryAccessibleInterface(combo->lineEdit());
    QVERIFY(accessible);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
    // What a screen reader says: the table's name, or else the caption.
    QCOMPARE(accessible->text(QAccessible::Name),
             QString::fromUtf8(entry.accessibleName ? entry.accessibleName : entry.text));
    if (entry.description)
        QCOMPARE(accessible->text(QAccessible::Description), QString::fromUtf8(entry.description));
}

namespace {

// A small house for the device tree: one unit of `devices` devices of two codes each.
void setHouse(FakeLink& link, int devices)
{
    link.replies[kNumDovras] = QStringLiteral("1");
    link.replies[kNumDevices] = QString::number(devices);
    // Devices are numbered from 1, but their codes are asked for by name. With 10 devices this
    // sets 22 replies: the two counts, then a name and a code count for each device.
    for (int d = 1; d <= devices; ++d) {
        const QString name = QStringLiteral("dev%1").arg(d);
        link.replies[getDeviceName(d)] = name;
        link.replies[getNumCodes(name)] = QStringLiteral("2");
    }
}

// Starts a load as the user would: a playlist announced by the jukebox, or "Load Devices".
void startLoad(Panel& panel, bool devices)
{
    // The playlist message announces 300 items, which gives a load long enough to be interrupted.
    if (devices)
        panel.controls().btnLoadDevices->click();
    else
        panel.link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[300,20:00]"));
}

// Runs the event loop until the link is idle and neither loader is at work. Returns false if that
// does not happen within qWaitFor's time limit, so callers must check the result.
bool loadEnded(Panel& panel)
{
    return QTest::qWaitFor([&panel] {
        return panel.link.idle() && !panel.window.playlistGrid().loading() &&
               !panel.window.deviceLoader().loading();
    });
}

} // namespace

void TestWindow::clickDuringALoad_data()
{
    QTest::addColumn<bool>("devices");
    QTest::newRow("playlist") << false;
    QTest::newRow("device tree") << true;
}

void TestWindow::clickDuringALoad()
{
    // A click during a load goes out at once, between the load's requests, and the load's own
    // requests keep their order: without the click, the server sees a load alone.
    QFETCH(bool, devices);
    // The reference run: same house, same load, no click.
    Panel alone;
    setHouse(alone.link, 10);
    QVERIFY(startWindow(alone.window));
    // Drops the commands of the start, so the list holds the load's requests alone.
    alone.link.sent.clear();
    startLoad(alone, devices);
    QVERIFY(loadEnded(alone));

    Panel panel;
    setHouse(panel.link, 10);
    QVERIFY(startWindow(panel.window));
    panel.link.sent.clear();
    // Set after the start, so that only the load is slowed down. The reference run needs no pace,
    // since only the order of requests is compared.
    panel.link.pace = std::chrono::milliseconds(1);
    startLoad(panel, devices);
    QTRY_VERIFY(panel.link.sent.size() >= 5);
    // If the load had already ended, the click would not interrupt anything and the test would
    // prove nothing.
    QVERIFY(panel.window.playlistGrid().loading() || panel.window.deviceLoader().loading());
    panel.controls().btn_Playlist[1]->click();
    const QString stop = kJukebox + "playlist_stop";
    QCOMPARE(panel.link.sent.last(), stop); // out inside the click
    QVERIFY(loadEnded(panel));

    const qsizetype at = panel.link.sent.indexOf(stop);
    // Requests of the load must stand on both sides of the click's command, so it is neither first
    // nor last.
    QVERIFY(at > 0 && at < panel.link.sent.size() - 1);
    QStringList withoutClick = panel.link.sent;
    withoutClick.removeAt(at);
    QCOMPARE(withoutClick, alone.link.sent);
}

void TestWindow::failedRestoreQueryChangesNothing()
{
    // A new connection restores the session once; a chooser fill that gets no reply leaves the
    // chooser as it is and asks the link for nothing more.
    Panel panel;
    panel.link.replies[kGetPlaylists] = QStringLiteral(R"(2,"jazz.m3u","rock.m3u")");
    QVERIFY(startWindow(panel.window));
    auto& chooser = *panel.controls().cboPlaylist;
    QCOMPARE(chooser.count(), 2);
    panel.link.failWith = RequestFailure::Overdue;
    panel.link.failFor = [](const QString& text) { return text == kGetPlaylists; };
    // A different list, so that a chooser filled in spite of the failure would show by its count
    // and its names.
    panel.link.replies[kGetPlaylists] = QStringLiteral(R"(1,"other.m3u")");
    const int connects = panel.link.connectCalls;
    panel.link.sent.clear();

    panel.link.restore();
    // Waits for the restore to send something first, because loadEnded could be true at once if
    // nothing had begun.
    QTRY_VERIFY(!panel.link.sent.isEmpty());
    QVERIFY(loadEnded(panel));
    // The next command sent is the click's: no second restore came in between.
    panel.controls().btnVol[0]->click();
    // The failed request does not stop the one after it, and there is no "<connect>" entry, as the
    // link came back by itself.
    QCOMPARE(panel.link.sent,
             (QStringList{kScript + "init", kGetPlaylists, kJukebox + "playlist_getfilename",
                          kScript + "vol_plus"}));
    QCOMPARE(panel.link.connectCalls, connects);
    QCOMPARE(chooser.count(), 2);
    QCOMPARE(chooser.itemText(1), QStringLiteral("rock"));
}

void TestWindow::cutLoadsSayWhereTheyStopped()
{
    // A load cut short says how far it got, in the window and to screen readers, until the
    // next load of its kind completes; never in a box.
    Panel panel;
    setHouse(panel.link, 3);
    QVERIFY(startWindow(panel.window));
    auto& label = *panel.controls().lblLoadMessage;
    QCOMPARE(label.text(), QString());
    panel.link.failWith = RequestFailure::Overdue;
    // Item 3 fails after items 1 and 2 have arrived, and dev2 fails after its own node is in the
    // tree. Both loads thus stop partway and not at their first request.
    panel.link.failFor = [](const QString& text) {
        return text == kJukebox + playlist_getitem(3) || text == getNumCodes("dev2");
    };

    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[5,9:00]"));
    QVERIFY(loadEnded(panel));
    const QString playlistCut = QStringLiteral("Playlist load cut short: 2 of 5 items");
    QCOMPARE(label.text(), playlistCut);
    QVERIFY(label.accessibleName().contains(playlistCut));
    panel.controls().btnLoadDevices->click();
    QVERIFY(loadEnded(panel));
    // Root, unit, the first device and its two codes, the second device.
    const QString treeCut = QStringLiteral("Device tree incomplete: stopped at 6 nodes");
    // Too long for the strip together: its start shows, the tip holds both.
    QCOMPARE(label.toolTip(), playlistCut + QStringLiteral("; ") + treeCut);
    // Only the start is compared, since the visible text may be shortened. The tip and the
    // accessible name carry the rest.
    QVERIFY(label.text().startsWith(playlistCut));
    QVERIFY(label.accessibleName().contains(treeCut));

    panel.link.failFor = nullptr;
    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("playlist_size[5,9:00]"));
    QVERIFY(loadEnded(panel));
    // A completed playlist load removes its own message and leaves that of the device tree
    // standing.
    QCOMPARE(label.text(), treeCut);
    panel.controls().btnLoadDevices->click();
    QVERIFY(loadEnded(panel));
    // With both loads completed, nothing is left to report.
    QCOMPARE(label.text(), QString());
    QVERIFY(panel.warnings.isEmpty());
}

// TestWindow has Q_OBJECT in a .cpp file, so the code that moc generates for it must be included
// here, after the class. Without it the meta-object's symbols would be missing at link time.
DISC_WIDGET_TEST_MAIN(TestWindow)
#include "test_window.moc"
