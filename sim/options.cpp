// SPDX-License-Identifier: MIT
#include "options.h"

#include "command_text.h"

namespace {

constexpr int kMaxItems = 32767; // the panel counts items in 16 bits
constexpr int kMaxCount = 1000000000;

struct NumberOption {
    const char* name;
    int max;
};

std::optional<int> number(const QCommandLineParser& parser, const NumberOption& option,
                          QString& error)
{
    const QString name = QLatin1String(option.name);
    if (!parser.isSet(name))
        return std::nullopt;
    const QString value = parser.value(name);
    const auto parsed = decimalNumber(value, option.max);
    if (!parsed)
        error = QStringLiteral("--%1 takes a number from 0 to %2, not \"%3\"")
                    .arg(name, QString::number(option.max), value);
    return parsed;
}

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
        "local machine only, so that disc_panel can be run and tested anywhere."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"),
         QStringLiteral("TCP port for panels (default 12112; 0 picks a free one)."),
         QStringLiteral("N")},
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
    if (const auto port = number(parser, {"port", 65535}, error))
        options.port = quint16(*port);
    if (const auto port = number(parser, {"http-port", 65535}, error))
        options.httpPort = quint16(*port);
    if (parser.isSet(QStringLiteral("no-http")))
        options.httpPort.reset();
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.notify = parser.isSet(QStringLiteral("notify"));
    options.speak = parser.isSet(QStringLiteral("speak"));
    if (const auto items = number(parser, {"big-playlist", kMaxItems}, error)) {
        options.bigPlaylist = *items;
        if (*items < 1)
            error = QStringLiteral("--big-playlist takes a number from 1 to %1").arg(kMaxItems);
    }
    if (parser.isSet(QStringLiteral("house"))) {
        const QString value = parser.value(QStringLiteral("house"));
        options.house = houseSize(value);
        if (!options.house)
            error = QStringLiteral("--house takes U,D,C (units up to %1), not \"%2\"")
                        .arg(QString::number(kMaxItems), value);
    }
    options.faults.stallAfter = number(parser, {"stall-after", kMaxCount}, error);
    options.faults.dropAfter = number(parser, {"drop-after", kMaxCount}, error);
    options.faults.garbageAfter = number(parser, {"garbage-after", kMaxCount}, error);
    options.faults.trickle = parser.isSet(QStringLiteral("trickle"));
    options.faults.flood = number(parser, {"flood", kMaxCount}, error).value_or(0);
    if (!error.isEmpty())
        return error;
    return options;
}
