// SPDX-License-Identifier: MIT
#include "command_channels.h"
#include "fake_link.h"
#include "vocabulary.h"

#include <QTest>

// The expected texts are written out whole, never built from the prefixes, so that a changed
// prefix or a stray separator shows as a failure here.
class TestChannels : public QObject {
    Q_OBJECT
public:
    // Chooses the call that sentText() makes for a row: Script goes to send_cmd(), Jukebox to
    // send_cdj_cmd() and Query to query().
    enum class Channel { Script, Jukebox, Query };
    // Registers the type with Qt's meta-object system, which a test data column needs.
    Q_ENUM(Channel)

private Q_SLOTS:
    void sentText_data();
    void sentText();
    void queryReturnsTheReply();
    void sendCommandGivesTheReplyText();
};

// Each row pairs a command from the vocabulary with the full text that must arrive at the link.
// Script texts begin with "WS_TIRO_CMD disc_panel:", jukebox texts with "WS_SS_CMD dovrax sendex
// cdj:", and query texts with "WS_SS_CMD dovrax" and a blank.
void TestChannels::sentText_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("sent");

    using namespace vocabulary;
    const auto script = Channel::Script;
    const auto jukebox = Channel::Jukebox;
    const auto query = Channel::Query;

    QTest::newRow("init") << script << kInit << "WS_TIRO_CMD disc_panel:init";
    QTest::newRow("next on the script channel") << script << kNext << "WS_TIRO_CMD disc_panel:next";
    QTest::newRow("vol_plus") << script << kVolPlus << "WS_TIRO_CMD disc_panel:vol_plus";
    QTest::newRow("vol_minus") << script << kVolMinus << "WS_TIRO_CMD disc_panel:vol_minus";
    QTest::newRow("vol_mute") << script << kVolMute << "WS_TIRO_CMD disc_panel:vol_mute";
    QTest::newRow("speak") << script << speak("Dinner is ready")
                           << "WS_TIRO_CMD disc_panel:speak[Dinner is ready]";
    // An empty argument keeps its brackets, so the command does not turn into a plain "speak".
    QTest::newRow("speak empty") << script << speak("") << "WS_TIRO_CMD disc_panel:speak[]";
    QTest::newRow("speak line break unchanged")
        << script << speak("one\ntwo") << "WS_TIRO_CMD disc_panel:speak[one\ntwo]";
    // Nothing is escaped. The argument ends in "x]" and the closing bracket follows it, which
    // gives the "]]" at the end of the sent text.
    QTest::newRow("search with ] and , unchanged")
        << script << search("artist = \"A], B\",x]")
        << "WS_TIRO_CMD disc_panel:search[artist = \"A], B\",x]]";
    QTest::newRow("loadplaylist") << script << loadplaylist("jazz.m3u")
                                  << "WS_TIRO_CMD disc_panel:loadplaylist[jazz.m3u]";

    QTest::newRow("playlist_prev")
        << jukebox << kPlaylistPrev << "WS_SS_CMD dovrax sendex cdj:playlist_prev";
    QTest::newRow("playlist_stop")
        << jukebox << kPlaylistStop << "WS_SS_CMD dovrax sendex cdj:playlist_stop";
    QTest::newRow("playlist_play")
        << jukebox << kPlaylistPlay << "WS_SS_CMD dovrax sendex cdj:playlist_play";
    QTest::newRow("notify_playing_item[on]")
        << jukebox << kNotifyPlayingItemOn << "WS_SS_CMD dovrax sendex cdj:notify_playing_item[on]";
    QTest::newRow("playlist_getfilename")
        << jukebox << kPlaylistGetFilename << "WS_SS_CMD dovrax sendex cdj:playlist_getfilename";
    QTest::newRow("playlist_size")
        << jukebox << kPlaylistSize << "WS_SS_CMD dovrax sendex cdj:playlist_size";
    QTest::newRow("playlist_getpointer")
        << jukebox << kPlaylistGetPointer << "WS_SS_CMD dovrax sendex cdj:playlist_getpointer";
    QTest::newRow("playlist_getitem")
        << jukebox << playlist_getitem(1) << "WS_SS_CMD dovrax sendex cdj:playlist_getitem[1]";
    // A large number is sent as plain digits, with no group separator as in 32,767.
    QTest::newRow("playlist_getitem large")
        << jukebox << playlist_getitem(32767)
        << "WS_SS_CMD dovrax sendex cdj:playlist_getitem[32767]";
    // Negative numbers go out as they are; neither the vocabulary nor the channel clamps or
    // refuses them.
    QTest::newRow("playlist_getitem negative")
        << jukebox << playlist_getitem(-3) << "WS_SS_CMD dovrax sendex cdj:playlist_getitem[-3]";
    QTest::newRow("playlist_pointer")
        << jukebox << playlist_pointer(5) << "WS_SS_CMD dovrax sendex cdj:playlist_pointer[5]";
    QTest::newRow("playlist_pointer zero")
        << jukebox << playlist_pointer(0) << "WS_SS_CMD dovrax sendex cdj:playlist_pointer[0]";
    QTest::newRow("playlist_pointer negative")
        << jukebox << playlist_pointer(-12) << "WS_SS_CMD dovrax sendex cdj:playlist_pointer[-12]";

    QTest::newRow("GETPLAYLISTS") << query << kGetPlaylists << "WS_SS_CMD dovrax GETPLAYLISTS";
    QTest::newRow("NumDovras") << query << kNumDovras << "WS_SS_CMD dovrax NumDovras";
    QTest::newRow("NumDevices") << query << kNumDevices << "WS_SS_CMD dovrax NumDevices";
    // Query arguments follow a blank and have no brackets, unlike those of the script and jukebox
    // commands.
    QTest::newRow("GetDeviceName")
        << query << getDeviceName(3) << "WS_SS_CMD dovrax GetDeviceName 3";
    QTest::newRow("GetNumCodes") << query << getNumCodes("TV Set")
                                 << "WS_SS_CMD dovrax GetNumCodes TV Set";
    // Two arguments are joined by a comma without a blank, and the blank inside a name is not
    // quoted: "TV Set" and 12 become "TV Set,12".
    QTest::newRow("GetCodeName") << query << getCodeName("TV Set", 12)
                                 << "WS_SS_CMD dovrax GetCodeName TV Set,12";
}

void TestChannels::sentText()
{
    QFETCH(Channel, channel);
    QFETCH(QString, command);
    QFETCH(QString, sent);

    FakeLink link;
    CommandChannels channels(link);
    // Every request gets a reply here, to show that a reply has no effect on what is sent.
    link.replyFor = [](const QString&) { return QStringLiteral("ignored reply"); };
    switch (channel) {
    case Channel::Script:
        channels.send_cmd(command);
        break;
    case Channel::Jukebox:
        channels.send_cdj_cmd(command);
        break;
    case Channel::Query:
        // The empty handler is allowed: the row is about the sent text, and nobody takes the
        // reply.
        channels.query(command, &link, {});
        break;
    }
    // Compared without a turn of the event loop, so the text must reach the link within the call.
    // Comparing the whole list also proves that exactly one text was sent.
    QCOMPARE(link.sent, QStringList{sent});
}

// Follows two queries through to their handler: the first has a prepared reply, whose commas and
// quotes must come back untouched, and the second has none.
void TestChannels::queryReturnsTheReply()
{
    FakeLink link;
    CommandChannels channels(link);
    const QString reply = QStringLiteral("2,\"jazz.m3u\",\"rock.m3u\"");
    link.replies.insert(vocabulary::kGetPlaylists, reply);
    // Blanks and line ends are part of the text: a query is never trimmed or prefixed.
    const QString odd = QStringLiteral(" WS_SS_CMD dovrax NumDevices\n");

    QStringList got;
    const auto take = [&got](const RequestOutcome& outcome) {
        // The reply is read only after answered() has confirmed it. The marker keeps a failed
        // request apart from one that was answered with an empty text.
        got << (outcome.answered() ? *outcome.reply : QStringLiteral("<no reply>"));
    };
    channels.query(vocabulary::kGetPlaylists, &link, take);
    channels.query(odd, &link, take);
    QVERIFY(got.isEmpty()); // never inside the call
    // The fake link has no reply stored for the odd text and answers it with an empty one, so the
    // second entry is an empty string and not the marker.
    QTRY_COMPARE(got, (QStringList{reply, QString()}));
    QCOMPARE(link.sent, (QStringList{vocabulary::kGetPlaylists, odd}));
}

// Sends four requests before any reply is delivered, so one run covers a normal reply, a caller
// that is gone, a failure and a request after the failure.
void TestChannels::sendCommandGivesTheReplyText()
{
    FakeLink link;
    link.replyFor = [](const QString& text) { return text + QStringLiteral(" done"); };
    // Only the request "b" fails; the other three get their own text with " done" added.
    link.failFor = [](const QString& text) { return text == QStringLiteral("b"); };
    link.failWith = RequestFailure::Overdue;
    QStringList got;
    const auto take = [&got](const QString& reply) { got << reply; };
    // The context object of the second request. It is deleted after all four are sent but before
    // the event loop delivers a reply.
    auto* gone = new QObject;
    link.SendCommand(QStringLiteral("a"), &link, take);
    link.SendCommand(QStringLiteral("gone"), gone, take);
    link.SendCommand(QStringLiteral("b"), &link, take);
    link.SendCommand(QStringLiteral("c"), &link, take);
    delete gone;
    QVERIFY(got.isEmpty());
    // A failed request gives an empty text; a reply whose caller is gone reaches nobody; the
    // overdue one leaves the link up for the next.
    QTRY_COMPARE(got, (QStringList{QStringLiteral("a done"), QString(), QStringLiteral("c done")}));
    // The request of the deleted caller was still sent; only its reply is dropped.
    QCOMPARE(link.sent.size(), 4);
}

// No GUI application is needed, but the replies arrive through the event loop, so the core
// application this macro creates is.
QTEST_GUILESS_MAIN(TestChannels)
#include "test_channels.moc"
