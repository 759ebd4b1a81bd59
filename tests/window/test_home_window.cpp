// SPDX-License-Identifier: MIT
// The window as it is used at home: it grows, keeps its size between runs, takes the media keys
// and Ctrl+F, follows what plays when asked, and shows every cut text whole in its tooltip.
#include "fake_link.h"
#include "main_window.h"
#include "named_control.h"
#include "now_playing.h"
#include "panel_options.h"
#include "vocabulary.h"
#include "widget_test_main.h"
#include "window_layout.h"
#include "window_on_fake_link.h"
#include "window_size.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>

using namespace vocabulary;

namespace {

// Kept as QString, so that adding a plain literal such as "init" gives a whole command that
// compares directly with the link's list of sent commands.
const QString kScript = kScriptPrefix;
const QString kJukebox = kJukeboxPrefix;

struct Panel : WindowOnFakeLink {
    // Keyboard tests need more than a visible window: a widget gets real focus only once its
    // window is active. Returns false if activation times out, so callers wrap it in QVERIFY.
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Says by kind which controls should get larger with the window. It does not look at the follows
// flags, so resizeFollowsTheTable can hold the flags in the table against it.
bool grows(const layout::Control& control)
{
    using layout::Kind;
    // The list of found servers sits between fixed controls of the Options page: it widens only.
    if (qstrcmp(control.name, "lstFoundServers") == 0)
        return false;
    const Kind kind = control.kind;
    return kind == Kind::TabControl || kind == Kind::Grid || kind == Kind::LogBox ||
           kind == Kind::Tree || kind == Kind::WebView;
}

bool widens(const layout::Control& control)
{
    static const QStringList lines{"lblConnection",   "lblPlayingItemNote", "lblServerMessage",
                                   "lstFoundServers", "txtServerHost",      "txtCoverPage",
                                   "lblServerId"};
    return lines.contains(QLatin1String(control.name));
}

// What keeps to the right edge: the load's bar and message at the window's foot, the server
// form's port and buttons on the "Options" page.
bool movesRight(const layout::Control& control)
{
    static const QStringList right{"ProgressBar1",   "lblLoadMessage", "txtServerPort",
                                   "btnApplyServer", "btnFindServers", "btnForgetServerId",
                                   "btnPairServer"};
    return right.contains(QLatin1String(control.name));
}

// What the link records after load(), in this order. "<connect>" has to stay first: followPlaying
// drops it with mid(1) to get the list expected after a restored connection.
QStringList startCommands()
{
    return {"<connect>", kScript + "init", kGetPlaylists, kJukebox + "playlist_getfilename"};
}

} // namespace

class TestHomeWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grownRect_data();
    void grownRect();
    void resizeFollowsTheTable_data();
    void resizeFollowsTheTable();
    void neverSmallerThanTheLayout();
    void sizeInTheSettingsFile_data();
    void sizeInTheSettingsFile();
    void windowKeepsItsSize();
    void mediaKeysClickTheirButtons_data();
    void mediaKeysClickTheirButtons();
    void typingStaysText();
    void findGoesToTheFilter();
    void followPlaying_data();
    void followPlaying();
    void notifyChoiceIsKeptForTheNextStarts();
    void cutTextsShowWholeInTheirTooltip_data();
    void cutTextsShowWholeInTheirTooltip();
    void lostLinkForgetsWhatPlays();
    void stripShowsItsWholeTextWhereThereIsRoom();
};

void TestHomeWindow::grownRect_data()
{
    QTest::addColumn<unsigned>("follows");
    QTest::addColumn<QRect>("grown");
    using namespace layout;
    // A control at (10, 20), 30 by 40, in a window 100 wider and 50 higher.
    QTest::newRow("left and top") << kLeftTop << QRect(10, 20, 30, 40);
    // An edge pair followed on both sides stretches the control: 30 + 100 = 130 wide and 40 + 50 =
    // 90 high, with the corner unmoved.
    QTest::newRow("all edges") << kAllEdges << QRect(10, 20, 130, 90);
    // Following the bottom without the top moves the control instead: y becomes 20 + 50 = 70 and
    // the height stays 40. The cast is there because QTest checks that each value has exactly the
    // type its column was declared with.
    QTest::newRow("left and bottom") << unsigned(kLeft | kBottom) << QRect(10, 70, 30, 40);
    QTest::newRow("right and top") << unsigned(kRight | kTop) << QRect(110, 20, 30, 40);
    QTest::newRow("left, right, bottom")
        << unsigned(kLeft | kRight | kBottom) << QRect(10, 70, 130, 40);
}

void TestHomeWindow::grownRect()
{
    QFETCH(unsigned, follows);
    QFETCH(QRect, grown);
    QCOMPARE(layout::grownRect(QRect(10, 20, 30, 40), follows, QSize(100, 50)), grown);
}

void TestHomeWindow::resizeFollowsTheTable_data()
{
    QTest::addColumn<QList<QSize>>("growths"); // the window's sizes in turn, over the smallest
    QTest::newRow("default") << QList<QSize>{{0, 0}};
    QTest::newRow("larger") << QList<QSize>{{420, 260}};
    // Growing and then shrinking again must end at the starting places, which fails if positions
    // drift with each resize.
    QTest::newRow("back to default") << QList<QSize>{{420, 260}, {0, 0}};
    // Growth in one direction only shows up a mix of width and height that equal growths would
    // hide.
    QTest::newRow("wider only") << QList<QSize>{{300, 0}};
}

void TestHomeWindow::resizeFollowsTheTable()
{
    QFETCH(QList<QSize>, growths);
    Panel panel;
    panel.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    const QSize smallest = panel.window.smallestSize();
    QCOMPARE(panel.window.size(), smallest);
    for (const QSize& growth : growths)
        panel.window.resize(smallest + growth);
    const QSize growth = growths.last();
    QCOMPARE(panel.window.size(), smallest + growth);

    auto& tabs = *panel.controls().SSTab1;
    const double dpi = panel.window.logicalDpiX();
    const auto px = [dpi](int twips) { return layout::toPixels(twips, dpi); };
    int following = 0;
    for (const layout::Control& entry : layout::controls()) {
        const QString name = layout::objectName(entry);
        QWidget* control = panel.window.findChild<QWidget*>(name);
        QWidget* reference = &panel.window;
        if (entry.page != layout::kOnWindow) {
            tabs.setCurrentIndex(entry.page);
            QTest::qWait(0);
            reference = &tabs;
        }
        const QRect base(px(entry.left), px(entry.top), px(entry.width), px(entry.height));
        const QRect placed(control->mapTo(reference, QPoint(0, 0)), control->size());
        QVERIFY2(placed == layout::grownRect(base, entry.follows, growth), qPrintable(name));
        // What grows with the window is what holds more when larger; every other control
        // keeps its size, and moves only when it follows the bottom edge.
        const QSize extra = grows(entry) ? growth : QSize(0, 0);
        // Lines of text widen: the connection's state at the window's foot, and the notes and
        // messages of the pages.
        if (widens(entry))
            QVERIFY2(placed.size() == base.size() + QSize(growth.width(), 0), qPrintable(name));
        else
            QVERIFY2(placed.size() == base.size() + extra, qPrintable(name));
        const bool movesDown = (entry.follows & layout::kBottom) && !(entry.follows & layout::kTop);
        const int down = movesDown ? growth.height() : 0;
        const int right = movesRight(entry) ? growth.width() : 0;
        QVERIFY2(placed.topLeft() == base.topLeft() + QPoint(right, down), qPrintable(name));
        following += grows(entry);
    }
    QCOMPARE(following, 5);
}

void TestHomeWindow::neverSmallerThanTheLayout()
{
    Panel panel;
    panel.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    QCOMPARE(panel.window.minimumSize(), panel.window.smallestSize());
    // Less than the smallest size in both directions; the minimum size makes Qt hold the window at
    // its limit.
    panel.window.resize(200, 100);
    QCOMPARE(panel.window.size(), panel.window.smallestSize());
}

void TestHomeWindow::sizeInTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size"); // an empty size for none
    QTest::addColumn<QString>("problem");
    // %1 takes the value as found, in quotes, and %2 the key. FILE stands for the path, which is
    // known only once the test has made its temporary directory.
    const QString ignored = "disc_panel: ignored %1 for [window] %2 in the settings file FILE: the "
                            "size must be whole pixels from 650x396 to 16384x16384; the window "
                            "opens at its smallest size\n";
    // With neither width nor height in the file there is nothing to complain of, unlike "one
    // missing" below, where a lone width is reported.
    QTest::newRow("none") << QByteArray("[server]\nport=1\n") << QSize() << QString();
    QTest::newRow("good") << QByteArray("[window]\nwidth=900\nheight=700\n") << QSize(900, 700)
                          << QString();
    // The lower limit itself is accepted.
    QTest::newRow("the smallest") << QByteArray("[window]\nwidth=650\nheight=396\n")
                                  << QSize(650, 396) << QString();
    QTest::newRow("not a number") << QByteArray("[window]\nwidth=wide\nheight=700\n") << QSize()
                                  << ignored.arg("\"wide\"", "width");
    // The width of 900 is good, but a height of 300 is under 396, and one bad value drops the
    // whole size.
    QTest::newRow("smaller than the layout") << QByteArray("[window]\nwidth=900\nheight=300\n")
                                             << QSize() << ignored.arg("\"300\"", "height");
    QTest::newRow("negative") << QByteArray("[window]\nwidth=-900\nheight=700\n") << QSize()
                              << ignored.arg("\"-900\"", "width");
    QTest::newRow("too large") << QByteArray("[window]\nwidth=99999\nheight=700\n") << QSize()
                               << ignored.arg("\"99999\"", "width");
    QTest::newRow("one missing") << QByteArray("[window]\nwidth=900\n") << QSize()
                                 << ignored.arg("(missing)", "height");
}

void TestHomeWindow::sizeInTheSettingsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disc_panel.conf"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the text to disk, so readSize opens a complete file.
    out.close();
    const window_size::Read read = window_size::readSize(path, QSize(650, 396));
    // No size read becomes a default QSize, the same value the rows without a good size hold.
    QCOMPARE(read.size.value_or(QSize()), size);
    // replace() changes its string in place, so it works on a copy and leaves the row's text for
    // the next check.
    QCOMPARE(read.problem, QString(problem).replace(QLatin1String("FILE"), path));
    QCOMPARE(read.problem.count(u'\n'), problem.isEmpty() ? 0 : 1);

    // Saved back beside what the file held, and read again as saved.
    QVERIFY(window_size::saveSize(path, QSize(1000, 800)));
    // This holds for the rows with bad or missing values too: saving replaces them with a pair
    // that reads back.
    QCOMPARE(window_size::readSize(path, QSize(650, 396)).size, std::optional(QSize(1000, 800)));
    if (file.startsWith("[server]")) {
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(in.readAll().contains("port=1"));
    }
}

void TestHomeWindow::windowKeepsItsSize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disc_panel.conf"));
    const QByteArray file = "; the user's own note\n[server]\nport=4000\n[window]\nwidth=900\n"
                            "height=700\n";
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    PanelConfig config{QStringLiteral("localhost"), 12112, QUrl(QStringLiteral("about:blank")),
                       path};
    {
        WindowOnFakeLink first(config);
        MainWindow& window = first.window;
        window.openAtKeptSize();
        QCOMPARE(window.size(), QSize(900, 700));
        // Not resized: the file stays as the user wrote it.
        window.keepSize();
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), file);
        window.resize(1100, 750);
        window.keepSize();
    }
    WindowOnFakeLink second(config);
    MainWindow& again = second.window;
    again.openAtKeptSize();
    QCOMPARE(again.size(), QSize(1100, 750));
}

void TestHomeWindow::mediaKeysClickTheirButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("playing"); // as the media control says
    QTest::addColumn<QStringList>("sent");
    const QStringList play{kJukebox + "playlist_play"};
    const QStringList stop{kJukebox + "playlist_stop"};
    // X's XF86AudioPlay, the Play/Pause key of most keyboards, is Qt's Key_MediaPlay.
    QTest::newRow("Play/Pause while stopped plays") << int(Qt::Key_MediaPlay) << false << play;
    QTest::newRow("Play/Pause while playing stops") << int(Qt::Key_MediaPlay) << true << stop;
    QTest::newRow("toggle key while stopped plays")
        << int(Qt::Key_MediaTogglePlayPause) << false << play;
    QTest::newRow("toggle key while playing stops")
        << int(Qt::Key_MediaTogglePlayPause) << true << stop;
    QTest::newRow("Pause while playing stops") << int(Qt::Key_MediaPause) << true << stop;
    QTest::newRow("Pause while stopped does nothing")
        << int(Qt::Key_MediaPause) << false << QStringList();
    QTest::newRow("Stop") << int(Qt::Key_MediaStop) << true << stop;
    QTest::newRow("Next") << int(Qt::Key_MediaNext) << false << QStringList{kScript + "next"};
    QTest::newRow("Previous") << int(Qt::Key_MediaPrevious) << false
                              << QStringList{kJukebox + "playlist_prev"};
    QTest::newRow("Mute") << int(Qt::Key_VolumeMute) << false << QStringList{kScript + "vol_mute"};
    QTest::newRow("Volume up") << int(Qt::Key_VolumeUp) << false
                               << QStringList{kScript + "vol_plus"};
    QTest::newRow("Volume down") << int(Qt::Key_VolumeDown) << false
                                 << QStringList{kScript + "vol_minus"};
}

void TestHomeWindow::mediaKeysClickTheirButtons()
{
    QFETCH(int, key);
    QFETCH(bool, playing);
    QFETCH(QStringList, sent);
    Panel panel;
    panel.window.setPlayingQuery([&playing] { return playing; });
    QVERIFY(panel.showActive());
    // From a button and from a text box alike: a media key types nothing, and each press sends
    // one command at most.
    // (A media key has no text; QTest's own table knows only some of them.)
    const auto press = [key](QWidget& widget) {
        widget.setFocus();
        QTest::sendKeyEvent(QTest::Click, &widget, Qt::Key(key), QString(), Qt::NoModifier);
    };
    press(*panel.controls().btnAnnounce);
    QCOMPARE(panel.link.sent, sent);
    auto& box = *panel.controls().txtSearch;
    const QString text = box.text();
    press(box);
    QCOMPARE(panel.link.sent, sent + sent);
    QCOMPARE(box.text(), text);
}

void TestHomeWindow::typingStaysText()
{
    Panel panel;
    QVERIFY(panel.showActive());
    // Every letter and blank, as a user types a search or an announcement, and the filter's.
    QString typed;
    for (char c = 'a'; c <= 'z'; ++c)
        typed += QLatin1Char(c);
    // Capitals, the blank, plus and minus are covered as well, since any of these could be taken
    // by a single-key shortcut.
    typed += QStringLiteral(" PSNMQ +-");
    const PanelControls& controls = panel.controls();
    for (QLineEdit* typedInto : {controls.txtAnnounce, controls.txtSearch,
                                 controls.txtPlaylistFilter, controls.txtArtist}) {
        auto& box = *typedInto;
        // A widget on a hidden page can't take the focus, so the box's page comes to the front
        // first.
        panel.controls().SSTab1->setCurrentWidget(box.parentWidget());
        box.clear();
        box.setFocus();
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.text(), typed);
    }
    // Had a key also worked a button, its command would show here.
    QCOMPARE(panel.link.sent, QStringList());
}

void TestHomeWindow::findGoesToTheFilter()
{
    Panel panel;
    QVERIFY(panel.showActive());
    auto& filter = *panel.controls().txtPlaylistFilter;
    auto& search = *panel.controls().txtSearch;
    panel.controls().SSTab1->setCurrentIndex(3);
    search.setFocus();
    filter.setText(QStringLiteral("old"));
    QTest::keyClick(&search, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(panel.controls().SSTab1->currentWidget(), filter.parentWidget());
    QTRY_VERIFY(filter.hasFocus());
    // What is typed next replaces the last filter.
    QTest::keyClicks(&filter, QStringLiteral("new"));
    QCOMPARE(filter.text(), QStringLiteral("new"));
    QCOMPARE(search.text(), QStringLiteral("artist = \"ZEMLO\""));
    // Beside the filter, what it found, by name for screen readers.
    auto& count = *panel.controls().lblFilterCount;
    QCOMPARE(count.text(), QStringLiteral("no match"));
    QCOMPARE(count.accessibleName(), QStringLiteral("Filter count: no match"));
    QTest::keyClick(&filter, Qt::Key_Escape);
    QCOMPARE(filter.text(), QString());
    QCOMPARE(count.text(), QString());
    QCOMPARE(panel.link.sent, QStringList());
}

void TestHomeWindow::followPlaying_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("asked for") << true;
    QTest::newRow("not asked for") << false;
}

// Walks through load, a restored connection, two clicks and another restored connection, clearing
// the sent list between steps so that each comparison sees only its own commands.
void TestHomeWindow::followPlaying()
{
    QFETCH(bool, follow);
    Panel panel;
    auto& button = *panel.controls().btnPlayingItem;
    QVERIFY(!button.isChecked());
    panel.window.setFollowPlaying(follow);
    QCOMPARE(button.isChecked(), follow);
    const QStringList notify{kJukebox + "notify_playing_item[on]"};
    panel.window.load();
    // The commands may arrive only as the event loop runs, so the comparison is retried until it
    // holds or times out.
    QTRY_COMPARE(panel.link.sent, startCommands() + (follow ? notify : QStringList()));

    // A new connection gets the start's commands again, and the notification with them.
    panel.link.sent.clear();
    panel.link.restore();
    QStringList again = startCommands().mid(1) + (follow ? notify : QStringList());
    QTRY_COMPARE(panel.link.sent, again);

    // A click sends exactly its command and leaves the button on, however often it comes.
    panel.link.sent.clear();
    button.click();
    // The second click tells this button from a plain toggle, which would now be off.
    button.click();
    QCOMPARE(panel.link.sent, notify + notify);
    QVERIFY(button.isChecked());
    panel.link.sent.clear();
    panel.link.restore();
    // The notification is expected in both rows now: after a click it is renewed on reconnection
    // even if following was not asked for at the start.
    QTRY_COMPARE(panel.link.sent, startCommands().mid(1) + notify);
}

void TestHomeWindow::notifyChoiceIsKeptForTheNextStarts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disc_panel/disc_panel.conf"));
    const QStringList notify{kJukebox + "notify_playing_item[on]"};
    // As the start reads the file: no command line, no environment.
    const auto start = [&path](QStringList& sent) {
        const auto read = readPanelOptions({QStringLiteral("disc_panel")}, {}, path);
        const auto* options = std::get_if<PanelOptions>(&read);
        QVERIFY(options);
        PanelConfig config = WindowOnFakeLink::localConfig();
        config.settingsFile = path;
        auto panel = std::make_unique<WindowOnFakeLink>(config);
        panel->window.setFollowPlaying(options->followPlaying);
        panel->window.load();
        QTRY_VERIFY(panel->link.idle());
        // The click of this start, whatever the last one chose.
        panel->controls().btnPlayingItem->click();
        sent = panel->link.sent;
    };

    // A fresh install: no file, so the start is the specified one, and the click sends its one
    // command and keeps the choice.
    QStringList sent;
    start(sent);
    QCOMPARE(sent, startCommands() + notify);
    QSettings kept(path, QSettings::IniFormat);
    QCOMPARE(kept.value(QStringLiteral("jukebox/follow_playing")).toString(),
             QStringLiteral("true"));

    // The next start asks for the notification after its own commands, as --follow-playing does;
    // its click sends the command again and leaves the file as it was.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    start(sent);
    QCOMPARE(sent, startCommands() + notify + notify);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestHomeWindow::cutTextsShowWholeInTheirTooltip_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("playlist time that fits") << "txtPlaylistTime"
                                             << "33:02" << false;
    QTest::newRow("playlist time of 32767 items fits") << "txtPlaylistTime"
                                                       << "2179:46:16" << false;
    QTest::newRow("playlist time beyond any playlist cut") << "txtPlaylistTime"
                                                           << "123456:78:90" << true;
    QTest::newRow("search cut") << "txtSearch"
                                << "artist = \"The Ines Marlowe Trio and Friends, live\"" << true;
    QTest::newRow("markup in a cut text stays text")
        << "txtAnnounce"
        << "<b>bold</b> and a long text after the markup, cut at the edge" << true;
}

void TestHomeWindow::cutTextsShowWholeInTheirTooltip()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(bool, cut);
    Panel panel;
    panel.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    auto& edit = namedControl<QLineEdit>(panel.window, box);
    panel.controls().SSTab1->setCurrentWidget(edit.parentWidget());
    // The box must keep this size whatever its text; if it widened to fit, nothing would be cut
    // and no tip would be needed.
    const QSize size = edit.size();
    edit.setText(text);
    QCOMPARE(edit.size(), size);
    if (!cut) {
        QCOMPARE(edit.toolTip(), QString());
        return;
    }
    // The tip is markup whatever the text: shown as plain text, it is the text itself.
    QTextDocument tip;
    // Reads the tip as a tooltip would show it. Unless the text was escaped, "<b>bold</b>" would
    // come back as "bold" and the comparison would fail.
    tip.setHtml(edit.toolTip());
    QCOMPARE(tip.toPlainText(), text);
    // A short text after a long one must clear the tip, or the box would go on showing the old
    // text.
    edit.setText(QStringLiteral("1"));
    QCOMPARE(edit.toolTip(), QString());
}

void TestHomeWindow::lostLinkForgetsWhatPlays()
{
    using namespace std::chrono_literals;
    Panel panel;
    panel.window.load();
    QTRY_VERIFY(panel.link.idle());
    const PanelControls& c = panel.controls();
    const QList<QLineEdit*> boxes{c.txtAlbum, c.txtArtist, c.txtTrack, c.txtTOTALTIME,
                                  c.txtCURPLAYTIME};
    const auto shown = [&boxes] {
        QStringList texts;
        for (const QLineEdit* box : boxes)
            texts << box->text() + u'|' + box->placeholderText();
        return texts.join(u' ');
    };
    const QString note = NowPlaying::kNotKnownNote;
    const QString forgotten = QStringLiteral("|%1 |%1 |%1 | |").arg(note);
    const QString caption = QStringLiteral("disc_panel");

    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("playing[\"Blue Hours\",\"Ines "
                                                           "Marlowe Trio\",\"Night Train\","
                                                           "\"6:12\",\"x\"]"));
    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("time[0:09]"));
    QCOMPARE(panel.window.windowTitle(),
             QStringLiteral("disc_panel - Playing Night Train by Ines Marlowe Trio off the Blue "
                            "Hours CD"));
    QCOMPARE(shown(), QStringLiteral("Blue Hours| Ines Marlowe Trio| Night Train| 6:12| 0:09|"));

    // Lost: told by the status signal alone, and acted on at once.
    panel.link.setStatus({LinkStatus::State::Connecting, QStringLiteral("closed"), 500ms});
    QCOMPARE(panel.window.windowTitle(), caption);
    QCOMPARE(shown(), forgotten);
    panel.link.setStatus({LinkStatus::State::Connecting, QStringLiteral("refused"), 1000ms});
    QCOMPARE(shown(), forgotten);

    // Back: the session is restored, but what played is not; only the jukebox says it again.
    panel.link.sent.clear();
    panel.link.restore();
    QTRY_COMPARE(panel.link.sent, startCommands().mid(1));
    QTRY_VERIFY(panel.link.idle());
    QCOMPARE(panel.window.windowTitle(), caption);
    QCOMPARE(shown(), forgotten);
    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("time[0:10]"));
    QCOMPARE(panel.window.windowTitle(), caption);
    QCOMPARE(c.txtCURPLAYTIME->text(), QStringLiteral("0:10"));
    panel.link.push(QStringLiteral("cdjr"), QStringLiteral("playing[\"Blue Hours\",\"Ines "
                                                           "Marlowe Trio\",\"Morning\","
                                                           "\"4:10\",\"x\"]"));
    QCOMPARE(panel.window.windowTitle(),
             QStringLiteral("disc_panel - Playing Morning by Ines Marlowe Trio off the Blue "
                            "Hours CD"));
    QCOMPARE(shown(), QStringLiteral("Blue Hours| Ines Marlowe Trio| Morning| 4:10| 0:10|"));
}

void TestHomeWindow::stripShowsItsWholeTextWhereThereIsRoom()
{
    using namespace std::chrono_literals;
    Panel panel;
    panel.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.window));
    panel.window.load();
    QTRY_VERIFY(panel.link.idle());
    auto& strip = *panel.controls().lblConnection;
    const int smallestWidth = strip.width();
    panel.link.setStatus({LinkStatus::State::Connecting,
                          QStringLiteral("the server closed the connection while the panel "
                                         "waited for the reply to its greeting"),
                          60s});
    const QString whole = strip.toolTip();
    QVERIFY(whole.startsWith(QStringLiteral("Connecting to localhost:12112 in 60 s (the server")));
    QVERIFY(whole.endsWith(QStringLiteral("greeting)")));
    const QString name = QStringLiteral("Connection state: ") + whole;
    // Cut visibly where there is no room, whole in the tip and the name.
    QVERIFY2(strip.text().endsWith(u'…') && whole.startsWith(strip.text().chopped(1)),
             qPrintable(strip.text()));
    QCOMPARE(strip.accessibleName(), name);

    // Where there is room, the strip takes it and shows everything; the load's message and the
    // bar keep their width at the right end of the same line.
    panel.window.resize(1200, 800);
    QCOMPARE(strip.width(), smallestWidth + 1200 - panel.window.smallestSize().width());
    QCOMPARE(strip.text(), whole);
    QCOMPARE(strip.accessibleName(), name);
    const QRect bar = panel.controls().ProgressBar1->geometry();
    QCOMPARE(bar.right(), panel.controls().SSTab1->geometry().right());
    QVERIFY(strip.geometry().right() < bar.left());
    QCOMPARE(panel.controls().lblLoadMessage->geometry(), bar);

    panel.window.resize(panel.window.smallestSize());
    QVERIFY(strip.text().endsWith(u'…'));
}

DISC_WIDGET_TEST_MAIN(TestHomeWindow)
#include "test_home_window.moc"
