// SPDX-License-Identifier: MIT
#include "options.h"

#include "command_text.h"
#include "found_server.h"

#include <QRegularExpression>

#include <cmath>

namespace {

constexpr int kMaxItems = 32767; // the panel counts items in 16 bits
constexpr int kMaxCount = 1000000000;
constexpr double kMaxMs = 60000; // of a latency or a service time

// One option with a whole number for its value: the name without its dashes, and bounds that both
// belong to the range.
struct NumberOption {
    const char* name;
    int min;
    int max;
};

// Returns no value both when the option is absent and when it is bad; only `error` tells the two
// apart. On success `error` is left as it was, so a failure found earlier is not lost.
std::optional<int> number(const QCommandLineParser& parser, const NumberOption& option,
                          QString& error)
{
    const QString name = QLatin1String(option.name);
    if (!parser.isSet(name))
        return std::nullopt;
    const QString value = parser.value(name);
    // The upper bound goes to the parser and the lower one is checked here: 0 for --big-playlist
    // is refused because it is below 1.
    const auto parsed = decimalNumber(value, option.max);
    if (!parsed || *parsed < option.min) {
        error = QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                    .arg(name, QString::number(option.min), QString::number(option.max), value);
        return std::nullopt;
    }
    return parsed;
}

// Milliseconds in decimal digits with an optional fraction ("2", "0.5"); no sign, exponent or
// blanks, which toDouble() alone would let through.
std::optional<std::chrono::nanoseconds> milliseconds(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{1,5}(\\.[0-9]{1,6})?\\z"));
    if (!form.match(value).hasMatch())
        return std::nullopt;
    const double ms = value.toDouble();
    if (ms > kMaxMs)
        return std::nullopt;
    return std::chrono::nanoseconds(std::llround(ms * 1e6));
}

std::chrono::nanoseconds durationOption(const QCommandLineParser& parser, const char* name,
                                        QString& error)
{
    const QString option = QLatin1String(name);
    if (!parser.isSet(option))
        return std::chrono::nanoseconds::zero();
    const QString value = parser.value(option);
    if (const auto duration = milliseconds(value))
        return *duration;
    error = QStringLiteral("--%1 takes milliseconds from 0 to %2, such as 2 or 0.5, not \"%3\"")
                .arg(option, QString::number(kMaxMs), value);
    return std::chrono::nanoseconds::zero();
}

std::optional<QHostAddress> address(const QString& value)
{
    QHostAddress parsed;
    // Host names are refused: one name can stand for addresses the user did not mean to open.
    if (value.isEmpty() || !parsed.setAddress(value))
        return std::nullopt;
    return parsed;
}

// Takes exactly three numbers: "3,20,50" gives 3 units, 20 devices and 50 codes per device.
// split() keeps empty parts, so "3,20,50," has four and is refused.
std::optional<HouseSize> houseSize(const QString& value)
{
    const QStringList parts = value.split(u',');
    if (parts.size() != 3)
        return std::nullopt;
    const auto units = decimalNumber(parts.at(0), kMaxItems);
    const auto devices = decimalNumber(parts.at(1), kMaxCount);
    const auto codes = decimalNumber(parts.at(2), kMaxCount);
    if (!units || !devices || !codes)
        return std::nullopt;
    return HouseSize{*units, *devices, *codes};
}

} // namespace

void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Stands in for the TIRO server, its script, its CD jukebox \"cdj\" and its house, on the "
        "local machine unless told otherwise, so that disc_panel can be run and tested "
        "anywhere."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("TCP port for panels (default 12112; 0 picks a free one)."),
         QStringLiteral("N")},
        {QStringLiteral("listen"),
         QStringLiteral("Serve panels and the cover page on this IPv4 or IPv6 address in place "
                        "of 127.0.0.1 and ::1; may be given more than once. Anyone who can "
                        "reach a non-loopback address can drive the simulator."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("announce"),
         QStringLiteral("Announce the simulator on the local network by DNS-SD (avahi-daemon) "
                        "as a _tiro._tcp service called NAME, at the addresses it listens on."),
         QStringLiteral("NAME")},
        {QStringLiteral("server-id"),
         QStringLiteral("The id to announce (letters, digits, '-', '.', '_'; up to 64) in "
                        "place of the one made once and kept in the simulator's state folder."),
         QStringLiteral("ID")},
        {QStringLiteral("tls"),
         QStringLiteral("Serve the protocol inside TLS 1.3, with a key pair made once and kept "
                        "in the simulator's state folder (tls-key.pem); the server's id is then "
                        "derived from the key, and printed at the start.")},
        {QStringLiteral("require-pairing"),
         QStringLiteral("With --tls: serve only the panels paired with the simulator, which it "
                        "knows by their own keys (kept in paired-panels in its state folder). "
                        "Another panel is paired with the one-time code printed at the start, "
                        "typed on its Options page under Pair...")},
        {QStringLiteral("http-port"),
         QStringLiteral("HTTP port of the cover page /cover.asp (default 80; 0 picks a free one)."),
         QStringLiteral("N")},
        {QStringLiteral("no-http"), QStringLiteral("Serve no cover page.")},
        {QStringLiteral("quiet"), QStringLiteral("Do not print the commands received.")},
        {QStringLiteral("notify"),
         QStringLiteral("Push \"playing\" from the start, without notify_playing_item[on].")},
        {QStringLiteral("speak"),
         QStringLiteral("Speak the texts of speak[...] with espeak-ng, when it is installed.")},
        {QStringLiteral("big-playlist"),
         QStringLiteral("Add a generated playlist \"big\" of N items (1 to 32767)."),
         QStringLiteral("N")},
        {QStringLiteral("house"),
         QStringLiteral("Generate a house of U units, D devices and C codes per device."),
         QStringLiteral("U,D,C")},
        {QStringLiteral("latency"),
         QStringLiteral("Handle each frame received MS milliseconds after it arrived, as across "
                        "a network; fractions such as 0.5 allowed (default 0)."),
         QStringLiteral("MS")},
        {QStringLiteral("service"),
         QStringLiteral("Handle the commands of all panels one after another, first come first "
                        "served, each taking MS milliseconds on top of the latency, as a server "
                        "that runs a script for each; a reply leaves when its command's handling "
                        "ends. Fractions such as 0.1 allowed (default 0: each at once)."),
         QStringLiteral("MS")},
        {QStringLiteral("stall-after"),
         QStringLiteral("Fault: after N commands of a connection, send it nothing more; it "
                        "stays open."),
         QStringLiteral("N")},
        {QStringLiteral("drop-after"),
         QStringLiteral("Fault: close a connection in the middle of its reply N+1."),
         QStringLiteral("N")},
        {QStringLiteral("garbage-after"),
         QStringLiteral("Fault: in place of reply N+1 send a line that is no JSON, then a frame "
                        "over 1 MiB."),
         QStringLiteral("N")},
        {QStringLiteral("trickle"),
         QStringLiteral("Fault: write every frame a byte at a time, with a short pause between.")},
        {QStringLiteral("flood"),
         QStringLiteral("Fault: after the greeting push N messages flood[i] (source \"flood\") "
                        "as fast as the connection takes them."),
         QStringLiteral("N")},
    });
}

std::variant<SimOptions, QString> readOptions(const QCommandLineParser& parser)
{
    SimOptions options;
    QString error;
    if (const auto port = number(parser, {"port", 0, 65535}, error))
        options.port = quint16(*port);
    if (const auto port = number(parser, {"http-port", 0, 65535}, error))
        options.httpPort = quint16(*port);
    if (parser.isSet(QStringLiteral("no-http")))
        options.httpPort.reset();
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.notify = parser.isSet(QStringLiteral("notify"));
    options.speak = parser.isSet(QStringLiteral("speak"));
    if (const auto items = number(parser, {"big-playlist", 1, kMaxItems}, error))
        options.bigPlaylist = *items;
    if (parser.isSet(QStringLiteral("house"))) {
        const QString value = parser.value(QStringLiteral("house"));
        options.house = houseSize(value);
        if (!options.house)
            error = QStringLiteral("--house takes U,D,C (units up to %1), not \"%2\"")
                        .arg(QString::number(kMaxItems), value);
    }
    options.faults.stallAfter = number(parser, {"stall-after", 0, kMaxCount}, error);
    options.faults.dropAfter = number(parser, {"drop-after", 0, kMaxCount}, error);
    options.faults.garbageAfter = number(parser, {"garbage-after", 0, kMaxCount}, error);
    options.faults.trickle = parser.isSet(QStringLiteral("trickle"));
    options.faults.flood = number(parser, {"flood", 0, kMaxCount}, error).value_or(0);
    options.latency = durationOption(parser, "latency", error);
    options.service = durationOption(parser, "service", error);
    for (const QString& value : parser.values(QStringLiteral("listen"))) {
        const auto parsed = address(value);
        if (!parsed) {
            error = QStringLiteral("--listen takes an IPv4 or IPv6 address, such as 127.0.0.2 or "
                                   "::1, not \"%1\"")
                        .arg(value);
            continue;
        }
        if (options.listen.contains(*parsed))
            continue;
        options.listen.append(*parsed);
        if (!parsed->isLoopback())
            options.warnings.append(
                QStringLiteral("tiro-sim: warning: %1 is not a loopback address: anyone who can "
                               "reach it can drive the simulator and read what it serves")
                    .arg(parsed->toString()));
    }
    if (parser.isSet(QStringLiteral("announce"))) {
        const QString name = parser.value(QStringLiteral("announce"));
        // DNS-SD names are at most 63 bytes of UTF-8; avahi refuses longer ones.
        if (name.isEmpty() || name.toUtf8().size() > 63)
            error =
                QStringLiteral("--announce takes a name of 1 to 63 bytes, not \"%1\"").arg(name);
        else
            options.announce = name;
    }
    if (parser.isSet(QStringLiteral("server-id"))) {
        const QString id = parser.value(QStringLiteral("server-id"));
        if (!dns_sd::isValidServerId(id))
            error = QStringLiteral("--server-id takes 1 to 64 letters, digits, '-', '.' or '_', "
                                   "not \"%1\"")
                        .arg(id);
        else
            options.serverId = id;
    }
    options.tls = parser.isSet(QStringLiteral("tls"));
    // An id that anyone can announce proves nothing; a TLS server's id is its key's.
    if (options.tls && options.serverId)
        error = QStringLiteral("--server-id cannot be combined with --tls: a TLS server's id is "
                               "derived from its key");
    options.requirePairing = parser.isSet(QStringLiteral("require-pairing"));
    // Only TLS lets a panel present a key, and lets the code reach only this server.
    if (options.requirePairing && !options.tls)
        error = QStringLiteral("--require-pairing needs --tls: panels are known by their TLS keys");
    if (!error.isEmpty())
        return error;
    return options;
}
