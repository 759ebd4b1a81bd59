// SPDX-License-Identifier: MIT
// Messages per second through the real intake, log box and now-playing boxes, and the time per
// message at the start and at the end of a long run: the log's 2000-character cut should keep it
// flat however many messages came before.
#include "command_channels.h"
#include "event_log.h"
#include "message_intake.h"
#include "now_playing.h"
#include "server_link.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace {

// Stands in for the server: the now-playing requests cost only the channel's text joining.
class NullLink : public ServerLink {
public:
    int Connect(const QString&, qint16) override { return 0; }
    QString SendCommand(const QString&) override { return {}; }
};

struct Message {
    QString source;
    QString text;
};

// Ten messages as a playing jukebox and a busy house send them: mostly play times, a new item
// now and then with its pointer, and messages of other sources that are only logged.
std::vector<Message> mixOfTen(int round)
{
    const QString cdjr = MessageIntake::kJukeboxSource;
    const QString second = QString::number(round % 60).rightJustified(2, u'0');
    std::vector<Message> mix;
    for (int i = 0; i < 6; ++i)
        mix.push_back({cdjr, QStringLiteral("time[%1:%2]").arg(round / 60 % 60).arg(second)});
    mix.push_back({cdjr, QStringLiteral(R"(playing["Album %1","Artist %1","Track %1","4:%2"])")
                             .arg(round)
                             .arg(second)});
    mix.push_back({cdjr, QStringLiteral("playlist_pointer[%1]").arg(round % 40 + 1)});
    mix.push_back({QStringLiteral("tiro"), QStringLiteral("speak[Good evening]")});
    mix.push_back({QStringLiteral("dovrax"), QStringLiteral("ir_received[tv,%1]").arg(round)});
    return mix;
}

struct Run {
    int messages = 0;
    double totalMs = 0;
    double firstThousandUs = 0; // per message
    double lastThousandUs = 0;  // per message
};

Run run(int count)
{
    NullLink link;
    CommandChannels channels(link);
    QWidget window;
    auto* Text1 = new QPlainTextEdit(&window);
    QLineEdit* boxes[5];
    for (QLineEdit*& box : boxes)
        box = new QLineEdit(&window);
    window.show();

    EventLog log(*Text1);
    MessageIntake intake(log);
    NowPlaying nowPlaying(
        {*boxes[0], *boxes[1], *boxes[2], *boxes[3], *boxes[4]},
        [&window](const QString& caption) { window.setWindowTitle(caption); }, [] {}, channels);
    intake.setHandler(QStringLiteral("playing"),
                      [&nowPlaying](const ServerMessage& m) { nowPlaying.onPlaying(m); });
    intake.setHandler(QStringLiteral("time"),
                      [&nowPlaying](const ServerMessage& m) { nowPlaying.onTime(m); });
    intake.setHandler(QStringLiteral("playlist_pointer"), [](const ServerMessage&) {});

    // Built beforehand so that only the intake is timed.
    std::vector<Message> messages;
    messages.reserve(count);
    for (int round = 0; static_cast<int>(messages.size()) < count; ++round) {
        for (Message& m : mixOfTen(round))
            messages.push_back(std::move(m));
    }
    messages.resize(count);

    std::vector<qint64> thousandEnds;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        intake.onServerEvent(messages[i].source, messages[i].text);
        if ((i + 1) % 1000 == 0)
            thousandEnds.push_back(clock.nsecsElapsed());
    }
    const qint64 total = clock.nsecsElapsed();

    Run result;
    result.messages = count;
    result.totalMs = total / 1e6;
    if (!thousandEnds.empty()) {
        const qint64 last = thousandEnds.size() > 1
                                ? thousandEnds.back() - thousandEnds[thousandEnds.size() - 2]
                                : thousandEnds.back();
        result.firstThousandUs = thousandEnds.front() / 1e3 / 1000;
        result.lastThousandUs = last / 1e3 / 1000;
    }
    std::printf("%10d %11.1f %12.0f %15.2f %15.2f %9lld\n", result.messages, result.totalMs,
                result.messages / (result.totalMs / 1e3), result.firstThousandUs,
                result.lastThousandUs, static_cast<long long>(log.text().size()));
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("%10s %11s %12s %15s %15s %9s\n", "messages", "total ms", "messages/s",
                "first 1000 us", "last 1000 us", "log chars");
    run(1000);
    run(100000);
    return 0;
}
