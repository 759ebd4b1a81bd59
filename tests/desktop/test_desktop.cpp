// SPDX-License-Identifier: MIT
// The desktop side's decoding and the player's state, without a bus.
#include "item_notifier.h"
#include "play_time.h"
#include "player_state.h"
#include "track_metadata.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Checks, without a bus, how play times, track metadata and notification texts are derived from a
// PlayingInfo, and how PlayerState turns events into a status, a position and change signals. The
// table-driven tests take their rows from the slot of the same name with _data, which Qt Test runs
// first. The state tests each build a PlayerState of their own and call its handlers directly.
// Where silence matters they depend on a timer, so the event loop has to run while they wait.
const PlayingInfo kBlueHours{QStringLiteral("Blue Hours"), QStringLiteral("Ines Marlowe Trio"),
                             QStringLiteral("Night Train"), QStringLiteral("6:12")};
// Shares album and artist with kBlueHours and differs in track and total time, so an item counts
// as new even when half its fields stay the same.
const PlayingInfo kOtherItem{QStringLiteral("Blue Hours"), QStringLiteral("Ines Marlowe Trio"),
                             QStringLiteral("Morning"), QStringLiteral("4:01")};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playTime_data();
    void playTime();
    void metadata_data();
    void metadata();
    void notificationText_data();
    void notificationText();
    void playbackStatus_data();
    void playbackStatus();
    void oneChangeSignalPerEvent();
    void silenceStopsAndTimeResumes();
    void threeSilentSecondsStop();
    void trackIdChangesWithTheItem();
};

void TestDesktop::playTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("microseconds"); // -1: no value

    // 6 * 60 + 12 = 372 seconds, in microseconds. This is the unit of mpris:length and of the
    // player's position.
    QTest::newRow("m:ss") << "6:12" << qint64(372'000'000);
    QTest::newRow("zero") << "0:00" << qint64(0);
    // Without an hours part the minutes have no upper limit: 75 * 60 = 4500 seconds. Once hours
    // are given, minutes must stay below 60, as the row "minutes of 60 after hours" shows.
    QTest::newRow("minutes beyond an hour") << "75:00" << qint64(4'500'000'000);
    QTest::newRow("h:mm:ss") << "1:02:03" << qint64(3'723'000'000);
    QTest::newRow("leading zeros") << "01:05" << qint64(65'000'000);
    // The decoder refuses the quote instead of skipping it, so whoever cuts the time out of a
    // message must drop the quote first.
    QTest::newRow("stray closing quote") << "6:12\"" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("seconds only") << "42" << qint64(-1);
    QTest::newRow("one-digit seconds") << "6:2" << qint64(-1);
    QTest::newRow("seconds of 60") << "6:60" << qint64(-1);
    QTest::newRow("minutes of 60 after hours") << "1:60:00" << qint64(-1);
    QTest::newRow("four parts") << "1:02:03:04" << qint64(-1);
    QTest::newRow("empty minutes") << ":12" << qint64(-1);
    QTest::newRow("sign") << "-6:12" << qint64(-1);
    QTest::newRow("blank") << " 6:12" << qint64(-1);
    // U+0666 is the Arabic-Indic digit six. Unicode-aware digit tests accept it, but here only
    // ASCII digits may count.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0666:12") << qint64(-1);
    // Seven digits of hours are refused and six are accepted by the next row, which keeps the
    // result far inside qint64: 999999:59:59 is 3,599,999,999 seconds.
    QTest::newRow("overlong hours") << "9999999:00:00" << qint64(-1);
    QTest::newRow("most hours") << "999999:59:59" << qint64(3'599'999'999'000'000);
}

void TestDesktop::playTime()
{
    QFETCH(QString, text);
    QFETCH(qint64, microseconds);
    // A missing value becomes the -1 of the table. No valid time is negative, so the two cannot be
    // confused.
    const std::optional<qint64> decoded = playTimeMicroseconds(text);
    QCOMPARE(decoded.value_or(-1), microseconds);
}

void TestDesktop::metadata_data()
{
    QTest::addColumn<QString>("totalTime");
    QTest::addColumn<QVariant>("length"); // invalid: left out

    QTest::newRow("valid time") << "6:12" << QVariant::fromValue<qint64>(372'000'000);
    QTest::newRow("stray closing quote") << "6:12\"" << QVariant();
    QTest::newRow("no time") << "" << QVariant();
}

void TestDesktop::metadata()
{
    QFETCH(QString, totalTime);
    QFETCH(QVariant, length);
    // Only the time is replaced; the checks on the other fields must hold whether or not it
    // decodes.
    PlayingInfo info = kBlueHours;
    info.totalTime = totalTime;
    // The number passed here becomes the last part of the track's object path, checked below as
    // ".../track/7".
    const QVariantMap metadata = trackMetadata(info, 7);

    QCOMPARE(metadata.value(QStringLiteral("xesam:title")), QVariant(info.track));
    QCOMPARE(metadata.value(QStringLiteral("xesam:album")), QVariant(info.album));
    // A list of one, as xesam has it, never a plain string.
    QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).metaType(),
             QMetaType::fromType<QStringList>());
    // The type is checked before this because QVariant also converts a plain string to a list of
    // one, so this comparison alone would not notice the wrong type.
    QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
             QStringList{info.artist});
    const QVariant trackId = metadata.value(QStringLiteral("mpris:trackid"));
    // The type decides how the value is marshalled: a QDBusObjectPath goes out as an object path,
    // a QString as a string.
    QCOMPARE(trackId.metaType(), QMetaType::fromType<QDBusObjectPath>());
    QCOMPARE(trackId.value<QDBusObjectPath>().path(),
             QStringLiteral("/net/tiro/disc_panel/track/7"));
    // A time that does not decode leaves the key out altogether; it is not sent as zero.
    QCOMPARE(metadata.contains(QStringLiteral("mpris:length")), length.isValid());
    if (length.isValid()) {
        // Checked apart from the value, since QVariant compares numbers of different types by
        // value and an int would pass the next line.
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")).metaType(),
                 QMetaType::fromType<qint64>());
        QCOMPARE(metadata.value(QStringLiteral("mpris:length")), length);
    }
}

void TestDesktop::notificationText_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("body");

    QTest::newRow("plain names") << "Ines Marlowe Trio" << true
                                 << QStringLiteral("Ines Marlowe Trio \u2014 Blue Hours");
    // In the expected body the tags, the quotes and the ampersand are escaped one by one, while
    // the dash and the album added after the artist stay as they are.
    QTest::newRow("markup escaped") << "<a href=\"http://x/\">Tom & Jerry</a>" << true
                                    << QStringLiteral("&lt;a href=&quot;http://x/&quot;&gt;Tom "
                                                      "&amp; Jerry&lt;/a&gt; \u2014 Blue Hours");
    QTest::newRow("plain server shows it as is")
        << "<b>Tom & Jerry</b>" << false << QStringLiteral("<b>Tom & Jerry</b> \u2014 Blue Hours");
}

void TestDesktop::notificationText()
{
    QFETCH(QString, artist);
    QFETCH(bool, markup);
    QFETCH(QString, body);
    PlayingInfo info = kBlueHours;
    info.artist = artist;
    // The track carries markup in every row, yet the summary is expected unchanged with markup on
    // or off: only the body is ever escaped.
    info.track = QStringLiteral("<i>Night</i> & Day");
    const ItemNotification notification = itemNotification(info, markup);
    QCOMPARE(notification.summary, info.track);
    QCOMPARE(notification.body, body);
}

namespace {

// A step of a run of events: what happened to the state.
enum class Step { Play, Next, Back, Stop, Time, Item, LinkLost, LinkBack };

// Feeds one step to the handler that would receive the real event. Time is always 0:01 and Item
// always kBlueHours, so a repeated step brings nothing new.
void apply(PlayerState& state, Step step)
{
    switch (step) {
    case Step::Play:
        state.onTransportSent(Transport::Play);
        break;
    case Step::Next:
        state.onTransportSent(Transport::Next);
        break;
    case Step::Back:
        state.onTransportSent(Transport::Back);
        break;
    case Step::Stop:
        state.onTransportSent(Transport::Stop);
        break;
    case Step::Time:
        state.onPlayTime(QStringLiteral("0:01"));
        break;
    case Step::Item:
        state.onItemPlaying(kBlueHours);
        break;
    case Step::LinkLost:
        state.onLinkStatus(false);
        break;
    case Step::LinkBack:
        state.onLinkStatus(true);
        break;
    }
}

} // namespace

void TestDesktop::playbackStatus_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("status");

    QTest::newRow("at start") << QList<Step>{} << "Stopped";
    // A sent command is only a wish. The status turns to Playing when the jukebox is heard with a
    // time or an item.
    QTest::newRow("play sent, nothing heard yet") << QList<Step>{Step::Play} << "Stopped";
    QTest::newRow("time after play") << QList<Step>{Step::Play, Step::Time} << "Playing";
    QTest::newRow("item after play") << QList<Step>{Step::Play, Step::Item} << "Playing";
    QTest::newRow("next starts the jukebox") << QList<Step>{Step::Next, Step::Item} << "Playing";
    QTest::newRow("back starts the jukebox") << QList<Step>{Step::Back, Step::Time} << "Playing";
    // The reverse also holds: without Play, Next or Back sent before, hearing the jukebox does not
    // make the status Playing.
    QTest::newRow("time without play") << QList<Step>{Step::Time, Step::Item} << "Stopped";
    QTest::newRow("stop") << QList<Step>{Step::Play, Step::Time, Step::Stop} << "Stopped";
    // The jukebox answers a stop with a last "time[0:00]": it must not count as playing.
    QTest::newRow("time after stop")
        << QList<Step>{Step::Play, Step::Time, Step::Stop, Step::Time} << "Stopped";
    QTest::newRow("play again after stop")
        << QList<Step>{Step::Play, Step::Stop, Step::Play, Step::Time} << "Playing";
    QTest::newRow("link lost while playing")
        << QList<Step>{Step::Play, Step::Time, Step::LinkLost} << "Stopped";
    QTest::newRow("link back, nothing heard yet")
        << QList<Step>{Step::Play, Step::Time, Step::LinkLost, Step::LinkBack} << "Stopped";
    // Losing the link sets the status to Stopped but keeps the wish to play, so the first time
    // heard afterwards is enough without another Play.
    QTest::newRow("time after the link is back")
        << QList<Step>{Step::Play, Step::Time, Step::LinkLost, Step::LinkBack, Step::Time}
        << "Playing";
    QTest::newRow("item after the link is back")
        << QList<Step>{Step::Play, Step::Time, Step::LinkLost, Step::Item} << "Playing";
    // A Stop withdraws the wish for good; losing the link and getting it back does not revive it.
    QTest::newRow("stop, link lost and back, time")
        << QList<Step>{Step::Play, Step::Stop, Step::LinkLost, Step::LinkBack, Step::Time}
        << "Stopped";
}

void TestDesktop::playbackStatus()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, status);
    // Starts with the link up. No event loop runs between the steps, so the timer for silence
    // cannot interfere.
    PlayerState state(true);
    for (const Step step : steps)
        apply(state, step);
    QCOMPARE(state.playbackStatus(), status);
}

void TestDesktop::oneChangeSignalPerEvent()
{
    PlayerState state(false);
    QSignalSpy changed(&state, &PlayerState::changed);
    state.onTransportSent(Transport::Play);
    QCOMPARE(changed.count(), 0);

    // A new item while play was asked for: its metadata and the status, together.
    state.onItemPlaying(kBlueHours);
    QCOMPARE(changed.count(), 1);
    QVariantMap properties = changed.takeFirst().at(0).toMap();
    QCOMPARE(properties.keys(), (QStringList{"Metadata", "PlaybackStatus"}));
    QCOMPARE(properties.value("PlaybackStatus"), QVariant("Playing"));
    QCOMPARE(properties.value("Metadata").toMap().value("xesam:title"), QVariant("Night Train"));

    // The same item again, and the clock: nothing that a signal carries.
    state.onItemPlaying(kBlueHours);
    state.onPlayTime(QStringLiteral("0:42"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(state.position(), qint64(42'000'000));

    state.onLinkStatus(true);
    QCOMPARE(changed.count(), 1);
    properties = changed.takeFirst().at(0).toMap();
    QCOMPARE(properties.keys(),
             (QStringList{"CanControl", "CanGoNext", "CanGoPrevious", "CanPause", "CanPlay"}));
    for (const QVariant& value : properties)
        QCOMPARE(value, QVariant(true));
    state.onLinkStatus(true);
    QCOMPARE(changed.count(), 0);

    // The link lost: the status, the flags and the item go together, as the window's caption
    // drops the item on the same signal. The same item heard again is told as new.
    state.onLinkStatus(false);
    QCOMPARE(changed.count(), 1);
    properties = changed.takeFirst().at(0).toMap();
    QCOMPARE(properties.keys(), (QStringList{"CanControl", "CanGoNext", "CanGoPrevious", "CanPause",
                                             "CanPlay", "Metadata", "PlaybackStatus"}));
    QCOMPARE(properties.value("Metadata").toMap(), QVariantMap());
    QCOMPARE(properties.value("PlaybackStatus"), QVariant("Stopped"));
    state.onLinkStatus(true);
    changed.clear();
    state.onItemPlaying(kBlueHours);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toMap().value("Metadata").toMap().value("xesam:title"),
             QVariant("Night Train"));
}

void TestDesktop::silenceStopsAndTimeResumes()
{
    // The second argument shortens the silence that counts as stopped, so the test need not wait
    // for the default.
    PlayerState state(true, 50ms);
    state.onTransportSent(Transport::Play);
    state.onPlayTime(QStringLiteral("0:01"));
    QCOMPARE(state.playbackStatus(), QStringLiteral("Playing"));
    // Retries while running the event loop, without which the timer could not fire.
    QTRY_COMPARE(state.playbackStatus(), QStringLiteral("Stopped"));
    // Silence is no Stop: when the clock comes back, so does Playing.
    state.onPlayTime(QStringLiteral("0:05"));
    QCOMPARE(state.playbackStatus(), QStringLiteral("Playing"));
    QCOMPARE(state.position(), qint64(5'000'000));
    // A time that does not decode still shows that the jukebox plays; the position stays.
    state.onPlayTime(QStringLiteral("garbage"));
    QCOMPARE(state.position(), qint64(5'000'000));
}

void TestDesktop::threeSilentSecondsStop()
{
    // The jukebox's clock comes once a second: two missed ones are a busy machine, the third a
    // jukebox that stopped on its own. Timers fire late under load, never early.
    PlayerState state(true);
    state.onTransportSent(Transport::Play);
    state.onPlayTime(QStringLiteral("0:01"));
    QTest::qWait(2000);
    QCOMPARE(state.playbackStatus(), QStringLiteral("Playing"));
    // The default limit of QTRY_COMPARE is five seconds; ten leave room for a timer that fires
    // late.
    QTRY_COMPARE_WITH_TIMEOUT(state.playbackStatus(), QStringLiteral("Stopped"), 10'000);
}

void TestDesktop::trackIdChangesWithTheItem()
{
    PlayerState state(true);
    QVERIFY(state.metadata().isEmpty());
    // Reads the metadata anew on each call, so the values compared below come from different
    // moments.
    const auto trackId = [&state] {
        return state.metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    };
    state.onItemPlaying(kBlueHours);
    // Gives the position a value other than zero, so that keeping it for the repeated item and
    // resetting it for a new one can be told apart.
    state.onPlayTime(QStringLiteral("1:00"));
    const QDBusObjectPath first = trackId();
    QVERIFY(first.path().startsWith(kTrackIdPrefix));
    state.onItemPlaying(kBlueHours);
    QCOMPARE(trackId(), first);
    QCOMPARE(state.position(), qint64(60'000'000));
    state.onItemPlaying(kOtherItem);
    QVERIFY(trackId() != first);
    QVERIFY(trackId().path().startsWith(kTrackIdPrefix));
    QCOMPARE(state.position(), qint64(0));
}

// Creates a QCoreApplication, which gives the timers their event loop without needing a display.
QTEST_GUILESS_MAIN(TestDesktop)
#include "test_desktop.moc"
