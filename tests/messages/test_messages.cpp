// SPDX-License-Identifier: MIT
#include "command_channels.h"
#include "event_log.h"
#include "fake_link.h"
#include "message_intake.h"
#include "now_playing.h"
#include "server_message.h"
#include "shown_text.h"
#include "vocabulary.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <stdexcept>

using namespace vocabulary;

using namespace Qt::StringLiterals;

namespace {

// The line end that the log puts after each entry. The box's plain text has a lone line feed
// instead, hence `shownInBox`.
const QString kCrLf = QStringLiteral("\r\n");

// The log's format for one entry: `entry("cdjr", "time[0:01]")` is "cdjr:time[0:01]" followed by
// CR LF.
QString entry(const QString& source, const QString& text)
{
    return source + u':' + text + kCrLf;
}

// How the box shows a log: every CR LF, lone CR or lone LF starts a paragraph.
QString shownInBox(QString log)
{
    // CR LF has to go first. Replacing lone CRs before it would turn each CR LF into two line
    // feeds and so into an extra empty paragraph.
    return log.replace(kCrLf, QStringLiteral("\n")).replace(u'\r', u'\n');
}

// What one valid "playing" message sends to the server. The tests compare whole lists, so the
// order counts as well.
QStringList requestsOfOnePlaying()
{
    return {kJukeboxPrefix + kPlaylistGetFilename, kJukeboxPrefix + kPlaylistSize,
            kJukeboxPrefix + kPlaylistGetPointer};
}

// The messages page and the now-playing boxes wired as the window wires them, on a fake link.
struct Panel {
    FakeLink link;
    CommandChannels channels{link};
    QPlainTextEdit Text1;
    EventLog log{Text1};
    MessageIntake intake{log};
    QLineEdit txtAlbum, txtArtist, txtTrack, txtTOTALTIME, txtCURPLAYTIME;
    QString caption = QStringLiteral("disc_panel");
    int refreshes = 0;
    NowPlaying nowPlaying{{txtAlbum, txtArtist, txtTrack, txtTOTALTIME, txtCURPLAYTIME}, channels};
    // Each signal that the intake emitted, as "message name: decoded value".
    QStringList emitted;

    // The box as the user sees it: brought up to date by the event loop.
    QString shownBox()
    {
        // The log updates its box later, from the event loop, while `log.text()` is current at
        // once. Tests therefore read the log directly but the box through this method.
        QCoreApplication::processEvents();
        return Text1.toPlainText();
    }

    Panel()
    {
        QObject::connect(&nowPlaying, &NowPlaying::captionChanged,
                         [this](const QString& text) { caption = text; });
        QObject::connect(&nowPlaying, &NowPlaying::coverChanged, [this] { ++refreshes; });
        recordSignals();
        QObject::connect(&intake, &MessageIntake::playing, &nowPlaying, &NowPlaying::onPlaying);
        QObject::connect(&intake, &MessageIntake::time, &nowPlaying, &NowPlaying::onTime);
        QObject::connect(
            &link, &ServerLink::ServerEvent,
            [this](const QString& s, const QString& t) { intake.onServerEvent(s, t); });
    }

    void recordSignals()
    {
        const auto record = [this](const char* name, const QStringList& value) {
            emitted << QString::fromLatin1(name) + u": "_s + value.join(u'|');
        };
        QObject::connect(&intake, &MessageIntake::playing, [record](const PlayingInfo& info) {
            record("playing", {info.album, info.artist, info.track, info.totalTime});
        });
        QObject::connect(&intake, &MessageIntake::playlistFilename,
                         [record](const FilenameTarget& target) {
                             record("playlist_filename",
                                    {target.clearSelection ? u"clear"_s : u"name"_s, target.name});
                         });
        QObject::connect(&intake, &MessageIntake::playlistSize, [record](const PlaylistSize& size) {
            record("playlist_size", {size.countText, size.time, QString::number(size.count)});
        });
        QObject::connect(&intake, &MessageIntake::playlistItem, [record](const PlaylistItem& item) {
            record("playlist_item",
                   {QString::number(item.number), item.column1, item.column2, item.column3});
        });
        QObject::connect(&intake, &MessageIntake::playlistPointer, [record](qint16 pointer) {
            record("playlist_pointer", {QString::number(pointer)});
        });
        QObject::connect(&intake, &MessageIntake::time,
                         [record](const QString& time) { record("time", {time}); });
    }

    // The message names of the signals emitted.
    QStringList dispatched() const
    {
        QStringList names;
        for (const QString& entry : emitted)
            names << entry.section(u':', 0, 0);
        return names;
    }

    // Enters at the link, not at the intake, so that the connection made in the constructor is
    // tested along with the rest.
    void push(const QString& text, const QString& source = MessageIntake::kJukeboxSource)
    {
        link.push(source, text);
    }

    // Everything a message could change, in one text.
    QString state() const
    {
        // The log is left out on purpose of the comparison: a message that changes nothing else is
        // still logged. Sent commands and the refresh count are included, so a side effect without
        // a visible box change is noticed too.
        return QStringList{txtAlbum.text(),      txtArtist.text(),          txtTrack.text(),
                           txtTOTALTIME.text(),  txtCURPLAYTIME.text(),     caption,
                           link.sent.join(u'|'), QString::number(refreshes)}
            .join(u'\n');
    }
};

// A log box on the screen, as the user scrolls it, filled with numbered entries of which every
// seventh wraps over several lines.
struct ShownLog {
    QPlainTextEdit box;
    EventLog log{box};

    ShownLog()
    {
        // With the bar always there, the width for text stays the same while the log fills, and
        // the wrapping of earlier entries does not shift.
        box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box.resize(300, 200);
        box.show();
        // The result is not checked; the variable only takes it. If the wait times out, the test
        // goes on with the box as it is.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&box);
        // Entry 59 ends up at the top. The oldest entries are gone by then: an ordinary two-digit
        // entry takes 15 characters and a wrapped one 216, so entries 10 to 58 alone exceed the
        // 2000 characters of older content that the log keeps.
        for (int i = 0; i < 60; ++i) {
            QString text = QStringLiteral("entry %1").arg(i);
            if (i % 7 == 0)
                text += u' ' + QString(200, u'w');
            log.add(QStringLiteral("cdjr"), text);
            // Each entry gets its own turn of the event loop, so the box is filled by many small
            // updates rather than by one large one.
            QCoreApplication::processEvents();
        }
    }

    QScrollBar& bar() { return *box.verticalScrollBar(); }

    // The line at the top of the view: its paragraph, and where in it the line starts.
    QString topLine() const
    {
        // The point lies just inside the corner of the viewport, so the cursor lands at the start
        // of the top line. An offset of 0 means that a paragraph begins there, as in "cdjr:entry
        // 58@0"; a larger one means a later line of a wrapped paragraph.
        const QTextCursor cursor = box.cursorForPosition(QPoint(1, 1));
        return cursor.block().text() + u'@' + QString::number(cursor.positionInBlock());
    }
};

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void logNewestFirst();
    void logCut_data();
    void logCut();
    void logTakesTheUsersEdit();
    void boxFollowsLogEntryByEntry();
    void scrolledLogKeepsItsPlace_data();
    void scrolledLogKeepsItsPlace();
    void logAtTheTopFollowsTheNewest();
    void boxDrawsWhatCannotDisguiseOrStall();
    void dispatch_data();
    void dispatch();
    void signalCarriesDecodedValue_data();
    void signalCarriesDecodedValue();
    void playing_data();
    void playing();
    void captionReadsTheBoxesBack();
    void boxesDrawFormatCharacters_data();
    void boxesDrawFormatCharacters();
    void repeatedPlayingAsksAgain();
    void time_data();
    void time();
    void undefinedInputChangesNothing_data();
    void undefinedInputChangesNothing();
};

void TestMessages::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasArgs");
    QTest::addColumn<QString>("argText");
    QTest::addColumn<QStringList>("args");

    QTest::newRow("no bracket: whole text is the name")
        << "playlist_stop" << true << "playlist_stop" << false << "" << QStringList{};
    // Empty brackets give an argument text that is present but empty, and a list without elements,
    // not a list with one empty element.
    QTest::newRow("[] at the end: empty, not absent")
        << "time[]" << true << "time" << true << "" << QStringList{};
    // The last character is dropped whether or not it is a bracket: "1:23" loses its 3.
    QTest::newRow("missing ] drops the last argument character")
        << "time[1:23" << true << "time" << true << "1:2" << QStringList{"1:2"};
    QTest::newRow("second [ stays")
        << "a[b[c]" << true << "a" << true << "b[c" << QStringList{"b[c"};
    // Only the final character counts as the closing bracket. "x],y" remains and splits at the
    // comma into "x]" and "y".
    QTest::newRow("] not last stays")
        << "a[x],y]" << true << "a" << true << "x],y" << QStringList{"x]", "y"};
    // Three commas make four elements, the last one empty because nothing follows the last comma.
    QTest::newRow("adjacent commas give empty elements")
        << "a[1,,2,]" << true << "a" << true << "1,,2," << QStringList{"1", "", "2", ""};
    QTest::newRow("blanks and quotes kept")
        << "a[ 1 ,\"b\"]" << true << "a" << true << " 1 ,\"b\"" << QStringList{" 1 ", "\"b\""};
    QTest::newRow("begins with [: empty name")
        << "[playing]" << true << "" << true << "playing" << QStringList{"playing"};
    QTest::newRow("line breaks kept")
        << "a[x\r\ny]" << true << "a" << true << "x\r\ny" << QStringList{"x\r\ny"};
    // One character after the bracket is the least that parses; it is dropped and leaves an empty
    // argument text.
    QTest::newRow("one character after [") << "a[]" << true << "a" << true << "" << QStringList{};
    QTest::newRow("empty text") << "" << false << "" << false << "" << QStringList{};
    // With nothing after the opening bracket there is no last character to drop, and the whole
    // message is refused, name included.
    QTest::newRow("name[") << "x[" << false << "" << false << "" << QStringList{};
    QTest::newRow("[ alone") << "[" << false << "" << false << "" << QStringList{};
}

void TestMessages::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(QString, name);
    QFETCH(bool, hasArgs);
    QFETCH(QString, argText);
    QFETCH(QStringList, args);

    const std::optional<ServerMessage> message = parseServerMessage(QStringLiteral("src"), text);
    QCOMPARE(message.has_value(), parsed);
    // A refused text has no fields to compare; the row's other columns are then just fillers.
    if (!message)
        return;
    QCOMPARE(message->source, QStringLiteral("src"));
    QCOMPARE(message->text, text);
    QCOMPARE(message->name, name);
    // The argument text and the argument list are present or absent together, so one column serves
    // for both.
    QCOMPARE(message->arg_text.has_value(), hasArgs);
    QCOMPARE(message->args.has_value(), hasArgs);
    if (hasArgs) {
        QCOMPARE(*message->arg_text, argText);
        QCOMPARE(*message->args, args);
    }
}

void TestMessages::logNewestFirst()
{
    Panel panel;
    panel.push(QStringLiteral("time[0:01]"));
    // The source "tiro" has no handler here, yet its message must be logged like the others.
    panel.push(QStringLiteral("hello there"), QStringLiteral("tiro"));
    const QString expected = entry("tiro", "hello there") + entry("cdjr", "time[0:01]");
    QCOMPARE(panel.log.text(), expected);
    QCOMPARE(panel.shownBox(), shownInBox(expected));
}

void TestMessages::logCut_data()
{
    // The older content is the entry "x:" + seed + CR LF, so seed character i is log character
    // i + 3, counted from 1.
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<int>("keptChars");

    const QString high = QChar(QChar::highSurrogate(0x1F4BF));
    const QString low = QChar(QChar::lowSurrogate(0x1F4BF));
    const QString a1997(1997, u'a');
    const QString next = QStringLiteral("next");

    QTest::newRow("short older content kept whole") << "abc" << next << 7;
    QTest::newRow("exactly 2000 kept whole") << QString(1996, u'a') << next << 2000;
    QTest::newRow("cut inside an entry") << QString(3000, u'a') << next << 2000;
    QTest::newRow("cut between CR and LF") << a1997 << next << 2000;
    QTest::newRow("pair across the cut goes whole") << a1997 + high + low + "bb" << next << 1999;
    QTest::newRow("pair ending at the cut stays whole")
        << QString(1996, u'a') + high + low + "bb" << next << 2000;
    QTest::newRow("new entry longer than 2000 not cut")
        << QString(3000, u'a') << QString(4000, u'n') << 2000;
    // The box draws a mebibyte entry cut at a few thousand characters; below the next one it
    // shows the log's own cut at 2000, not a cut of what it drew.
    QTest::newRow("a mebibyte entry cut below the next")
        << QString(1024 * 1024, u'a') << next << 2000;
}

void TestMessages::logCut()
{
    QFETCH(QString, seed);
    QFETCH(QString, newText);
    QFETCH(int, keptChars);

    Panel panel;
    panel.push(seed, QStringLiteral("x"));
    const QString older = entry("x", seed);
    QCOMPARE(panel.log.text(), older);
    QCOMPARE(panel.shownBox(), shownInBox(shown::drawnText(u"x:"_s + seed) + kCrLf));

    panel.push(newText);
    const QString expected = entry("cdjr", newText) + older.left(keptChars);
    QCOMPARE(panel.log.text().size(), expected.size());
    QCOMPARE(panel.log.text(), expected);
    QCOMPARE(panel.shownBox(), shownInBox(expected));
}

// The log keeps every text exact; the box draws each entry bounded and with its hidden format
// characters visible, so that one entry can neither pass for two nor hold the window on its layout.
void TestMessages::boxDrawsWhatCannotDisguiseOrStall()
{
    Panel panel;
    const QString separated = u"speak[one\u2028cdjr:playing[two]]"_s;
    const QString overridden = u"playing[\"Album\",\"Artist\",\"Tr\u202Eack\",\"4:00\"]"_s;
    const QString word(1024 * 1024, u'w');
    // These go straight to the intake, past the link. The second one is a valid "playing" message
    // and so fills the track box as well.
    panel.intake.onServerEvent(u"tiro"_s, separated);
    panel.intake.onServerEvent(u"cdjr"_s, overridden);
    panel.intake.onServerEvent(u"tiro"_s, word);

    // The log itself must hold the megabyte word and the raw U+202E unchanged; the bounds and
    // marks belong to the drawing.
    QVERIFY(panel.log.text().startsWith(u"tiro:"_s + word + kCrLf + u"cdjr:"_s + overridden));
    QCOMPARE(panel.txtTrack.text(), u"Tr<U+202E>ack"_s);
    const QStringList lines = panel.shownBox().split(u'\n');
    // Three entries, plus the empty string that `split` gives after the last line feed. A U+2028
    // taken as a line break would raise the count.
    QCOMPARE(lines.size(), 4);
    // The prefix "tiro:" uses up 5 of the drawn characters. The entry has 1048576 + 5 characters
    // without its line end, so the number of those left out is right only while `kMaxDrawnChars`
    // is 4096: 1048581 - 4096 = 1044485. A change of the constant needs a change here.
    QCOMPARE(lines.at(0), u"tiro:"_s + QString(shown::kMaxDrawnChars - 5, u'w') +
                              u"\u2026 (1044485 more characters)"_s);
    QCOMPARE(lines.at(1), u"cdjr:playing[\"Album\",\"Artist\",\"Tr<U+202E>ack\",\"4:00\"]"_s);
    QCOMPARE(lines.at(2), u"tiro:speak[one<U+2028>cdjr:playing[two]]"_s);
    QCOMPARE(lines.at(3), QString());
}

void TestMessages::boxFollowsLogEntryByEntry()
{
    // The box is updated in place, not rewritten: after every entry, whatever line ends the texts
    // hold and wherever the cut falls, it must show exactly the log.
    Panel panel;
    const QStringList texts{"time[0:01]",
                            "two\r\nlines",
                            "lone\rcr",
                            "lone\nlf",
                            "end\r",
                            "\n",
                            QString(333, u'x') + "\r\n" + QString(400, u'y')};
    for (int i = 0; i < 200; ++i) {
        // The number makes each entry different, so an entry missing or shown twice cannot go
        // unnoticed among repeated texts. It also follows the CR of "end\r", which thus never
        // touches the closing CR LF.
        panel.push(texts.at(i % texts.size()) + QString::number(i));
        QCOMPARE(panel.shownBox(), shownInBox(panel.log.text()));
    }
    // At most 2000 older characters plus the newest entry. The longest one has 5 + 333 + 2 + 400 +
    // 3 + 2 = 745 characters, which 800 covers.
    QVERIFY(panel.log.text().size() <= 2000 + 800);
}

void TestMessages::scrolledLogKeepsItsPlace_data()
{
    QTest::addColumn<int>("scrolledTo");    // lines from the top
    QTest::addColumn<QStringList>("added"); // in one turn of the event loop
    QTest::addColumn<bool>("placeKept");    // or cut off the log's foot

    // Line 1 is entry 58, line 3 starts the wrapped entry 56, and line 5 falls inside it.
    const QStringList one{"time[0:01]"};
    QTest::newRow("one entry") << 2 << one << true;
    QTest::newRow("a burst in one turn") << 2 << QStringList{"a", "b", "c", "d"} << true;
    QTest::newRow("line breaks of every kind")
        << 2 << QStringList{"two\r\nlines", "lone\rcr", "lone\nlf", "end\r"} << true;
    QTest::newRow("an entry that wraps") << 2 << QStringList{QString(400, u'n')} << true;
    QTest::newRow("one line down") << 1 << one << true;
    QTest::newRow("at the start of a wrapped entry") << 3 << one << true;
    QTest::newRow("inside a wrapped entry") << 5 << QStringList{"a", "b\nc"} << true;
    // U+2029 and U+2028 would start new lines if drawn as they are. As marks they add none, and an
    // update that counted them as breaks would move the view too far.
    QTest::newRow("separators drawn as marks, no paragraph")
        << 2 << QStringList{u"a\u2029b\u2028c"_s} << true;
    // 6000 characters with 3000 line feeds, of which the box draws just the first part. The view
    // may move only by the lines really drawn, not by those in the log's text.
    QTest::newRow("line breaks beyond the drawn cut of an entry")
        << 2 << QStringList{QStringLiteral("l\n").repeated(3000)} << true;
    // 1000 lies beyond the bar's range and is held at its maximum, so the view starts at the foot.
    // The new entry then pushes characters out of the log at that end, and the view can do no more
    // than stay at the bottom.
    QTest::newRow("the place cut off the foot")
        << 1000 << QStringList{QString(1990, u'n')} << false;
}

void TestMessages::scrolledLogKeepsItsPlace()
{
    QFETCH(int, scrolledTo);
    QFETCH(QStringList, added);
    QFETCH(bool, placeKept);

    ShownLog shown;
    shown.bar().setValue(scrolledTo);
    // Makes sure that the view has really left the top; at 0 the log follows the newest entry,
    // which is another test.
    QVERIFY(shown.bar().value() > 0);
    // The place is remembered by its text, because the bar's value has to change when lines come
    // in above it.
    const QString top = shown.topLine();
    const int before = shown.bar().value();

    for (const QString& text : added)
        shown.log.add(QStringLiteral("cdjr"), text);
    // One turn of the event loop for the whole list, so a burst reaches the box as a single
    // update.
    QCoreApplication::processEvents();
    const QString newest = QStringLiteral("cdjr:") + added.last();
    // Keeping the place must not mean holding entries back: the newest one has to be in the box
    // already, drawn above the view.
    QVERIFY(shown.box.toPlainText().startsWith(shownInBox(shown::drawnText(newest) + kCrLf)));
    if (placeKept) {
        QCOMPARE(shown.topLine(), top);
        // The same line at the top with a larger value shows that the new lines went in above and
        // the view moved along with its text.
        QVERIFY(shown.bar().value() > before);
    } else {
        QCOMPARE(shown.bar().value(), shown.bar().maximum());
    }
}

void TestMessages::logAtTheTopFollowsTheNewest()
{
    ShownLog shown;
    // Sixty entries have come in by now, and the view has not left the top.
    QCOMPARE(shown.bar().value(), 0);
    shown.log.add(QStringLiteral("cdjr"), QStringLiteral("time[0:01]"));
    // Added in the same turn as the one before; the view must show the later of the two.
    shown.log.add(QStringLiteral("cdjr"), QStringLiteral("time[0:02]"));
    QCoreApplication::processEvents();
    QCOMPARE(shown.bar().value(), 0);
    QCOMPARE(shown.topLine(), QStringLiteral("cdjr:time[0:02]@0"));

    // Scrolled away and back to the top, it follows again.
    shown.bar().setValue(4);
    shown.log.add(QStringLiteral("cdjr"), QStringLiteral("time[0:03]"));
    QCoreApplication::processEvents();
    // The entry before this came in while the view was scrolled away. Returning to 0 is enough for
    // the next one to be followed again.
    shown.bar().setValue(0);
    shown.log.add(QStringLiteral("cdjr"), QStringLiteral("time[0:04]"));
    QCoreApplication::processEvents();
    QCOMPARE(shown.topLine(), QStringLiteral("cdjr:time[0:04]@0"));
}

void TestMessages::logTakesTheUsersEdit()
{
    Panel panel;
    panel.push(QStringLiteral("time[0:01]"));
    // The box has to show the entry before the keys are typed, or there would be nothing to put
    // "note " in front of.
    panel.shownBox();
    panel.Text1.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&panel.Text1, QStringLiteral("note "));
    const QString edited = panel.Text1.toPlainText();
    QCOMPARE(edited, QStringLiteral("note cdjr:time[0:01]\n"));

    panel.push(QStringLiteral("time[0:02]"));
    // The box's text, edit included, becomes the older content. It brings the box's lone line
    // feeds with it, while the new entry in front ends in CR LF.
    QCOMPARE(panel.log.text(), entry("cdjr", "time[0:02]") + edited);

    // Taken once, the kept log is the older content again, with its own line ends, even before
    // the box shows it.
    panel.push(QStringLiteral("time[0:03]"));
    QCOMPARE(panel.log.text(), entry("cdjr", "time[0:03]") + entry("cdjr", "time[0:02]") + edited);
}

void TestMessages::dispatch_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("handledAs");

    const QString playing = QStringLiteral(R"(playing["A","B","C","1:00"])");
    QTest::newRow("playing") << "cdjr" << playing << "playing";
    QTest::newRow("playlist_filename") << "cdjr"
                                       << "playlist_filename[C:\\a.m3u]"
                                       << "playlist_filename";
    QTest::newRow("playlist_size") << "cdjr"
                                   << "playlist_size[3,12:00]"
                                   << "playlist_size";
    QTest::newRow("playlist_item") << "cdjr"
                                   << R"(playlist_item["1","a","b","c"])"
                                   << "playlist_item";
    QTest::newRow("playlist_pointer") << "cdjr"
                                      << "playlist_pointer[2]"
                                      << "playlist_pointer";
    QTest::newRow("time") << "cdjr"
                          << "time[0:01]"
                          << "time";
    QTest::newRow("name without arguments decodes to no signal") << "cdjr"
                                                                 << "playing"
                                                                 << "";

    QTest::newRow("other source") << "tiro" << playing << "";
    QTest::newRow("source in another case") << "CDJR" << playing << "";
    QTest::newRow("source with a trailing blank") << "cdjr "
                                                  << "time[0:01]"
                                                  << "";
    QTest::newRow("source with a leading blank") << " cdjr"
                                                 << "time[0:01]"
                                                 << "";
    QTest::newRow("empty source") << ""
                                  << "time[0:01]"
                                  << "";
    QTest::newRow("name in another case") << "cdjr"
                                          << "Playing[\"A\",\"B\",\"C\",\"1:00\"]"
                                          << "";
    QTest::newRow("name with a blank") << "cdjr"
                                       << "time [0:01]"
                                       << "";
    QTest::newRow("name of a command, not a message") << "cdjr"
                                                      << "playlist_getpointer"
                                                      << "";
    QTest::newRow("empty name") << "cdjr"
                                << "[time]"
                                << "";
    QTest::newRow("unparsable") << "cdjr"
                                << "time["
                                << "";
    QTest::newRow("empty text") << "cdjr"
                                << ""
                                << "";
}

void TestMessages::dispatch()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, handledAs);

    Panel panel;
    panel.push(text, source);
    QVERIFY(panel.log.text().startsWith(entry(source, text)));
    QCOMPARE(panel.dispatched(), handledAs.isEmpty() ? QStringList{} : QStringList{handledAs});
}

void TestMessages::signalCarriesDecodedValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("emitted");

    QTest::newRow("playing") << R"(playing["Blue Hours","Ines Marlowe Trio","Tide","6:12"])"
                             << "playing: Blue Hours|Ines Marlowe Trio|Tide|6:12";
    QTest::newRow("playing with a fifth field ignores it") << R"(playing["A","B","C","1:00","x"])"
                                                           << "playing: A|B|C|1:00";
    QTest::newRow("playlist_filename") << R"(playlist_filename[C:\lists\jazz.m3u])"
                                       << "playlist_filename: name|jazz";
    QTest::newRow("playlist_filename with an empty list") << "playlist_filename[]"
                                                          << "playlist_filename: clear|";
    QTest::newRow("playlist_size") << "playlist_size[0012,33:02]"
                                   << "playlist_size: 0012|33:02|12";
    QTest::newRow("playlist_item") << R"(playlist_item["7","Ines","Blue Hours","Tide"])"
                                   << "playlist_item: 7|Tide|Blue Hours|Ines";
    QTest::newRow("playlist_pointer") << "playlist_pointer[3]"
                                      << "playlist_pointer: 3";
    QTest::newRow("playlist_pointer at the header row") << "playlist_pointer[0]"
                                                        << "playlist_pointer: 0";
    QTest::newRow("time") << "time[0:01,extra]"
                          << "time: 0:01";

    // Named right, but not of the name's form: no signal, as if never sent.
    QTest::newRow("playlist_filename too short") << R"(playlist_filename[C:\a])"
                                                 << "";
    QTest::newRow("playlist_size of no items") << "playlist_size[0,1:00]"
                                               << "";
    QTest::newRow("playlist_size without a time") << "playlist_size[3]"
                                                  << "";
    QTest::newRow("playlist_item number 0") << R"(playlist_item["0","a","b","c"])"
                                            << "";
    QTest::newRow("playlist_pointer below 0") << "playlist_pointer[-1]"
                                              << "";
    QTest::newRow("playlist_pointer not a number") << "playlist_pointer[x]"
                                                   << "";

    // Misspelt and unknown names: logged, and nothing else.
    QTest::newRow("name with an extra letter") << "playlist_sizes[3,12:00]"
                                               << "";
    QTest::newRow("name without its underscore") << "playlistsize[3,12:00]"
                                                 << "";
    QTest::newRow("name with a hyphen") << "playlist-pointer[2]"
                                        << "";
    QTest::newRow("name cut short") << "play[\"A\",\"B\",\"C\",\"1:00\"]"
                                    << "";
    QTest::newRow("signal's name, not the message's") << "playlistPointer[2]"
                                                      << "";
    QTest::newRow("unknown name") << "volume[40]"
                                  << "";
}

void TestMessages::signalCarriesDecodedValue()
{
    QFETCH(QString, text);
    QFETCH(QString, emitted);

    Panel panel;
    panel.push(text);
    QCOMPARE(panel.log.text(), entry("cdjr", text));
    QCOMPARE(panel.emitted, emitted.isEmpty() ? QStringList{} : QStringList{emitted});
}

void TestMessages::playing_data()
{
    // Fields are parted by the three characters quote, comma, quote. The first row's arguments
    // therefore split into "Kind of Blue with its opening quote, Miles Davis, So What, and 9:22
    // with its closing quote; the album then loses its first character and the total time its
    // last.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("boxes"); // album, artist, track, total time

    // The closing quote of a four-field message is framing: the total time loses exactly one.
    QTest::newRow("four fields: closing quote dropped from the total time")
        << R"(playing["Kind of Blue","Miles Davis","So What","9:22"])"
        << QStringList{"Kind of Blue", "Miles Davis", "So What", "9:22"};
    QTest::newRow("four fields: only one of two closing quotes dropped")
        << R"(playing["A","B","C","9:22""])" << QStringList{"A", "B", "C", "9:22\""};
    // The parser takes away the final bracket as usual, which leaves "9:22]". That does not end in
    // a quote, so it is shown as it is.
    QTest::newRow("four fields: no closing quote, nothing dropped")
        << R"(playing["A","B","C","9:22]])" << QStringList{"A", "B", "C", "9:22]"};
    // The last field is a lone quote, and dropping it leaves the total time empty.
    QTest::newRow("four fields: empty total time")
        << R"(playing["A","","",""])" << QStringList{"A", "", "", ""};
    QTest::newRow("five fields: the rest ignored")
        << R"(playing["Album","Artist","Track","4:05","7"])"
        << QStringList{"Album", "Artist", "Track", "4:05"};
    // With a fifth field the total time is no longer the last one, so a quote at its end is
    // content and not framing.
    QTest::newRow("five fields: a quote ending field 3 stays")
        << R"(playing["A","B","C","4:05"","7"])" << QStringList{"A", "B", "C", "4:05\""};
    QTest::newRow("lone comma and quote do not split")
        << R"(playing["Hits, Vol. 2","The "Best"","A,B","3:00"])"
        << QStringList{"Hits, Vol. 2", "The \"Best\"", "A,B", "3:00"};
    // The album was meant to contain the delimiter itself. It splits in two, each later field
    // moves up one place, and the real total time falls off as field five.
    QTest::newRow("delimiter inside a field shifts the later ones")
        << R"(playing["Left","Right","Artist","Track","2:00"])"
        << QStringList{"Left", "Right", "Artist", "Track"};
    QTest::newRow("album loses its first character whatever it is")
        << R"(playing[Xalbum","B","C","D"])" << QStringList{"album", "B", "C", "D"};
    // Field 0 is just the opening quote. That is enough to be accepted, whereas a wholly empty
    // field 0 is refused, as `undefinedInputChangesNothing` checks.
    QTest::newRow("one-character field 0 gives an empty album")
        << R"(playing["","B","C","D"])" << QStringList{"", "B", "C", "D"};
}

void TestMessages::playing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, boxes);

    Panel panel;
    // Set beforehand to show that a "playing" message leaves the current time alone.
    panel.txtCURPLAYTIME.setText(QStringLiteral("0:42"));
    panel.push(text);

    QCOMPARE((QStringList{panel.txtAlbum.text(), panel.txtArtist.text(), panel.txtTrack.text(),
                          panel.txtTOTALTIME.text()}),
             boxes);
    QCOMPARE(panel.txtCURPLAYTIME.text(), QStringLiteral("0:42"));
    // The caption names the track first, then artist and album, the reverse of the message's
    // order.
    QCOMPARE(panel.caption, QStringLiteral("disc_panel - Playing ") + boxes[2] + " by " + boxes[1] +
                                " off the " + boxes[0] + " CD");
    QCOMPARE(panel.refreshes, 1);
    QCOMPARE(panel.link.sent, requestsOfOnePlaying());
}

void TestMessages::captionReadsTheBoxesBack()
{
    Panel panel;
    // QLineEdit shortens a text to its maximum length, so box and message differ: "Kind" against
    // "Kind of Blue". The caption has to follow the box.
    panel.txtAlbum.setMaxLength(4);
    panel.push(QStringLiteral(R"(playing["Kind of Blue","Miles Davis","So What","9:22"])"));
    QCOMPARE(panel.txtAlbum.text(), QStringLiteral("Kind"));
    QCOMPARE(panel.caption,
             QStringLiteral("disc_panel - Playing So What by Miles Davis off the Kind CD"));
}

void TestMessages::boxesDrawFormatCharacters_data()
{
    QTest::addColumn<int>("field"); // 0 to 3 in the "playing" message, 4 for "time"
    QTest::addColumn<QString>("character");
    const char* fields[] = {"album", "artist", "track", "total", "time"};
    // Four characters in five fields give 20 rows, each named after its code point and field.
    for (const char16_t c : {u'\u202E', u'\u2066', u'\u2028', u'\uFEFF'}) {
        for (int field = 0; field < 5; ++field) {
            QTest::addRow("U+%04X in the %s", unsigned(c), fields[field])
                << field << QString(QChar(c));
        }
    }
}

// Each box draws a format character as a visible mark; the caption, which the window manager
// draws, and what goes to the server stay exact.
void TestMessages::boxesDrawFormatCharacters()
{
    QFETCH(int, field);
    QFETCH(QString, character);
    Panel panel;
    QStringList texts{"Album", "Artist", "Track 1", "4:00", "0:07"};
    // Put after the second character, as in "Al" + mark + "bum", so that it stays clear of the
    // quotes at the field's edges.
    texts[field].insert(2, character);
    // Filling the four markers in one call keeps inserted text from being searched for markers
    // again.
    panel.push(QStringLiteral(R"(playing["%1","%2","%3","%4"])")
                   .arg(texts[0], texts[1], texts[2], texts[3]));
    panel.push(QStringLiteral("time[%1]").arg(texts[4]));
    QLineEdit* boxes[] = {&panel.txtAlbum, &panel.txtArtist, &panel.txtTrack, &panel.txtTOTALTIME,
                          &panel.txtCURPLAYTIME};
    // `QString::number` writes lower-case hex, hence the `toUpper`. No padding is needed, as the
    // code points in the table all have four digits.
    const QString mark = u"<U+"_s + QString::number(character.at(0).unicode(), 16).toUpper() + u'>';
    for (int i = 0; i < 5; ++i) {
        QString shown = texts[i];
        // Only the field under test carries the character; the other four boxes must show their
        // texts unchanged.
        if (i == field)
            shown.replace(character, mark);
        QCOMPARE(boxes[i]->text(), shown);
    }
    QCOMPARE(panel.caption, QStringLiteral("disc_panel - Playing %1 by %2 off the %3 CD")
                                .arg(texts[2], texts[1], texts[0]));
    QCOMPARE(panel.link.sent, requestsOfOnePlaying());
}

void TestMessages::repeatedPlayingAsksAgain()
{
    Panel panel;
    const QString text = QStringLiteral(R"(playing["A","B","C","1:00"])");
    panel.push(text);
    panel.push(QStringLiteral("time[0:01]"));
    panel.push(text);
    // The second message equals the first, yet it must send its three requests and refresh the
    // cover again. The "time" in between adds no request.
    QCOMPARE(panel.link.sent, requestsOfOnePlaying() + requestsOfOnePlaying());
    QCOMPARE(panel.refreshes, 2);
}

void TestMessages::time_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "time[3:07]"
                           << "3:07";
    // The arguments split at each comma, and the box takes element 0 alone.
    QTest::newRow("only the part before the first comma") << "time[1,23,4]"
                                                          << "1";
    QTest::newRow("no conversion") << "time[ -0:05 x]"
                                   << " -0:05 x";
    // ",5" splits into an empty element and "5". The empty element exists and clears the box,
    // unlike "time[]", which has no element 0 and changes nothing.
    QTest::newRow("empty element 0") << "time[,5]"
                                     << "";
}

void TestMessages::time()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    Panel panel;
    // A text that no row expects, so that an empty result also proves that the box was written.
    panel.txtCURPLAYTIME.setText(QStringLiteral("9:99"));
    panel.push(text);
    QCOMPARE(panel.txtCURPLAYTIME.text(), shown);
    QVERIFY(panel.txtAlbum.text().isEmpty());
    QVERIFY(panel.link.sent.isEmpty());
}

void TestMessages::undefinedInputChangesNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("playing without arguments") << "playing";
    // Three ways to fall short: no argument text, an empty one, and too few fields.
    QTest::newRow("playing with an empty argument text") << "playing[]";
    QTest::newRow("playing with three fields") << R"(playing["A","B","C"])";
    // The arguments begin with the delimiter itself, so field 0 is empty and has no first
    // character to drop.
    QTest::newRow("playing with an empty field 0") << R"(playing[","B","C","D"])";
    QTest::newRow("playing[") << "playing[";
    QTest::newRow("time without arguments") << "time";
    QTest::newRow("time with an empty list") << "time[]";
    QTest::newRow("time[") << "time[";
    QTest::newRow("empty text") << "";
    QTest::newRow("x[") << "x[";
}

void TestMessages::undefinedInputChangesNothing()
{
    QFETCH(QString, text);

    Panel panel;
    // Known texts in the boxes make both a clearing and an overwriting show up in the comparison.
    panel.txtAlbum.setText(QStringLiteral("old album"));
    panel.txtArtist.setText(QStringLiteral("old artist"));
    panel.txtTrack.setText(QStringLiteral("old track"));
    panel.txtTOTALTIME.setText(QStringLiteral("old total"));
    panel.txtCURPLAYTIME.setText(QStringLiteral("old time"));
    const QString before = panel.state();

    panel.push(text);
    QCOMPARE(panel.state(), before);
    // Ignored input still goes into the log, with its exact text.
    QCOMPARE(panel.log.text(), entry("cdjr", text));
}

// Supplies `main` with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMessages)
#include "test_messages.moc"
