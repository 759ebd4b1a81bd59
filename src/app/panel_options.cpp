// SPDX-License-Identifier: MIT
#include "panel_options.h"

#include "follow_playing_choice.h"
#include "message_text.h"
#include "server_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSettings>

#include <optional>

namespace {

using server_settings::Checked;

// A value as it came, with where it came from, for the message that refuses it.
struct Given {
    QString source; // "on the command line", "in the environment", "in the settings file ..."
    QString key;
    QString text;
};

// All texts go into one arg() call, so a "%2" inside the user's value is not taken for a place to
// fill. The text "yes" for desktop/notify gives: bad value "yes" for [desktop] notify in the
// settings file ..., followed by the problem.
EarlyExit refusal(const Given& given, const QString& problem)
{
    return {2,
            QStringLiteral("disc_panel: bad value \"%1\" for %2 %3: %4\n")
                .arg(message_text::escaped(given.text), given.key, given.source, problem),
            true};
}

// The highest source that sets a value, if any.
class Sources {
public:
    // The parser, the environment and the settings are kept by reference and must outlive this
    // object.
    Sources(const QCommandLineParser& parser, const QProcessEnvironment& environment,
            const QSettings& settings, const QString& settingsFile)
        : m_parser(parser), m_environment(environment), m_settings(settings),
          m_fileSource(
              QStringLiteral("in the settings file %1").arg(message_text::escaped(settingsFile)))
    {
    }

    // A null name means that this source cannot set the value, and it is passed over. The first
    // source that has the name wins even when its text is empty or bad: an empty TIRO_PORT goes to
    // the check as it is, and the settings file is not asked.
    std::optional<Given> find(const char* option, const char* variable, const char* key) const
    {
        if (option && m_parser.isSet(QLatin1String(option)))
            return Given{QStringLiteral("on the command line"),
                         QStringLiteral("--%1").arg(QLatin1String(option)),
                         m_parser.value(QLatin1String(option))};
        if (variable && m_environment.contains(QLatin1String(variable)))
            return Given{QStringLiteral("in the environment"), QLatin1String(variable),
                         m_environment.value(QLatin1String(variable))};
        if (key && m_settings.contains(QLatin1String(key))) {
            const QString name = QLatin1String(key);
            // Turns the settings key into the form the user sees in the file:
            // "jukebox/follow_playing" has its slash at 7 and becomes "[jukebox] follow_playing".
            const qsizetype slash = name.indexOf(u'/');
            return Given{m_fileSource,
                         QStringLiteral("[%1] %2").arg(name.left(slash), name.mid(slash + 1)),
                         fileText(m_settings.value(name))};
        }
        return std::nullopt;
    }

private:
    // An INI value with an unquoted comma reads as a list; the user wrote one text.
    static QString fileText(const QVariant& value)
    {
        if (value.metaType().id() == QMetaType::QStringList)
            return value.toStringList().join(u',');
        return value.toString();
    }

    const QCommandLineParser& m_parser;
    const QProcessEnvironment& m_environment;
    const QSettings& m_settings;
    QString m_fileSource;
};

// Reads one value through its check; a missing value keeps `value` as it is.
template <typename T>
std::optional<EarlyExit> take(const std::optional<Given>& given,
                              Checked<T> (*check)(const QString&), T& value)
{
    if (!given)
        return std::nullopt;
    Checked<T> checked = check(given->text);
    // On a refusal the target is left untouched, and the caller must return the exit it gets.
    if (!checked.value)
        return refusal(*given, checked.problem);
    value = *checked.value;
    // An empty result means that nothing ends the start, the same as when no source gave a value.
    return std::nullopt;
}

// Letter case does not matter, so "TRUE" passes. Other words are refused rather than read as
// false, among them "yes", "on" and the empty text.
Checked<bool> checkBool(const QString& text)
{
    const QString word = text.toLower();
    if (word == u"true" || word == u"1")
        return {true, {}};
    if (word == u"false" || word == u"0")
        return {false, {}};
    return {std::nullopt, QStringLiteral("the value must be true or false")};
}

// A bound of memory in MiB. Below 64 an ordinary cover page would be stopped as it loads.
Checked<int> checkMemoryBound(const QString& text)
{
    bool ok = false;
    const int mib = text.toInt(&ok);
    // Both bounds are allowed: 64 and 65536 pass, 63 and 65537 do not. The plus sign needs a test
    // of its own because toInt() accepts "+128" as 128.
    if (!ok || mib < 64 || mib > 65536 || text.startsWith(u'+'))
        return {std::nullopt, QStringLiteral("the value must be a whole number of MiB from 64 to "
                                             "65536")};
    return {mib, {}};
}

// Options of the toolkit itself, which QApplication reads from the same command line.
const QStringList kToolkitValueOptions{
    "platform",   "platformpluginpath", "platformtheme", "display",     "style",
    "stylesheet", "qwindowgeometry",    "qwindowtitle",  "qwindowicon", "session"};
// These take no value, so a word that follows one of them counts as an argument of its own.
const QStringList kToolkitFlags{"reverse", "widgetcount"};

// Declares the options that parse() may meet. One that is not declared here makes parse() fail as
// unknown, even if the toolkit would have understood it.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A control panel for the TIRO home-automation server and its CD jukebox."));
    // Reads "-platform" as "--platform". In the parser's default mode it would be a row of
    // one-letter options, and the toolkit's usual single-dash spelling would be refused.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt's own help option would offer --help-all, whose toolkit options need an application
    // object that does not exist yet.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Displays help on command line options.")});
    // parse() merely records that help or version was asked for; readPanelOptions() looks for them
    // and makes the text.
    parser.addVersionOption();
    // An entry with a value name, such as HOST, takes a value; one without is a plain switch.
    parser.addOptions({
        {QStringLiteral("host"),
         QStringLiteral("The server's host: a name, an IPv4 address, or an IPv6 address, with or "
                        "without brackets (default localhost)."),
         QStringLiteral("HOST")},
        {QStringLiteral("port"), QStringLiteral("The server's TCP port (default 12112)."),
         QStringLiteral("PORT")},
        {QStringLiteral("cover-url"),
         QStringLiteral("The cover page, an http or https address (default "
                        "http://localhost/cover.asp)."),
         QStringLiteral("URL")},
        {QStringLiteral("notify-items"),
         QStringLiteral("Show a desktop notification for each item that starts playing. The "
                        "jukebox reports items only once asked to: with --follow-playing, or "
                        "once the notify button on the Options page is clicked.")},
        {QStringLiteral("follow-playing"),
         QStringLiteral("Have the jukebox report each item as it starts playing, from the start "
                        "and after every reconnection, so that the now-playing boxes, the media "
                        "control and the notifications follow it.")},
        {QStringLiteral("new-instance"),
         QStringLiteral("Open a panel of its own even when one is already running.")},
        {QStringLiteral("find-servers"),
         QStringLiteral("Look for TIRO servers on the local network by DNS-SD for about two "
                        "seconds, print each as NAME<tab>HOST:PORT, and exit; needs no "
                        "display.")},
    });
    // The value name makes the parser take the next word along, so in "-platform offscreen" the
    // second word is not refused as an unexpected argument. The values are not used here:
    // displayAvailable() and the toolkit read them from the arguments themselves.
    for (const QString& name : kToolkitValueOptions) {
        QCommandLineOption option(name, QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : kToolkitFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

QString helpText(const QCommandLineParser& parser)
{
    // Without an application object the parser cannot know the program's name.
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(u'\n');
    // Replaces just the usage line. The text is kept from its line feed on, so the description
    // still begins on a new line.
    return QStringLiteral("Usage: disc_panel [options]") + text.mid(lineEnd);
}

} // namespace

std::variant<PanelOptions, EarlyExit> readPanelOptions(const QStringList& arguments,
                                                       const QProcessEnvironment& environment,
                                                       const QString& settingsFile)
{
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        return EarlyExit{2,
                         QStringLiteral("disc_panel: %1 (see disc_panel --help)\n")
                             .arg(message_text::escaped(parser.errorText())),
                         true};
    }
    if (parser.isSet(QStringLiteral("help")))
        return EarlyExit{0, helpText(parser), false};
    if (parser.isSet(QStringLiteral("version")))
        return EarlyExit{
            0, QStringLiteral("disc_panel %1\n").arg(QLatin1String(DISC_PANEL_VERSION)), false};
    if (!parser.positionalArguments().isEmpty()) {
        return EarlyExit{2,
                         QStringLiteral("disc_panel: unexpected argument \"%1\" (see disc_panel "
                                        "--help)\n")
                             .arg(message_text::escaped(parser.positionalArguments().constFirst())),
                         true};
    }

    const QSettings settings(settingsFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        return EarlyExit{2,
                         QStringLiteral("disc_panel: the settings file %1 cannot be read: %2\n")
                             .arg(message_text::escaped(settingsFile),
                                  settings.status() == QSettings::AccessError
                                      ? QStringLiteral("no access")
                                      : QStringLiteral("it is no INI file")),
                         true};
    }
    const Sources sources(parser, environment, settings, settingsFile);
    PanelOptions options;
    options.panel.settingsFile = settingsFile;
    options.panel.keyFile = keyFilePath(environment);
    using namespace server_settings;
    if (auto exit =
            take(sources.find("host", "TIRO_HOST", kHostKey), checkHost, options.panel.host))
        return *exit;
    if (auto exit =
            take(sources.find("port", "TIRO_PORT", kPortKey), checkPort, options.panel.port))
        return *exit;
    if (auto exit = take(sources.find("cover-url", nullptr, kCoverPageKey), checkCoverPage,
                         options.panel.coverPage))
        return *exit;
    if (auto exit =
            take(sources.find(nullptr, nullptr, "desktop/notify"), checkBool, options.notifyItems))
        return *exit;
    // The cover view's bounds come from the settings file alone.
    if (auto exit = take(sources.find(nullptr, nullptr, "cover/javascript"), checkBool,
                         options.panel.cover.javascript))
        return *exit;
    if (auto exit = take(sources.find(nullptr, nullptr, "cover/max_memory_mb"), checkMemoryBound,
                         options.panel.cover.maxMemoryMiB))
        return *exit;
    if (parser.isSet(QStringLiteral("notify-items")))
        options.notifyItems = true;
    if (auto exit = take(sources.find(nullptr, nullptr, follow_playing::kKey), checkBool,
                         options.followPlaying))
        return *exit;
    if (parser.isSet(QStringLiteral("follow-playing")))
        options.followPlaying = true;
    if (auto exit =
            take(sources.find(nullptr, nullptr, kIdKey), checkServerId, options.panel.serverId))
        return *exit;
    const std::optional<Given> idSource = sources.find(nullptr, nullptr, kIdSourceKey);
    if (auto exit = take(idSource, checkIdSource, options.panel.idIsKey))
        return *exit;
    // An id that a key must prove and cannot be one would refuse every server; one of the
    // wrong form is a slip of the hand that the user must see.
    if (options.panel.idIsKey && !options.panel.serverId.isEmpty()) {
        if (auto exit =
                take(sources.find(nullptr, nullptr, kIdKey), checkKeyId, options.panel.serverId))
            return *exit;
    }
    options.panel.idIsKey = options.panel.idIsKey && !options.panel.serverId.isEmpty();
    options.newInstance = parser.isSet(QStringLiteral("new-instance"));
    options.findServers = parser.isSet(QStringLiteral("find-servers"));
    return options;
}

QString settingsFilePath(const QProcessEnvironment& environment)
{
    // The base directory specification: a relative or empty XDG_CONFIG_HOME is ignored.
    QString base = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An unset variable reads as an empty text, which is not an absolute path, so one test covers
    // unset, empty and relative values. With XDG_CONFIG_HOME=conf and HOME=/home/user the result
    // is /home/user/.config/disc_panel/disc_panel.conf.
    if (!QDir::isAbsolutePath(base)) {
        const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
        base = home + QStringLiteral("/.config");
    }
    // Cleaning removes the doubled slash that a base ending in "/" would leave.
    return QDir::cleanPath(base + QStringLiteral("/disc_panel/disc_panel.conf"));
}

QString keyFilePath(const QProcessEnvironment& environment)
{
    // As for the settings: a relative or empty XDG_STATE_HOME is ignored.
    QString base = environment.value(QStringLiteral("XDG_STATE_HOME"));
    if (!QDir::isAbsolutePath(base)) {
        const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QStringLiteral("/disc_panel/tls-key.pem"));
}

bool displayAvailable(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Starts at 1 to pass over the program's name and stops one short of the end, since an option
    // in last place has no value after it. The last match wins, and it overrides the environment.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform" || arguments.at(i) == u"--platform")
            platform = arguments.at(i + 1);
    }
    // A platform of the user's choice other than the two desktop ones (offscreen, vnc, eglfs...)
    // needs no display; the toolkit reports its own faults for those.
    const QString first = platform.section(u';', 0, 0).section(u':', 0, 0);
    // Only the first platform of a list counts, without its parameters: "vnc:size=800x600" gives
    // "vnc" and needs no display, while "wayland-egl;xcb" gives "wayland-egl" and goes on to the
    // test below.
    if (!first.isEmpty() && first != u"xcb" && first != u"wayland" &&
        !first.startsWith(u"wayland-"))
        return true;
    // An empty variable counts as unset. This shows only that a display is named, not that it
    // opens; for X, xDisplayOpens() finds that out.
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}
