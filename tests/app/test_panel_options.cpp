// SPDX-License-Identifier: MIT
// The start-up configuration as one function of its sources, on literal values.
#include "panel_options.h"
#include "private_home.h"
#include "x_display.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Built before main() runs, so the variables are set before any test function starts.
const PrivateHome kHome;

// The sources of one case: its settings file lives in a directory of its own.
struct Sources {
    // `dir` has to stay above `file`: members are initialised in the order of their declaration,
    // and the path of `file` is asked from `dir`. The directory and the file in it go away with
    // the object, so the rows cannot affect one another.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("disc_panel.conf"));

    // Puts the three sources in place and returns what readPanelOptions makes of them: the
    // options, or the text and status with which the program would end.
    std::variant<PanelOptions, EarlyExit>
    read(const QStringList& arguments, const QStringList& variables, const QByteArray& fileText)
    {
        // A null array and an empty one differ here: QByteArray() leaves the file out, while
        // QByteArray("") writes a file of no bytes. Testing isEmpty() instead would lose the
        // second case.
        if (!fileText.isNull()) {
            QFile out(file);
            // A short write counts as a failure too, since a cut file would make a later
            // comparison fail for the wrong reason.
            if (!out.open(QIODevice::WriteOnly) || out.write(fileText) != fileText.size())
                qFatal("cannot write %s", qPrintable(file));
        }
        // Starts out empty and takes nothing from the process, so a TIRO_HOST set in the shell
        // that runs the tests has no effect.
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        // The program's name goes first, as in the argument list of a real start.
        return readPanelOptions(QStringList{QStringLiteral("disc_panel")} + arguments, environment,
                                file);
    }
};

// Each value differs from its default (localhost, 12112, the localhost cover page, false), so a
// result shows whether the file was used.
const QByteArray kFullFile = "[server]\nhost=file.lan\nport=4000\n"
                             "cover_url=http://file.lan/cover.asp\n[desktop]\nnotify=true\n";

} // namespace

class TestPanelOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sourcesByPriority_data();
    void sourcesByPriority();
    void followPlaying_data();
    void followPlaying();
    void serverIdKind_data();
    void serverIdKind();
    void badValues_data();
    void badValues();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void helpAndVersion_data();
    void helpAndVersion();
    void settingsFileLocation_data();
    void settingsFileLocation();
    void display_data();
    void display();
    void xDisplayAskedFirst_data();
    void xDisplayAskedFirst();
    void coverGroup_data();
    void coverGroup();
};

// The values of a row go by position and must have the exact type of their column. The last four
// columns hold the expected result.
void TestPanelOptions::sourcesByPriority_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<bool>("notify");

    const QStringList none;
    // Sets no cover page and no notification, so rows that use it also show those two keys coming
    // from the next source down.
    const QStringList environment{"TIRO_HOST=env.lan", "TIRO_PORT=5000"};
    QTest::newRow("defaults, no file") << none << none << QByteArray() << "localhost" << 12112
                                       << "http://localhost/cover.asp" << false;
    QTest::newRow("defaults, empty file") << none << none << QByteArray("") << "localhost" << 12112
                                          << "http://localhost/cover.asp" << false;
    QTest::newRow("file over defaults")
        << none << none << kFullFile << "file.lan" << 4000 << "http://file.lan/cover.asp" << true;
    QTest::newRow("environment over file") << none << environment << kFullFile << "env.lan" << 5000
                                           << "http://file.lan/cover.asp" << true;
    QTest::newRow("command line over environment and file")
        << QStringList{"--host", "cli.lan",     "--port",
                       "6000",   "--cover-url", "https://cli.lan/c.asp"}
        << environment << kFullFile << "cli.lan" << 6000 << "https://cli.lan/c.asp" << true;
    // The port is on the command line, the host in the environment, and the cover page and notify
    // only in the file. A source that sets one key does not hide the others' keys.
    QTest::newRow("each key from its own highest source")
        << QStringList{"--port", "7000"} << QStringList{"TIRO_HOST=env.lan"} << kFullFile
        << "env.lan" << 7000 << "http://file.lan/cover.asp" << true;
    // There is no column for the second switch; the test works out that expectation from the
    // arguments.
    QTest::newRow("both desktop switches")
        << QStringList{"--notify-items", "--new-instance"} << none << QByteArray() << "localhost"
        << 12112 << "http://localhost/cover.asp" << true;
    QTest::newRow("notify flag over a file that says false")
        << QStringList{"--notify-items"} << none << QByteArray("[desktop]\nnotify=false\n")
        << "localhost" << 12112 << "http://localhost/cover.asp" << true;
    // Port 1 and host x in [other] would show in the result if the group were not looked at. Only
    // the 2 from [server] arrives, and the host stays at its default.
    QTest::newRow("file keys of other groups are not the server's")
        << none << none << QByteArray("[other]\nhost=x\nport=1\n[server]\nport=2\n") << "localhost"
        << 2 << "http://localhost/cover.asp" << false;
    // Only the value in use is read: the command line can stand in for a broken file.
    QTest::newRow("an overridden bad value is not read")
        << QStringList{"--port", "8000"} << QStringList{"TIRO_PORT=nonsense"}
        << QByteArray("[server]\nport=0\n") << "localhost" << 8000 << "http://localhost/cover.asp"
        << false;
    // 65535 is the largest value that fits the 16 bits of a port; badValues has its neighbour
    // 65536.
    QTest::newRow("highest port") << QStringList{"--port", "65535"} << none << QByteArray()
                                  << "localhost" << 65535 << "http://localhost/cover.asp" << false;
    // The smallest port, written with a zero in front: "01" is read as decimal 1.
    QTest::newRow("lowest port, leading zero")
        << QStringList{"--port", "01"} << none << QByteArray() << "localhost" << 1
        << "http://localhost/cover.asp" << false;
    QTest::newRow("IPv4 host") << none << QStringList{"TIRO_HOST=192.168.1.20"} << QByteArray()
                               << "192.168.1.20" << 12112 << "http://localhost/cover.asp" << false;
    // The colons of the address belong to the host and are not taken as the start of a port, which
    // stays 12112.
    QTest::newRow("IPv6 host") << QStringList{"--host", "fe80::1"} << none << QByteArray()
                               << "fe80::1" << 12112 << "http://localhost/cover.asp" << false;
    // Brackets are accepted around an IPv6 address and taken off: [::1] becomes ::1. A name in
    // brackets is refused, as a row of badValues shows.
    QTest::newRow("IPv6 host in brackets loses them")
        << none << none << QByteArray("[server]\nhost=[::1]\n") << "::1" << 12112
        << "http://localhost/cover.asp" << false;
    // QSettings hands an unquoted comma over as a list of two strings. The whole address is
    // expected back, with "1,2" joined again.
    QTest::newRow("cover page with a comma, unquoted in the file")
        << none << none << QByteArray("[server]\ncover_url=http://h/c.asp?a=1,2\n") << "localhost"
        << 12112 << "http://h/c.asp?a=1,2" << false;
}

void TestPanelOptions::sourcesByPriority()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, file);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, cover);
    QFETCH(bool, notify);
    Sources sources;
    const auto read = sources.read(arguments, environment, file);
    // Showing the text of the unexpected exit tells why the row failed; std::get alone would just
    // throw.
    if (const auto* exit = std::get_if<EarlyExit>(&read))
        QFAIL(qPrintable(exit->text));
    const PanelOptions& options = std::get<PanelOptions>(read);
    QCOMPARE(options.panel.host, host);
    // QCOMPARE wants the same type on both sides, and the column is an int.
    QCOMPARE(options.panel.port, quint16(port));
    QCOMPARE(options.panel.coverPage.toString(), cover);
    QCOMPARE(options.notifyItems, notify);
    // Expected to be true exactly when the switch is among the arguments, which checks the default
    // in all the other rows.
    QCOMPARE(options.newInstance, arguments.contains(QStringLiteral("--new-instance")));
    // The path has to come through even where no file was written, as in the rows with a null
    // array.
    QCOMPARE(options.panel.settingsFile, sources.file);
}

void TestPanelOptions::followPlaying_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("follow");
    QTest::newRow("default") << QStringList() << QByteArray() << false;
    QTest::newRow("command line") << QStringList{"--follow-playing"} << QByteArray() << true;
    QTest::newRow("settings file")
        << QStringList() << QByteArray("[jukebox]\nfollow_playing=true\n") << true;
    // A 0 is accepted as false here, whereas badValues shows that "yes" is refused.
    QTest::newRow("settings file off")
        << QStringList() << QByteArray("[jukebox]\nfollow_playing=0\n") << false;
    // The switch wins over a file that says the opposite, so the file's false does not survive.
    QTest::newRow("command line over the file")
        << QStringList{"--follow-playing"} << QByteArray("[jukebox]\nfollow_playing=false\n")
        << true;
    // The notifications alone do not ask the jukebox for anything.
    QTest::newRow("notify items alone") << QStringList{"--notify-items"} << QByteArray() << false;
}

void TestPanelOptions::followPlaying()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(bool, follow);
    Sources sources;
    // The empty braces stand for no environment variables: this setting is tried from the command
    // line and the file.
    const auto read = sources.read(arguments, {}, file);
    if (const auto* exit = std::get_if<EarlyExit>(&read))
        QFAIL(qPrintable(exit->text));
    QCOMPARE(std::get<PanelOptions>(read).followPlaying, follow);
}

void TestPanelOptions::serverIdKind_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("idIsKey");
    QTest::newRow("a key's id")
        << QByteArray("[server]\nid=BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6O2\nid_from=key\n")
        << "BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6O2" << true;
    // Of a key's form, but not said to be one: it proves nothing.
    QTest::newRow("a plain id of a key's form")
        << QByteArray("[server]\nid=BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6O2\n")
        << "BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6O2" << false;
    QTest::newRow("a plain DNS-SD id") << QByteArray("[server]\nid=living\n") << "living" << false;
    QTest::newRow("a source without an id") << QByteArray("[server]\nid_from=key\n") << "" << false;
}

void TestPanelOptions::serverIdKind()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, id);
    QFETCH(bool, idIsKey);
    Sources sources;
    const auto read = sources.read({}, {}, file);
    if (const auto* exit = std::get_if<EarlyExit>(&read))
        QFAIL(qPrintable(exit->text));
    QCOMPARE(std::get<PanelOptions>(read).panel.serverId, id);
    QCOMPARE(std::get<PanelOptions>(read).panel.idIsKey, idIsKey);
}

void TestPanelOptions::badValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message"); // FILE stands for the settings file's path

    const QStringList none;
    const QString port = ": the port must be a whole number from 1 to 65535\n";
    const QString cover = ": the cover page must be an http or https address\n";
    const auto cli = [](const char* value, const char* key) {
        return QStringLiteral("disc_panel: bad value \"%1\" for --%2 on the command line")
            .arg(QLatin1String(value), QLatin1String(key));
    };
    QTest::newRow("command line port 0")
        << QStringList{"--port", "0"} << none << QByteArray() << cli("0", "port") + port;
    QTest::newRow("command line port 65536")
        << QStringList{"--port", "65536"} << none << QByteArray() << cli("65536", "port") + port;
    QTest::newRow("command line port with a sign")
        << QStringList{"--port", "+80"} << none << QByteArray() << cli("+80", "port") + port;
    QTest::newRow("command line port with a blank")
        << QStringList{"--port", " 80"} << none << QByteArray() << cli(" 80", "port") + port;
    QTest::newRow("command line port not a number")
        << QStringList{"--port", "12a"} << none << QByteArray() << cli("12a", "port") + port;
    QTest::newRow("command line port empty")
        << QStringList{"--port="} << none << QByteArray() << cli("", "port") + port;
    QTest::newRow("command line host empty") << QStringList{"--host", ""} << none << QByteArray()
                                             << cli("", "host") + ": the host must not be empty\n";
    QTest::newRow("command line host in brackets, no IPv6")
        << QStringList{"--host", "[tiro.lan]"} << none << QByteArray()
        << cli("[tiro.lan]", "host") +
               ": a host in brackets must be an IPv6 address, as in [::1]\n";
    QTest::newRow("command line cover page ftp")
        << QStringList{"--cover-url", "ftp://h/c.asp"} << none << QByteArray()
        << cli("ftp://h/c.asp", "cover-url") + cover;
    QTest::newRow("command line cover page file")
        << QStringList{"--cover-url", "file:///etc/passwd"} << none << QByteArray()
        << cli("file:///etc/passwd", "cover-url") + cover;
    QTest::newRow("command line cover page without host")
        << QStringList{"--cover-url", "http:///cover.asp"} << none << QByteArray()
        << cli("http:///cover.asp", "cover-url") + cover;
    QTest::newRow("command line cover page relative")
        << QStringList{"--cover-url", "cover.asp"} << none << QByteArray()
        << cli("cover.asp", "cover-url") + cover;

    const QString environment = "disc_panel: bad value \"%1\" for %2 in the environment";
    QTest::newRow("environment port") << none << QStringList{"TIRO_PORT=99999"} << QByteArray()
                                      << environment.arg("99999", "TIRO_PORT") + port;
    QTest::newRow("environment port hexadecimal")
        << none << QStringList{"TIRO_PORT=0x50"} << QByteArray()
        << environment.arg("0x50", "TIRO_PORT") + port;
    QTest::newRow("environment host set but empty")
        << none << QStringList{"TIRO_HOST="} << QByteArray()
        << environment.arg("", "TIRO_HOST") + ": the host must not be empty\n";
    // A control character would end the line or drive the terminal: it is written as an escape.
    QTest::newRow("environment host with control characters")
        << none << QStringList{"TIRO_HOST=a\x1b[31m\nb"} << QByteArray()
        << environment.arg("a\\x1b[31m\\x0ab", "TIRO_HOST") +
               ": the host must not contain blanks or control characters\n";

    const QString file = "disc_panel: bad value \"%1\" for [%2] %3 in the settings file FILE";
    QTest::newRow("file port") << none << none << QByteArray("[server]\nport=0\n")
                               << file.arg("0", "server", "port") + port;
    QTest::newRow("file host empty")
        << none << none << QByteArray("[server]\nhost=\n")
        << file.arg("", "server", "host") + ": the host must not be empty\n";
    QTest::newRow("file cover page script")
        << none << none << QByteArray("[server]\ncover_url=javascript:alert(1)\n")
        << file.arg("javascript:alert(1)", "server", "cover_url") + cover;
    QTest::newRow("file server id with a blank")
        << none << none << QByteArray("[server]\nid=living room\n")
        << file.arg("living room", "server", "id") +
               ": a server id is 1 to 64 letters, digits, '-', '.' or '_'\n";
    // An id that a key must prove and cannot be a key's would refuse every server.
    QTest::newRow("file key id of the wrong form")
        << none << none << QByteArray("[server]\nid=living\nid_from=key\n")
        << file.arg("living", "server", "id") +
               ": an id that a key proves is four groups of seven letters A-Z and digits 2-7, "
               "joined by '-', as tiro-sim --tls prints it\n";
    QTest::newRow("file key id with a wrong check character")
        << none << none << QByteArray("[server]\nid=BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6OA\nid_from=key\n")
        << file.arg("BNZUR6Q-DRFYMJO-DWAPTLT-WYSX6OA", "server", "id") +
               ": an id that a key proves is four groups of seven letters A-Z and digits 2-7, "
               "joined by '-', as tiro-sim --tls prints it\n";
    QTest::newRow("file id source unknown")
        << none << none << QByteArray("[server]\nid=living\nid_from=dns\n")
        << file.arg("dns", "server", "id_from") +
               ": the only source of an id that can be named is \"key\"\n";
    QTest::newRow("file notify no boolean")
        << none << none << QByteArray("[desktop]\nnotify=maybe\n")
        << file.arg("maybe", "desktop", "notify") + ": the value must be true or false\n";
    QTest::newRow("file follow playing no boolean")
        << none << none << QByteArray("[jukebox]\nfollow_playing=yes\n")
        << file.arg("yes", "jukebox", "follow_playing") + ": the value must be true or false\n";
    // The environment wins over the file, so its bad value is the one refused.
    QTest::newRow("bad values in two sources: the one in use")
        << none << QStringList{"TIRO_PORT=0"} << QByteArray("[server]\nport=x\n")
        << environment.arg("0", "TIRO_PORT") + port;

    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << none << QByteArray()
                                    << "disc_panel: Unknown option 'frobnicate'. (see "
                                       "disc_panel --help)\n";
    QTest::newRow("option without its value")
        << QStringList{"--port"} << none << QByteArray()
        << "disc_panel: Missing value after '--port'. (see disc_panel --help)\n";
    QTest::newRow("unknown option with a control character")
        << QStringList{"--a\x1b"} << none << QByteArray()
        << "disc_panel: Unknown option 'a\\x1b'. (see disc_panel --help)\n";
    QTest::newRow("stray argument") << QStringList{"tiro.lan"} << none << QByteArray()
                                    << "disc_panel: unexpected argument \"tiro.lan\" (see "
                                       "disc_panel --help)\n";
}

void TestPanelOptions::badValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    Sources sources;
    const auto read = sources.read(arguments, environment, file);
    // Must come before std::get, which throws on the other alternative; a failed QVERIFY leaves
    // the function here.
    QVERIFY(std::holds_alternative<EarlyExit>(read));
    const EarlyExit& exit = std::get<EarlyExit>(read);
    // replace() changes the fetched copy and returns it, so the path of this run's file takes the
    // place of FILE in the expected text.
    QCOMPARE(exit.text, message.replace(QLatin1String("FILE"), sources.file));
    // Every refused start in these tests ends with status 2, while help and version end with 0.
    QCOMPARE(exit.status, 2);
    QVERIFY(exit.toStandardError);
    // Exactly one line feed means that no part of a bad value has broken the message into a second
    // line.
    QCOMPARE(exit.text.count(u'\n'), 1);
}

void TestPanelOptions::unreadableSettingsFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problem");
    // The null array matters: read() would otherwise try to write a file over the directory and
    // stop the whole run.
    QTest::newRow("a directory in its place") << true << QByteArray() << "no access";
    // The group's bracket is not closed, and the last byte is not valid UTF-8.
    QTest::newRow("no INI text") << false << QByteArray("[server\nport=1\n\xff")
                                 << "it is no INI file";
}

void TestPanelOptions::unreadableSettingsFile()
{
    QFETCH(bool, directory);
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    Sources sources;
    // Makes a directory under the settings file's own name, so that the path exists but cannot be
    // read as a file.
    if (directory)
        QVERIFY(QDir().mkpath(sources.file));
    // The values of a file that cannot be read are unknown: the start ends rather than guess.
    const auto read = sources.read({}, {}, file);
    QVERIFY(std::holds_alternative<EarlyExit>(read));
    const EarlyExit& exit = std::get<EarlyExit>(read);
    QCOMPARE(exit.text, QStringLiteral("disc_panel: the settings file %1 cannot be read: %2\n")
                            .arg(sources.file, problem));
    QCOMPARE(exit.status, 2);
}

void TestPanelOptions::helpAndVersion_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("start");
    QTest::newRow("help") << "--help"
                          << "Usage: disc_panel [options]\n";
    QTest::newRow("short help") << "-h"
                                << "Usage: disc_panel [options]\n";
    // The number is written out here, so a new version of the program needs this row changed as
    // well.
    QTest::newRow("version") << "--version"
                             << "disc_panel 0.1.0\n";
}

void TestPanelOptions::helpAndVersion()
{
    QFETCH(QString, argument);
    QFETCH(QString, start);
    Sources sources;
    // A bad value elsewhere does not stand in the way of help.
    const auto read = sources.read({argument}, {"TIRO_PORT=0"}, QByteArray());
    QVERIFY(std::holds_alternative<EarlyExit>(read));
    const EarlyExit& exit = std::get<EarlyExit>(read);
    // Asking for help is no error: the status is 0 and the text belongs on standard output, the
    // reverse of what badValues expects.
    QCOMPARE(exit.status, 0);
    QVERIFY(!exit.toStandardError);
    QVERIFY2(exit.text.startsWith(start), qPrintable(exit.text));
    // The version text lists no options, so they are looked for in the two help rows. The loop
    // holds a selection; --follow-playing, for one, is not in it.
    if (argument != u"--version") {
        for (const char* option :
             {"--host", "--port", "--cover-url", "--notify-items", "--new-instance"})
            QVERIFY2(exit.text.contains(QLatin1String(option)), option);
    }
}

void TestPanelOptions::settingsFileLocation_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("path");
    // The slash at the end of the directory must not be doubled in the result.
    QTest::newRow("XDG_CONFIG_HOME") << QStringList{"HOME=/home/u", "XDG_CONFIG_HOME=/cfg/"}
                                     << "/cfg/disc_panel/disc_panel.conf";
    QTest::newRow("no XDG_CONFIG_HOME")
        << QStringList{"HOME=/home/u"} << "/home/u/.config/disc_panel/disc_panel.conf";
    // Set but empty counts as not set here, unlike TIRO_HOST, where an empty value is an error.
    QTest::newRow("empty XDG_CONFIG_HOME") << QStringList{"HOME=/home/u", "XDG_CONFIG_HOME="}
                                           << "/home/u/.config/disc_panel/disc_panel.conf";
    // A relative directory would depend on where the program was started, so the path falls back
    // to .config in HOME.
    QTest::newRow("relative XDG_CONFIG_HOME is ignored")
        << QStringList{"HOME=/home/u", "XDG_CONFIG_HOME=cfg"}
        << "/home/u/.config/disc_panel/disc_panel.conf";
}

void TestPanelOptions::settingsFileLocation()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, path);
    QProcessEnvironment variables;
    // The name ends at the first equals sign and the value is all that follows, so a value may
    // hold further equals signs.
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    // The path is compared as text; none of the directories named in the rows has to exist.
    QCOMPARE(settingsFilePath(variables), path);
}

void TestPanelOptions::display_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("available");
    const QStringList none;
    QTest::newRow("nothing") << none << none << false;
    // An empty DISPLAY names no display and counts like a missing one.
    QTest::newRow("empty DISPLAY") << none << QStringList{"DISPLAY="} << false;
    QTest::newRow("X display") << none << QStringList{"DISPLAY=:0"} << true;
    QTest::newRow("Wayland display") << none << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
    // The offscreen platform draws into memory, so it can start with no display server at all.
    QTest::newRow("offscreen chosen") << none << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
    QTest::newRow("xcb chosen, no display") << none << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
    // Qt tries platforms separated by semicolons in turn. Here both need a display server and
    // neither has one, so the answer is no.
    QTest::newRow("wayland then xcb, no display")
        << none << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << false;
    // The same platform as two rows above, now with a display: the choice of xcb alone decides
    // nothing.
    QTest::newRow("xcb with its own display")
        << none << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:1"} << true;
    // -platform does the same as QT_QPA_PLATFORM, so the arguments have to be looked at as well as
    // the environment.
    QTest::newRow("platform on the command line")
        << QStringList{"-platform", "offscreen"} << none << true;
}

void TestPanelOptions::display()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, available);
    QProcessEnvironment variables;
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(displayAvailable(QStringList{QStringLiteral("disc_panel")} + arguments, variables),
             available);
}

void TestPanelOptions::xDisplayAskedFirst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("display"); // empty: none is asked for
    const QStringList none;
    QTest::newRow("DISPLAY") << none << QStringList{"DISPLAY=:99"} << ":99";
    // The argument names the display to use, so :0 from the environment is passed over.
    QTest::newRow("-display over DISPLAY")
        << QStringList{"-display", "tiro:5"} << QStringList{"DISPLAY=:0"} << "tiro:5";
    QTest::newRow("no display") << none << none << "";
    // With both displays on offer and no platform chosen, Wayland goes first, so the X display is
    // not the one to ask about.
    QTest::newRow("Wayland first, no platform chosen")
        << none << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << "";
    // The same two displays as in the row before, but the chosen platform settles it for X.
    QTest::newRow("xcb chosen beside Wayland")
        << none << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=xcb"}
        << ":0";
    // DISPLAY is set but the chosen platform does not use it.
    QTest::newRow("another platform")
        << none << QStringList{"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"} << "";
    // Should xcb fail, Qt can still go on to offscreen, so a missing X display does not end the
    // start and none is asked for.
    QTest::newRow("xcb with a fallback")
        << none << QStringList{"DISPLAY=:0", "QT_QPA_PLATFORM=xcb;offscreen"} << "";
    // The choice of xcb comes from the arguments this time and beats the Wayland display just the
    // same.
    QTest::newRow("xcb on the command line")
        << QStringList{"-platform", "xcb"} << QStringList{"DISPLAY=:3", "WAYLAND_DISPLAY=w"}
        << ":3";
}

void TestPanelOptions::xDisplayAskedFirst()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, display);
    QProcessEnvironment variables;
    for (const QString& variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const auto asked =
        xDisplayToOpen(QStringList{QStringLiteral("disc_panel")} + arguments, variables);
    // No answer and an empty one both compare equal to the empty column, so the rows do not tell
    // these two apart.
    QCOMPARE(asked.value_or(QString()), display);
}

void TestPanelOptions::coverGroup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("javascript");
    QTest::addColumn<int>("maxMemoryMiB");
    QTest::addColumn<QString>("problem"); // empty where the file is taken
    // Without a [cover] group scripts are on and the bound is 512 MiB.
    QTest::newRow("defaults") << QByteArray() << true << 512 << "";
    QTest::newRow("scripts off, a larger bound")
        << QByteArray("[cover]\njavascript=false\nmax_memory_mb=2048\n") << false << 2048 << "";
    // 64 is the smallest bound accepted, and 63 further down the first one refused. The key leaves
    // javascript at its default.
    QTest::newRow("lowest bound") << QByteArray("[cover]\nmax_memory_mb=64\n") << true << 64 << "";
    // Begins after the program's name, which the test puts in front. FILE is filled in there too.
    const QString bound =
        QStringLiteral("bad value \"%1\" for [cover] max_memory_mb in the settings file FILE: "
                       "the value must be a whole number of MiB from 64 to 65536\n");
    // In the rows with a problem the two middle columns are not compared; they hold the defaults
    // just to fill their places.
    QTest::newRow("bound too small")
        << QByteArray("[cover]\nmax_memory_mb=63\n") << true << 512 << bound.arg("63");
    // One above the largest bound of 65536.
    QTest::newRow("bound too large")
        << QByteArray("[cover]\nmax_memory_mb=65537\n") << true << 512 << bound.arg("65537");
    // The number in front would be fine by itself, but a unit is neither read nor cut off.
    QTest::newRow("bound with a unit")
        << QByteArray("[cover]\nmax_memory_mb=512M\n") << true << 512 << bound.arg("512M");
    QTest::newRow("scripts no boolean")
        << QByteArray("[cover]\njavascript=sometimes\n") << true << 512
        << "bad value \"sometimes\" for [cover] javascript in the settings file FILE: the value "
           "must be true or false\n";
}

void TestPanelOptions::coverGroup()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, javascript);
    QFETCH(int, maxMemoryMiB);
    QFETCH(QString, problem);
    Sources sources;
    const auto read = sources.read({}, {}, file);
    // The problem column picks the branch: a text means the start has to end with it, an empty one
    // that the options have to come back.
    if (!problem.isEmpty()) {
        QVERIFY(std::holds_alternative<EarlyExit>(read));
        QCOMPARE(std::get<EarlyExit>(read).text,
                 "disc_panel: " + problem.replace(QLatin1String("FILE"), sources.file));
        // There are no options to compare after a refusal, and std::get for them would throw.
        return;
    }
    if (const auto* exit = std::get_if<EarlyExit>(&read))
        QFAIL(qPrintable(exit->text));
    QCOMPARE(std::get<PanelOptions>(read).panel.cover.javascript, javascript);
    QCOMPARE(std::get<PanelOptions>(read).panel.cover.maxMemoryMiB, maxMemoryMiB);
}

// Makes a QCoreApplication and needs no display. That is enough, as the display tests work on
// argument lists and variables alone.
QTEST_GUILESS_MAIN(TestPanelOptions)
#include "test_panel_options.moc"
