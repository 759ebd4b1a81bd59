// SPDX-License-Identifier: MIT
#include "command_router.h"
#include "console.h"
#include "cover_page.h"
#include "house.h"
#include "jukebox.h"
#include "library.h"
#include "options.h"
#include "require_program.h"
#include "script.h"
#include "wire_format.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Pushes = QList<QPair<QString, QString>>; // source, text

namespace {

// Sources are compared exactly, case included: TIRO marks what the script answers, cdjr what the
// jukebox pushes.
const QString kTiro = QStringLiteral("TIRO");
const QString kCdjr = QStringLiteral("cdjr");

// The whole server behind its command texts, without sockets.
struct Server {
    // The order of these members matters: they are initialised from top to bottom, and each of
    // jukebox, script and router is built from members above it. Moving one up would hand it an
    // object that does not exist yet.
    Library library = Library::demo();
    House house = House::builtIn();
    Jukebox jukebox{library};
    Script script{library, jukebox, nullptr};
    CommandRouter router{library, house, jukebox, script};

    // Gathers the pushes of all the commands into one flat list, in the order they came, so that a
    // test can compare the whole sequence at once. Replies are dropped; a test that needs one
    // calls router.handle() itself.
    Pushes run(const QStringList& commands)
    {
        Pushes pushes;
        for (const QString& command : commands) {
            for (const wire::Event& event : router.handle(command).pushes)
                pushes.append({event.source, event.text});
        }
        return pushes;
    }
    // Puts the jukebox's prefix before every command, so that the rows of a test can list the bare
    // command texts.
    Pushes cdj(const QStringList& commands)
    {
        QStringList whole;
        for (const QString& command : commands)
            whole.append(CommandRouter::kJukeboxPrefix + command);
        return run(whole);
    }
    // One command for the script. The router passes on what the jukebox pushes because of it too,
    // so the result can mix both sources.
    Pushes tiro(const QString& command) { return run({CommandRouter::kScriptPrefix + command}); }
};

// Builds the list that run() would return if every push came from the jukebox.
Pushes cdjrPushes(const QStringList& texts)
{
    Pushes pushes;
    for (const QString& text : texts)
        pushes.append({kCdjr, text});
    return pushes;
}

// A panel's end of a connection to the real program, reading with generous deadlines.
struct Peer {
    QTcpSocket socket;
    // Keeps bytes between calls: one read from the socket may bring several lines, or end in the
    // middle of one.
    wire::LineReader reader;

    // Success means only that the TCP connection stands. The server's greeting is still unread,
    // and greeted() has to take it before the first reply is looked for.
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(10000);
    }
    void send(qint64 id, const QString& command)
    {
        socket.write(wire::encodeCommand(id, command));
        socket.waitForBytesWritten(10000);
    }
    // The next whole line, or nothing when the reader overflowed, the connection ended or 10
    // seconds went by. The three look alike to the caller, who can ask the reader or the socket
    // which it was.
    std::optional<QByteArray> line()
    {
        // One deadline for the whole call, so a line that arrives in many small pieces does not
        // get 10 fresh seconds for each piece.
        const QDeadlineTimer deadline(10000);
        for (;;) {
            // Reading and taking a line come before the checks below. A line that arrived just
            // before the server closed the connection is thus still returned, and so is one
            // already waiting from an earlier read.
            reader.append(socket.readAll());
            if (auto whole = reader.next())
                return whole;
            if (reader.overflowed() || deadline.hasExpired() ||
                socket.state() != QAbstractSocket::ConnectedState)
                return std::nullopt;
            // The result is not needed: after data, a timeout or a disconnect alike, the next
            // round reads what there is and then checks the deadline and the state.
            socket.waitForReadyRead(int(deadline.remainingTime()));
        }
    }
    // Empty both when no line came and when a line came that does not decode. A test that must
    // tell the two apart calls line() and decodes for itself.
    std::optional<wire::ServerFrame> frame()
    {
        const auto whole = line();
        return whole ? wire::decodeServerFrame(*whole) : std::nullopt;
    }
    // The next frame that is not the jukebox's play time, which may come at any second.
    std::optional<wire::ServerFrame> frameBesidesTime()
    {
        for (;;) {
            auto next = frame();
            // Null for a missing frame as well as for one that is no event, so the test below
            // returns either at once. The pointer looks into `next` and is good for this round
            // only.
            const auto* event = next ? std::get_if<wire::Event>(&*next) : nullptr;
            if (!event || !event->text.startsWith(QLatin1String("time[")))
                return next;
        }
    }
    // Has to be the first read after connecting. It takes the Hello off the stream; left there, it
    // would turn up where a test expects its first reply.
    bool greeted()
    {
        const auto first = frame();
        return first && std::holds_alternative<wire::Hello>(*first) &&
               std::get<wire::Hello>(*first).protocol == 1;
    }
    bool waitForClose()
    {
        // The state is asked first because waitForDisconnected() returns false on a socket that is
        // already unconnected, which would make an early close look like a failure.
        return socket.state() == QAbstractSocket::UnconnectedState ||
               socket.waitForDisconnected(10000);
    }
};

// tiro-sim on a free port, stopped by SIGTERM at the end.
struct SimProcess {
    QProcess process;
    // Stays 0 until start() has read a usable port from the program's first line.
    quint16 port = 0;

    // Returns once the program has said where it listens, so a test may connect straight away
    // without polling. False if it does not start, ends or stays silent too long, or if its first
    // line looks different.
    bool start(const QStringList& arguments)
    {
        // Error output goes straight to the test's own, where it shows up in the log and cannot
        // mix with the line read below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The environment variable TIRO_SIM names the program to run. Port 0 lets the system pick
        // a free port, so runs side by side do not collide. The test's own arguments come last.
        process.start(qEnvironmentVariable("TIRO_SIM"),
                      QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                  QStringLiteral("--no-http"), QStringLiteral("--quiet")} +
                          arguments);
        if (!process.waitForStarted(10000))
            return false;
        // Data may arrive with the line still incomplete, so this waits on until a line break is
        // there. A program that ends early makes waitForReadyRead() return false.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return false;
        }
        static const QRegularExpression first(
            QStringLiteral("^tiro-sim: listening on 127\\.0\\.0\\.1:(\\d+)\n$"));
        const auto match = first.match(QString::fromUtf8(process.readLine()));
        port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
        return port != 0;
    }
    // Runs on a failed check too, since QVERIFY and QCOMPARE return from the test and leave its
    // locals to be destroyed. A Peer declared after the SimProcess goes first, so its socket is
    // closed before the program is told to stop.
    ~SimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            // The program gets 10 seconds to end by itself before it is killed, so that a hanging
            // one cannot outlive the test.
            if (!process.waitForFinished(10000))
                process.kill();
        }
    }
};

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name without it, which
// then runs once per row. Tests that need a server or a process build their own, so no state
// passes from one test or row to the next.
class TestSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playlists();
    void jukeboxAnswers_data();
    void jukeboxAnswers();
    void playTimeRunsIntoNextItem();
    void search_data();
    void search();
    void loadPlaylistKeepsPlayState_data();
    void loadPlaylistKeepsPlayState();
    void volumeStaysInRange();
    void house_data();
    void house();
    void routerSeparatesUnpromptedPushes();
    void printableLine_data();
    void printableLine();
    void coverPageEscapesTexts();
    void options_data();
    void options();
    void optionValues();
    void listenWarnings_data();
    void listenWarnings();
    void serverOverSocket();
    void faultStall();
    void faultDrop();
    void faultGarbage();
    void faultFlood();
    void faultTrickle();
};

// The list of playlists as the panel asks for it, then the same library with a generated playlist
// of the largest size added behind the four others.
void TestSim::playlists()
{
    Server server;
    QCOMPARE(server.router.handle(QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS")).reply,
             QStringLiteral(R"(4,"jazz.m3u","rock.m3u","pop.m3u","mix.m3u")"));

    // The panel reloads its grid only when the playlist time changes.
    QSet<QString> times;
    // Equal times would fall together in the set, so it holds four entries only if all four
    // playlists differ. The texts are compared, not the seconds, as the text is what playlist_size
    // sends.
    for (const Playlist& playlist : server.library.playlists())
        times.insert(durationText(playlist.totalSeconds()));
    QCOMPARE(times.size(), 4);

    Library big = Library::demo();
    // The new playlist goes to the end of the list, as the reply below shows: the count becomes 5
    // and big.m3u follows mix.m3u. Its index for loadPlaylist(), counted from 0, is therefore 4.
    big.addGeneratedPlaylist(32767);
    QVERIFY(big.playlistsReply().endsWith(QLatin1String(R"(,"mix.m3u","big.m3u")")));
    QVERIFY(big.playlistsReply().startsWith(QLatin1String("5,")));
    Jukebox jukebox(big);
    // Attached before the playlist is loaded, so entry 0 is the push from loadPlaylist(); the size
    // is entry 1 and the item entry 2.
    QSignalSpy pushed(&jukebox, &Jukebox::pushed);
    jukebox.loadPlaylist(4);
    // The jukebox is called directly here, without the router, so its commands carry no prefix.
    jukebox.handleCommand(QStringLiteral("playlist_size"));
    jukebox.handleCommand(QStringLiteral("playlist_getitem[32767]"));
    // Cut at the first comma: the count is checked, and the total time behind it is left out.
    QCOMPARE(pushed.at(1).at(0).toString().section(u',', 0, 0),
             QStringLiteral("playlist_size[32767"));
    // The numbers fit twelve tracks to an album: 32766 / 12 is 2730, and counting from 1 makes the
    // last track's album number 2731.
    QCOMPARE(
        pushed.at(2).at(0).toString(),
        QStringLiteral(
            R"(playlist_item["32767","Generated Album 2731","The Generators","Track 32767"])"));
}

// Each row runs on a new server, stopped at item 1 of jazz, the first playlist, which has seven
// items. The second column is the complete list of pushes, so an empty one says that nothing may
// be pushed.
void TestSim::jukeboxAnswers_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("pushes");

    // Rows that expect a playing[...] push send this first, as the jukebox does not announce items
    // until it is asked to.
    const QString on = QStringLiteral("notify_playing_item[on]");
    QTest::newRow("first item")
        << QStringList{"playlist_getitem[1]"}
        << QStringList{R"(playlist_item["1","Blue Hours","Ines Marlowe Trio","Blue Hours"])"};
    QTest::newRow("last item")
        << QStringList{"playlist_getitem[7]"}
        << QStringList{
               R"(playlist_item["7","Late Ferry","Otto Brandvik Quartet","Harbour Lights"])"};
    // The argument is read as a number and written back in plain form, so 02 is answered as item
    // 2.
    QTest::newRow("leading zero")
        << QStringList{"playlist_getitem[02]"}
        << QStringList{R"(playlist_item["2","Blue Hours","Ines Marlowe Trio","Café Nocturne"])"};
    // Below the first item, beyond the last, negative, empty, with a blank, without the closing
    // bracket: each is passed over without a push, not answered with an error.
    QTest::newRow("items outside the playlist")
        << QStringList{"playlist_getitem[0]", "playlist_getitem[8]",  "playlist_getitem[-1]",
                       "playlist_getitem[]",  "playlist_getitem[ 1]", "playlist_getitem[1"}
        << QStringList{};
    QTest::newRow("file name") << QStringList{"playlist_getfilename"}
                               << QStringList{R"(playlist_filename[C:\Playlists\jazz.m3u])"};
    QTest::newRow("size") << QStringList{"playlist_size"} << QStringList{"playlist_size[7,44:58]"};
    // Setting the pointer also starts the item, hence the playing push although no play command
    // was sent.
    QTest::newRow("pointer plays and tells")
        << QStringList{on, "playlist_pointer[3]", "playlist_getpointer"}
        << QStringList{R"(playing["Blue Hours","Ines Marlowe Trio","Walking the Quay","7:05"])",
                       "playlist_pointer[3]"};
    // Without the notification the pointer still moves; just the announcement is missing.
    QTest::newRow("no playing before notify")
        << QStringList{"playlist_pointer[2]", "playlist_getpointer"}
        << QStringList{"playlist_pointer[2]"};
    QTest::newRow("notify off again")
        << QStringList{on, "notify_playing_item[off]", "playlist_play"} << QStringList{};
    // Neither 8 nor 0 moves the pointer or starts anything: no playing push comes although
    // announcements are on, and the pointer is still 1.
    QTest::newRow("pointer outside ignored")
        << QStringList{on, "playlist_pointer[8]", "playlist_pointer[0]", "playlist_getpointer"}
        << QStringList{"playlist_pointer[1]"};
    // The second play finds the item already running and must not announce it again.
    QTest::newRow("play twice starts once")
        << QStringList{on, "playlist_play", "playlist_play"}
        << QStringList{R"(playing["Blue Hours","Ines Marlowe Trio","Blue Hours","6:12"])"};
    // There is no item 0 to go back to, and the pointer does not wrap round to 7. Going back also
    // starts play from a stop.
    QTest::newRow("back from item 1 replays it")
        << QStringList{on, "playlist_prev", "playlist_getpointer"}
        << QStringList{R"(playing["Blue Hours","Ines Marlowe Trio","Blue Hours","6:12"])",
                       "playlist_pointer[1]"};
    QTest::newRow("back")
        << QStringList{on, "playlist_pointer[3]", "playlist_prev"}
        << QStringList{R"(playing["Blue Hours","Ines Marlowe Trio","Walking the Quay","7:05"])",
                       R"(playing["Blue Hours","Ines Marlowe Trio","Café Nocturne","5:48"])"};
    // Play pushes nothing, as announcements are off; the one push is the stop setting the clock to
    // zero.
    QTest::newRow("stop resets the time")
        << QStringList{"playlist_play", "playlist_stop"} << QStringList{"time[0:00]"};
    // The word init belongs to the script, which acknowledges it; sent to the jukebox it is as
    // unknown as the empty command.
    QTest::newRow("unknown commands") << QStringList{"playlist_next", "init", ""} << QStringList{};
}

// Compares order and number as well as texts, so an extra push fails a row just as a missing one
// does.
void TestSim::jukeboxAnswers()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, pushes);
    Server server;
    QCOMPARE(server.cdj(commands), cdjrPushes(pushes));
}

// Drives the clock by hand, so nearly six minutes of play take no real time.
void TestSim::playTimeRunsIntoNextItem()
{
    Server server;
    server.jukebox.setNotifyPlayingItem(true);
    server.cdj({QStringLiteral("playlist_pointer[7]")}); // Harbour Lights, 5:55
    // Attached after the pointer command, so the announcement of item 7 is not among the counted
    // pushes.
    QSignalSpy pushed(&server.jukebox, &Jukebox::pushed);
    // 5:55 is 5 * 60 + 55 = 355 seconds. Each second pushes one time, and the last one also starts
    // the next item: 355 + 1 = 356 pushes, with the times at 0 to 354 and the announcement at 355.
    for (int second = 0; second < 355; ++second)
        server.jukebox.advanceOneSecond();
    QCOMPARE(pushed.size(), 356);
    QCOMPARE(pushed.at(0).at(0).toString(), QStringLiteral("time[0:01]"));
    QCOMPARE(pushed.at(60).at(0).toString(), QStringLiteral("time[1:01]"));
    QCOMPARE(pushed.at(354).at(0).toString(), QStringLiteral("time[5:55]"));
    // After the last item the first one follows.
    QCOMPARE(pushed.at(355).at(0).toString(),
             QStringLiteral(R"(playing["Blue Hours","Ines Marlowe Trio","Blue Hours","6:12"])"));

    server.cdj({QStringLiteral("playlist_stop")});
    // Drops the pushes counted so far, along with any from the stop itself, so that what follows
    // shows the stopped clock alone.
    pushed.clear();
    server.jukebox.advanceOneSecond();
    QVERIFY(pushed.isEmpty());
}

// The playlist and item columns say where the jukebox stands afterwards. A search that finds
// nothing leaves it where it started, stopped at item 1 of jazz.
void TestSim::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("found");

    QTest::newRow("artist") << R"(artist = "ZEMLO")"
                            << "rock" << 2 << true;
    // Field name and value both match in any case, and blanks around the text or the equals sign
    // do not matter.
    QTest::newRow("any case, no blanks") << R"(  Artist="zemlo" )"
                                         << "rock" << 2 << true;
    QTest::newRow("title") << R"(track = "Café Nocturne")"
                           << "jazz" << 2 << true;
    QTest::newRow("album") << R"(album = "Heartline FM")"
                           << "pop" << 2 << true;
    QTest::newRow("nobody") << R"(artist = "Nobody")"
                            << "jazz" << 1 << false;
    // A bare word is no search, although the same word finds an artist in the first row.
    QTest::newRow("no field") << "ZEMLO"
                              << "jazz" << 1 << false;
    QTest::newRow("unknown field") << R"(genre = "rock")"
                                   << "jazz" << 1 << false;
}

// A hit does three things: it loads the playlist, moves to the item and starts play, even from a
// stop.
void TestSim::search()
{
    QFETCH(QString, text);
    QFETCH(QString, playlist);
    QFETCH(int, item);
    QFETCH(bool, found);
    Server server;
    server.jukebox.setNotifyPlayingItem(true);
    const Pushes pushes = server.tiro(QLatin1String("search[") + text + u']');
    const NowPlaying now = server.jukebox.nowPlaying();
    QCOMPARE(now.playlist, playlist);
    QCOMPARE(now.item, item);
    QCOMPARE(now.playing, found);
    // The script's own answer comes before anything the jukebox pushes, whether or not something
    // was found.
    QCOMPARE(pushes.first().first, kTiro);
    // With a hit, the answer is followed by two pushes from the jukebox. That holds for the
    // "title" row too, where the hit lies in the playlist that is already loaded.
    QCOMPARE(pushes.size(), found ? 3 : 1);
    // The exact texts are checked for this one row; for the others the state and the number of
    // pushes have to do.
    if (QByteArray(QTest::currentDataTag()) == "artist") {
        QCOMPARE(pushes.mid(1),
                 cdjrPushes({R"(playlist_filename[C:\Playlists\rock.m3u])",
                             R"(playing["Copper Sky","ZEMLO","Ignition Street","3:41"])"}));
    }
}

void TestSim::loadPlaylistKeepsPlayState_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("stopped") << false;
    QTest::newRow("playing") << true;
}

// Loading a playlist goes to its item 1 and keeps the play state: a stopped jukebox stays stopped,
// and a playing one goes on with the new item.
void TestSim::loadPlaylistKeepsPlayState()
{
    QFETCH(bool, playing);
    Server server;
    server.jukebox.setNotifyPlayingItem(true);
    // Starts at item 4, so that item 1 after the load cannot simply be the old position.
    if (playing)
        server.cdj({QStringLiteral("playlist_pointer[4]")});
    Pushes expected = {{kTiro, QStringLiteral("loadplaylist[pop]")},
                       {kCdjr, QStringLiteral(R"(playlist_filename[C:\Playlists\pop.m3u])")}};
    // Only a playing jukebox has a new item to announce; a stopped one pushes just the file name.
    if (playing)
        expected.append(
            {kCdjr,
             QStringLiteral(R"(playing["Glass Summer","Paper Lanterns","Glass Summer","3:12"])")});
    QCOMPARE(server.tiro(QStringLiteral("loadplaylist[pop]")), expected);
    QCOMPARE(server.jukebox.nowPlaying().item, 1);
    QCOMPARE(server.jukebox.nowPlaying().playing, playing);

    // Playlist names are matched with their case. A name that is not found gives an error and
    // leaves pop loaded.
    QCOMPARE(server.tiro(QStringLiteral("loadplaylist[Pop]")),
             (Pushes{{kTiro, QStringLiteral("error[no playlist Pop]")}}));
    QCOMPARE(server.jukebox.nowPlaying().playlist, QStringLiteral("pop"));
}

// The volume stops at both ends of 0 to 100, and muting does not lose it.
void TestSim::volumeStaysInRange()
{
    Server server;
    // Eleven steps up from the starting volume must end at exactly 100, and the 21 steps down
    // further on at exactly 0.
    for (int i = 0; i < 11; ++i)
        server.tiro(QStringLiteral("vol_plus"));
    QCOMPARE(server.script.volume(), 100);
    QCOMPARE(server.tiro(QStringLiteral("vol_mute")),
             (Pushes{{kTiro, QStringLiteral("volume[muted]")}}));
    // The second vol_mute ends the muting and brings back the volume from before, not some
    // default.
    QCOMPARE(server.tiro(QStringLiteral("vol_mute")),
             (Pushes{{kTiro, QStringLiteral("volume[100]")}}));
    for (int i = 0; i < 21; ++i)
        server.tiro(QStringLiteral("vol_minus"));
    QCOMPARE(server.script.volume(), 0);

    QSignalSpy reported(&server.script, &Script::report);
    // The argument runs to the last bracket of the command, so brackets and commas inside the
    // spoken text stay part of it.
    QCOMPARE(server.tiro(QStringLiteral("speak[a ] and, b]")),
             (Pushes{{kTiro, QStringLiteral("speak[a ] and, b]")}}));
    QCOMPARE(reported.at(0).at(0).toString(), QStringLiteral("speak: a ] and, b"));
    QCOMPARE(server.tiro(QStringLiteral("init")), (Pushes{{kTiro, QStringLiteral("ack[init]")}}));
    // Known commands must match as a whole: init with an argument is not init. The error quotes
    // the command in full, which is why the text ends in two brackets.
    QCOMPARE(server.tiro(QStringLiteral("init[x]")).first().second,
             QStringLiteral("error[unknown command init[x]]"));
}

// Every answer is a text, and an empty one stands for anything that does not exist, be it a
// device, a code or a query. The first column picks the built-in house or a generated one.
void TestSim::house_data()
{
    QTest::addColumn<bool>("generated");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");

    QTest::newRow("units") << false << "NumDovras"
                           << "2";
    QTest::newRow("devices") << false << "NumDevices"
                             << "6";
    QTest::newRow("jukebox first") << false << "GetDeviceName 1"
                                   << "cdj";
    QTest::newRow("name with a comma") << false << "GetDeviceName 4"
                                       << "Kitchen Radio, DAB";
    // Devices are numbered from 1, so 0 is as much outside as 7 is with six devices.
    QTest::newRow("device 0") << false << "GetDeviceName 0"
                              << "";
    QTest::newRow("device beyond") << false << "GetDeviceName 7"
                                   << "";
    QTest::newRow("codes of a name with blanks") << false << "GetNumCodes Living Room Amp"
                                                 << "6";
    QTest::newRow("codes of a name with a comma") << false << "GetNumCodes Kitchen Radio, DAB"
                                                  << "5";
    // A device name may hold commas itself, so the code number is what follows the last one:
    // "Kitchen Radio, DAB,2" is code 2 of "Kitchen Radio, DAB".
    QTest::newRow("code of a name with a comma") << false << "GetCodeName Kitchen Radio, DAB,2"
                                                 << "VOL_UP";
    QTest::newRow("code beyond") << false << "GetCodeName cdj,7"
                                 << "";
    QTest::newRow("unknown device") << false << "GetNumCodes Sauna"
                                    << "";
    // The blank at the end counts: names are compared as they come, without trimming.
    QTest::newRow("name is exact") << false << "GetNumCodes cdj "
                                   << "";
    QTest::newRow("unknown query") << false << "GetUnitName 1"
                                   << "";
    QTest::newRow("generated units") << true << "NumDovras"
                                     << "4";
    QTest::newRow("generated devices") << true << "NumDevices"
                                       << "100";
    QTest::newRow("generated last device") << true << "GetDeviceName 100"
                                           << "Device 100";
    QTest::newRow("generated codes") << true << "GetNumCodes Device 100"
                                     << "20";
    QTest::newRow("generated last code") << true << "GetCodeName Device 100,20"
                                         << "CODE_20";
    QTest::newRow("generated code beyond") << true << "GetCodeName Device 100,21"
                                           << "";
    QTest::newRow("generated device beyond") << true << "GetNumCodes Device 101"
                                             << "";
    // Read as a number, 07 would be device 7, but the name of that device is not written that way,
    // so there is no answer.
    QTest::newRow("generated name is exact") << true << "GetNumCodes Device 07"
                                             << "";
}

void TestSim::house()
{
    QFETCH(bool, generated);
    QFETCH(QString, query);
    QFETCH(QString, reply);
    Server server;
    // Replaces the house the router was built with. The generated rows pass only if the router
    // looks at this object at each query. The three numbers are units, devices and codes per
    // device, as those rows expect.
    if (generated)
        server.house = House::generated({4, 100, 20});
    QCOMPARE(server.router.handle(CommandRouter::kQueryPrefix + query).reply, reply);
}

// Pushes take two ways out of the router: those a command causes come back with its outcome, and
// those that come by themselves go through the signal.
void TestSim::routerSeparatesUnpromptedPushes()
{
    Server server;
    QSignalSpy unprompted(&server.router, &CommandRouter::pushedUnprompted);
    const auto outcome =
        server.router.handle(CommandRouter::kJukeboxPrefix + QStringLiteral("playlist_play"));
    QCOMPARE(outcome.reply, CommandRouter::kAccepted);
    QVERIFY(unprompted.isEmpty());
    // No command is being handled at this point, so the time has to arrive through the signal, and
    // just once.
    server.jukebox.advanceOneSecond();
    QCOMPARE(unprompted.size(), 1);
    QCOMPARE(unprompted.at(0).at(0).value<wire::Event>().text, QStringLiteral("time[0:01]"));

    // An unknown text gets an empty reply, unlike an accepted command, whose reply is kAccepted.
    const auto unknown = server.router.handle(QStringLiteral("HELLO"));
    QCOMPARE(unknown.reply, QString());
    QVERIFY(unknown.pushes.isEmpty());
}

// Whatever could break a line of the console or change how it is displayed has to come out as a
// visible escape, while ordinary letters pass unchanged.
void TestSim::printableLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("line breaks") << "a\r\nb\tc"
                                 << R"(a\r\nb\tc)";
    QTest::newRow("terminal escape") << "\x1b[2Jx"
                                     << R"(\u001b[2Jx)";
    // A backslash is doubled, as otherwise these two characters would look the same as an escaped
    // line break.
    QTest::newRow("backslash") << R"(C:\n)"
                               << R"(C:\\n)";
    // U+202E turns the direction of the text after it, so printed as it is, it would show the rest
    // of the line reversed.
    QTest::newRow("bidi override") << QString(QChar(0x202e)) + "abc"
                                   << R"(\u202eabc)";
    QTest::newRow("line separator") << QString(QChar(0x2028)) << R"(\u2028)";
    // Half of a surrogate pair is no character and has no valid UTF-8 form, so its number is shown
    // instead.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "a"
                                    << R"(\ud800a)";
    // The note sign takes two QChars, a proper surrogate pair, and must not be mistaken for two
    // lone halves.
    QTest::newRow("letters stay") << "Café 🎵"
                                  << "Café 🎵";
}

void TestSim::printableLine()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The leading colons are needed: inside the class the plain name means this test slot, not the
    // function under test.
    QCOMPARE(::printableLine(text), shown);
}

void TestSim::coverPageEscapesTexts()
{
    NowPlaying now;
    // The album carries a %1 on purpose. If the page were filled by one arg() call after another,
    // a later text would land in that place; the check below wants it unchanged.
    now.track = {QStringLiteral("<b>Album</b> %1"), QStringLiteral("A & B"),
                 QStringLiteral(R"(Say "hi")"), 61};
    now.playlist = QStringLiteral("rock");
    const QString html = coverPageHtml(now);
    QVERIFY(html.contains(QLatin1String("&lt;b&gt;Album&lt;/b&gt; %1")));
    QVERIFY(html.contains(QLatin1String("A &amp; B")));
    QVERIFY(html.contains(QLatin1String("Say &quot;hi&quot;")));
    // Looks through the whole page, so it also fails if the page's own markup ever uses this tag.
    QVERIFY(!html.contains(QLatin1String("<b>")));
}

namespace {

// Gives the options or the message for the user, whether the parser itself or readOptions()
// refused the arguments.
std::variant<SimOptions, QString> parsedOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    describeOptions(parser);
    // parse() hands an error back, where process() would print it and end the test program. The
    // first entry stands for the program's name, which the parser skips.
    if (!parser.parse(QStringList{QStringLiteral("tiro-sim")} + arguments))
        return parser.errorText();
    return readOptions(parser);
}

} // namespace

void TestSim::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("benchmark") << QStringList{"--house", "4,100,20", "--big-playlist", "32767"}
                               << "";
    QTest::newRow("house of two numbers")
        << QStringList{"--house", "4,100"}
        << R"(--house takes U,D,C (units up to 32767), not "4,100")";
    // One range for the generated playlist, whichever end is crossed.
    QTest::newRow("big playlist over 16 bits")
        << QStringList{"--big-playlist", "32768"}
        << R"(--big-playlist takes a number from 1 to 32767, not "32768")";
    QTest::newRow("big playlist far over")
        << QStringList{"--big-playlist", "40000"}
        << R"(--big-playlist takes a number from 1 to 32767, not "40000")";
    QTest::newRow("empty big playlist")
        << QStringList{"--big-playlist", "0"}
        << R"(--big-playlist takes a number from 1 to 32767, not "0")";
    QTest::newRow("port over 16 bits") << QStringList{"--port", "65536"}
                                       << R"(--port takes a number from 0 to 65535, not "65536")";
    QTest::newRow("negative count")
        << QStringList{"--stall-after", "-1"}
        << R"(--stall-after takes a number from 0 to 1000000000, not "-1")";
    QTest::newRow("announce with an id")
        << QStringList{"--announce", "Den", "--server-id", "a-1.b_2"} << "";
    QTest::newRow("announce, empty name")
        << QStringList{"--announce", ""} << R"(--announce takes a name of 1 to 63 bytes, not "")";
    // The limit is DNS's, in bytes of UTF-8: 32 two-byte letters are 64 bytes.
    QTest::newRow("announce, name over 63 bytes")
        << QStringList{"--announce", QString(32, QChar(0xe9))}
        << QStringLiteral("--announce takes a name of 1 to 63 bytes, not \"%1\"")
               .arg(QString(32, QChar(0xe9)));
    QTest::newRow("tls") << QStringList{"--tls", "--announce", "Den"} << "";
    // An id that anyone may announce would prove nothing beside a key.
    QTest::newRow("tls with a server id")
        << QStringList{"--tls", "--server-id", "den"}
        << "--server-id cannot be combined with --tls: a TLS server's id is derived from its key";
    // Panels are known by their TLS keys, and the code must reach this server alone.
    QTest::newRow("pairing with tls") << QStringList{"--tls", "--require-pairing"} << "";
    QTest::newRow("pairing without tls")
        << QStringList{"--require-pairing"}
        << "--require-pairing needs --tls: panels are known by their TLS keys";
    QTest::newRow("server id with a blank")
        << QStringList{"--server-id", "a b"}
        << R"(--server-id takes 1 to 64 letters, digits, '-', '.' or '_', not "a b")";
    QTest::newRow("latency, whole") << QStringList{"--latency", "2"} << "";
    QTest::newRow("latency, fraction") << QStringList{"--latency", "0.5"} << "";
    QTest::newRow("latency, highest") << QStringList{"--latency", "60000"} << "";
    const QString latency = QStringLiteral(
        R"(--latency takes milliseconds from 0 to 60000, such as 2 or 0.5, not "%1")");
    for (const char* bad : {"-1", "1e3", " 2", "2.", ".5", "0x10", "60000.5", "inf", ""})
        QTest::newRow(qPrintable(QStringLiteral("latency \"%1\"").arg(QLatin1String(bad))))
            << QStringList{"--latency", bad} << latency.arg(QLatin1String(bad));
    QTest::newRow("service, fraction") << QStringList{"--service", "0.1"} << "";
    QTest::newRow("service, none") << QStringList{"--service", "0"} << "";
    const QString service = QStringLiteral(
        R"(--service takes milliseconds from 0 to 60000, such as 2 or 0.5, not "%1")");
    for (const char* bad : {"-0.1", "1e-1", "0,1", "60001", "0.1234567", ""})
        QTest::newRow(qPrintable(QStringLiteral("service \"%1\"").arg(QLatin1String(bad))))
            << QStringList{"--service", bad} << service.arg(QLatin1String(bad));
    QTest::newRow("listen, IPv4 and IPv6")
        << QStringList{"--listen", "127.0.0.2", "--listen", "::1"} << "";
    const QString listen = QStringLiteral(
        R"(--listen takes an IPv4 or IPv6 address, such as 127.0.0.2 or ::1, not "%1")");
    for (const char* bad : {"localhost", "127.0.0.256", "[::1]", "127.0.0.1:80", ""})
        QTest::newRow(qPrintable(QStringLiteral("listen \"%1\"").arg(QLatin1String(bad))))
            << QStringList{"--listen", bad} << listen.arg(QLatin1String(bad));
}

void TestSim::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto read = parsedOptions(arguments);
    // Null when the options were accepted, which the next line turns into the empty message of
    // such a row.
    const QString* error = std::get_if<QString>(&read);
    QCOMPARE(error ? *error : QString(), message);
}

void TestSim::optionValues()
{
    const auto read = parsedOptions({"--house", "4,100,20", "--big-playlist", "32767", "--latency",
                                     "0.25", "--service", "0.1", "--listen", "127.0.0.2",
                                     "--listen", "::1", "--listen", "127.0.0.2"});
    const SimOptions& options = std::get<SimOptions>(read);
    QCOMPARE(options.house->devices, 100);
    QCOMPARE(options.bigPlaylist, 32767);
    QCOMPARE(options.latency, std::chrono::nanoseconds(250000));
    QCOMPARE(options.service, std::chrono::nanoseconds(100000));
    // In the order given, each once.
    QCOMPARE(options.listen, (QList<QHostAddress>{QHostAddress("127.0.0.2"), QHostAddress("::1")}));

    const SimOptions defaults = std::get<SimOptions>(parsedOptions({}));
    QCOMPARE(defaults.latency, std::chrono::nanoseconds(0));
    QCOMPARE(defaults.service, std::chrono::nanoseconds(0));
    QVERIFY(defaults.listen.isEmpty());
    QVERIFY(defaults.warnings.isEmpty());
}

// The second column names the addresses that must be warned about, in the order given. Being
// warned about does not get an address refused.
void TestSim::listenWarnings_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("warned");

    QTest::newRow("loopback, either family")
        << QStringList{"127.0.0.1", "127.0.0.2", "::1"} << QStringList{};
    QTest::newRow("a home network's address")
        << QStringList{"192.168.1.5"} << QStringList{"192.168.1.5"};
    // These two stand for every interface, loopback among them, and so are not loopback addresses
    // themselves.
    QTest::newRow("every address") << QStringList{"0.0.0.0", "::"} << QStringList{"0.0.0.0", "::"};
    QTest::newRow("mixed") << QStringList{"127.0.0.1", "fd00::5"} << QStringList{"fd00::5"};
}

void TestSim::listenWarnings()
{
    // Parsed only: a test never opens an address beyond loopback.
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, warned);
    QStringList arguments;
    // The option is repeated for each address, as it takes one value at a time.
    for (const QString& address : addresses)
        arguments << QStringLiteral("--listen") << address;
    const SimOptions options = std::get<SimOptions>(parsedOptions(arguments));
    QStringList expected;
    // One full warning per address, so two open addresses give two lines. An empty list means that
    // no warning at all may appear.
    for (const QString& address : warned)
        expected.append(QStringLiteral("tiro-sim: warning: %1 is not a loopback address: anyone "
                                       "who can reach it can drive the simulator and read what it "
                                       "serves")
                            .arg(address));
    QCOMPARE(options.warnings, expected);
}

// The real program with two clients: order of the answers, pushes to both, one client cut off
// without harm to the other, and a normal end on SIGTERM.
void TestSim::serverOverSocket()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({}));
    Peer panel, other;
    QVERIFY(panel.connectTo(sim.port));
    QVERIFY(other.connectTo(sim.port));
    // Both greetings are awaited before any command is sent, so the server surely knows the second
    // client by the time it pushes.
    QVERIFY(panel.greeted());
    QVERIFY(other.greeted());

    // One write with four commands: replies in order, and the push after its command's reply.
    panel.socket.write(wire::encodeCommand(1, QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS")) +
                       wire::encodeCommand(2, CommandRouter::kJukeboxPrefix +
                                                  QStringLiteral("notify_playing_item[on]")) +
                       wire::encodeCommand(3, CommandRouter::kJukeboxPrefix +
                                                  QStringLiteral("playlist_pointer[2]")) +
                       wire::encodeCommand(4, QStringLiteral("no such command\n")));
    // Command 4 holds a line break, yet it gets exactly one reply, under its own id: the encoding
    // must keep the break inside the frame. Its empty text is the answer to an unknown command.
    const QList<wire::ServerFrame> expected = {
        wire::Reply{1, QStringLiteral(R"(4,"jazz.m3u","rock.m3u","pop.m3u","mix.m3u")")},
        wire::Reply{2, QStringLiteral("OK")},
        wire::Reply{3, QStringLiteral("OK")},
        wire::Event{
            kCdjr,
            QStringLiteral(R"(playing["Blue Hours","Ines Marlowe Trio","Café Nocturne","5:48"])")},
        wire::Reply{4, QString()},
    };
    for (const wire::ServerFrame& want : expected) {
        // Command 3 starts play, so a time push may fall between any of the awaited frames.
        const auto got = panel.frameBesidesTime();
        QVERIFY(got);
        if (const auto* reply = std::get_if<wire::Reply>(&want)) {
            QVERIFY(std::holds_alternative<wire::Reply>(*got));
            QCOMPARE(std::get<wire::Reply>(*got).id, reply->id);
            QCOMPARE(std::get<wire::Reply>(*got).reply, reply->reply);
        } else {
            QVERIFY(std::holds_alternative<wire::Event>(*got));
            QCOMPARE(std::get<wire::Event>(*got).source, std::get<wire::Event>(want).source);
            QCOMPARE(std::get<wire::Event>(*got).text, std::get<wire::Event>(want).text);
        }
    }
    // Pushes reach every client.
    const auto pushed = other.frameBesidesTime();
    QVERIFY(pushed && std::holds_alternative<wire::Event>(*pushed));
    QVERIFY(std::get<wire::Event>(*pushed).text.startsWith(QLatin1String("playing[")));

    // A line that is no command frame costs that client its connection, and no one else.
    other.socket.write("{\"id\":1}\n");
    QVERIFY(other.waitForClose());
    // Sent after the other connection has closed, to show that the server still answers this one.
    panel.send(5, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    const auto units = panel.frameBesidesTime();
    QVERIFY(units && std::holds_alternative<wire::Reply>(*units));
    QCOMPARE(std::get<wire::Reply>(*units).reply, QStringLiteral("2"));

    // The program has to take the signal and end by itself with code 0; if the signal killed it,
    // exitStatus() would be CrashExit. The destructor then finds nothing left to stop.
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
}

// With a count of 1 the first command is answered, and after it the connection stays open but
// silent.
void TestSim::faultStall()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--stall-after"), QStringLiteral("1")}));
    Peer stalled, fresh;
    QVERIFY(stalled.connectTo(sim.port));
    QVERIFY(stalled.greeted());
    stalled.send(1, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    QVERIFY(stalled.frame());
    // Sent before the second client connects, so that once that client has its answer, the silence
    // here is no longer a matter of the server being slow.
    stalled.send(2, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    // The second client's commands are answered after the stalled one's, on the one thread.
    QVERIFY(fresh.connectTo(sim.port));
    QVERIFY(fresh.greeted());
    fresh.send(1, CommandRouter::kJukeboxPrefix + QStringLiteral("playlist_getpointer"));
    // Nothing is playing in this test, so no time push can come between and plain frame() will do.
    QVERIFY(fresh.frame()); // reply
    QVERIFY(fresh.frame()); // push, which the stalled client does not get
    // waitForReadyRead() also returns false on a closed connection, so the state is checked next
    // to tell a stall from a drop.
    QVERIFY(!stalled.socket.waitForReadyRead(300));
    QCOMPARE(stalled.socket.state(), QAbstractSocket::ConnectedState);
}

// The first command is answered; the second gets the beginning of a reply, and then the connection
// ends.
void TestSim::faultDrop()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--drop-after"), QStringLiteral("1")}));
    Peer panel;
    QVERIFY(panel.connectTo(sim.port));
    QVERIFY(panel.greeted());
    panel.send(1, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    QVERIFY(panel.frame());
    panel.send(2, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    // No line break ever arrives, so there is no line to return. The part that did come stays in
    // the reader for the check below.
    QVERIFY(!panel.line());
    QVERIFY(panel.waitForClose());
    // Half a frame came before the end.
    panel.reader.append(panel.socket.readAll() + '\n');
    const auto rest = panel.reader.next();
    QVERIFY(rest && rest->startsWith("{\"id\":2") && !wire::decodeServerFrame(*rest));
}

// With a count of 0 the very first command gets garbage, while the greeting before it is still in
// order.
void TestSim::faultGarbage()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--garbage-after"), QStringLiteral("0")}));
    Peer panel;
    QVERIFY(panel.connectTo(sim.port));
    QVERIFY(panel.greeted());
    panel.send(1, QStringLiteral("WS_SS_CMD dovrax NumDovras"));
    // line() rather than frame(), which would return nothing for garbage and for silence alike.
    const auto garbage = panel.line();
    QVERIFY(garbage && !wire::decodeServerFrame(*garbage));
    QVERIFY(!panel.line());
    // Shows why no second line came: it grew beyond what the reader accepts, and it was not a
    // timeout or a close.
    QVERIFY(panel.reader.overflowed());
}

// The flood comes without any command being sent. The running number in each text shows that none
// of the 5000 events is lost, doubled or out of order.
void TestSim::faultFlood()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--flood"), QStringLiteral("5000")}));
    Peer panel;
    QVERIFY(panel.connectTo(sim.port));
    QVERIFY(panel.greeted());
    for (int i = 1; i <= 5000; ++i) {
        const auto got = panel.frame();
        QVERIFY(got && std::holds_alternative<wire::Event>(*got));
        QCOMPARE(std::get<wire::Event>(*got).source, QStringLiteral("flood"));
        QCOMPARE(std::get<wire::Event>(*got).text, QStringLiteral("flood[%1]").arg(i));
    }
}

// However the bytes are split up on the way, greeting and reply must each come together as one
// whole frame within the deadline of line().
void TestSim::faultTrickle()
{
    REQUIRE_PROGRAM();
    SimProcess sim;
    QVERIFY(sim.start({QStringLiteral("--trickle")}));
    Peer panel;
    QVERIFY(panel.connectTo(sim.port));
    QVERIFY(panel.greeted());
    panel.send(1, QStringLiteral("WS_SS_CMD dovrax NumDevices"));
    const auto got = panel.frame();
    QVERIFY(got && std::holds_alternative<wire::Reply>(*got));
    QCOMPARE(std::get<wire::Reply>(*got).reply, QStringLiteral("6"));
}

// Sets up a QCoreApplication, which is all that the sockets, processes and signals here need, so
// these tests run without a display.
QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
