// SPDX-License-Identifier: MIT
// Pushed messages through the real window's intake, event log and now-playing boxes, at several
// message counts: the log's 2000-character cut should keep the cost of a message flat however
// many came before. Beside it the floor: the same messages put on top of a bare log box of the
// same size, its foot cut at 2000 characters, with the fewest calls the text box allows. The
// panel also keeps the log's own text, parses each message and fills the now-playing boxes.
//
//   intake_bench [--counts 1000,10000,100000] [--runs 5]
#include "main_window.h"
#include "message_intake.h"
#include "panel_session.h"
#include "process_memory.h"
#include "server_link.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Stands in for the server: the now-playing requests cost only the channel's text joining, and
// the messages are its own signal, as the TCP link hands them to the window.
class NullLink : public ServerLink {
public:
    void Connect(const QString&, quint16) override { Q_EMIT connectFinished(ConnectResult::Connected); }
    void request(const QString&, QObject*, ReplyHandler) override {}
    bool post(const QString&) override { return true; }
    bool isConnected() const override { return true; }
    LinkStatus status() const override { return {LinkStatus::State::Connected, {}, {}}; }
    void push(const QString& source, const QString& text) { Q_EMIT ServerEvent(source, text); }
};

struct Message {
    QString source;
    QString text;
};

// Ten messages as a playing jukebox and a busy house send them: mostly play times, a new item
// now and then with its pointer, and messages of other sources that are only logged. The texts
// repeat every hundred rounds, so that every count sees the same mix of lengths: the cost of a
// message depends on its length, and a count must not change it through the texts.
std::vector<Message> mixOfTen(int round)
{
    const QString cdjr = MessageIntake::kJukeboxSource;
    const int step = round % 100;
    const QString second = QString::number(step % 60).rightJustified(2, u'0');
    const QString playTime = QStringLiteral("%1:%2").arg(step / 60).arg(second);
    std::vector<Message> mix;
    for (int i = 0; i < 6; ++i)
        mix.push_back({cdjr, QStringLiteral("time[%1]").arg(playTime)});
    mix.push_back({cdjr, QStringLiteral(R"(playing["Album %1","Artist %2","Track %3","4:%4"])")
                             .arg(step / 20 + 1)
                             .arg(step / 10 + 1)
                             .arg(step % 20 + 1)
                             .arg(second)});
    mix.push_back({cdjr, QStringLiteral("playlist_pointer[%1]").arg(step % 50 + 1)});
    mix.push_back({QStringLiteral("tiro"), QStringLiteral("speak[Good evening]")});
    mix.push_back({QStringLiteral("dovrax"), QStringLiteral("ir_received[tv,%1]").arg(step)});
    return mix;
}

std::vector<Message> messages(int count)
{
    std::vector<Message> all;
    all.reserve(count);
    for (int round = 0; static_cast<int>(all.size()) < count; ++round) {
        for (Message& m : mixOfTen(round))
            all.push_back(std::move(m));
    }
    all.resize(count);
    return all;
}

struct Timing {
    double totalMs = 0;
    double firstThousandUs = 0; // per message
    double lastThousandUs = 0;  // per message
    double peakGrowthMb = 0;
};

// Times `deliver(i)` for every message, with the cost of the first and the last thousand apart.
// As the TCP link does, messages are delivered for 10 ms at a time, then the event loop gets its
// turn: the window's repaints and the deferred work count, and nothing piles up unrun.
template <typename Deliver> Timing timeMessages(int count, Deliver deliver)
{
    constexpr qint64 kSliceNs = 10'000'000;
    const double rssBefore = process_memory::residentMb().value_or(0);
    process_memory::resetPeak();
    const int block = std::min(count, 1000);
    qint64 firstBlockEnd = 0;
    qint64 lastBlockStart = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 sliceEnd = kSliceNs;
    for (int i = 0; i < count; ++i) {
        if (i == count - block)
            lastBlockStart = clock.nsecsElapsed();
        deliver(i);
        if (clock.nsecsElapsed() >= sliceEnd || i + 1 == count) {
            QCoreApplication::processEvents();
            sliceEnd = clock.nsecsElapsed() + kSliceNs;
        }
        if (i + 1 == block)
            firstBlockEnd = clock.nsecsElapsed();
    }
    const qint64 total = clock.nsecsElapsed();
    Timing timing;
    timing.totalMs = total / 1e6;
    timing.firstThousandUs = firstBlockEnd / 1e3 / block;
    timing.lastThousandUs = (total - lastBlockStart) / 1e3 / block;
    timing.peakGrowthMb = process_memory::peakResidentMb().value_or(0) - rssBefore;
    return timing;
}

struct PanelResult {
    Timing timing;
    qsizetype logChars = 0;
};

// A window of its own for each run, shown on its "Events" page as the panel starts.
PanelResult runPanel(const std::vector<Message>& all)
{
    NullLink link;
    MainWindow window(link, PanelConfig{QStringLiteral("127.0.0.1"), 1, QUrl()},
                      [](QWidget*, const QString&, const QString&) {});
    window.controls().SSTab1->setCurrentIndex(layout::kEventsPage);
    window.show();
    runEventsFor(std::chrono::milliseconds(100));

    PanelResult result;
    result.timing =
        timeMessages(int(all.size()), [&](int i) { link.push(all[i].source, all[i].text); });
    result.logChars = window.controls().Text1->toPlainText().size();
    return result;
}

// The log box's least work for a message: one insertion on top, one cut at the foot.
Timing runFloor(const std::vector<Message>& all, QSize boxSize)
{
    QWidget window;
    auto* box = new QPlainTextEdit(&window);
    box->resize(boxSize);
    box->document()->setUndoRedoEnabled(false);
    window.show();
    runEventsFor(std::chrono::milliseconds(100));
    QTextDocument& document = *box->document();
    return timeMessages(int(all.size()), [&](int i) {
        QTextCursor cursor(&document);
        cursor.insertText(all[i].source + u':' + all[i].text + u'\n');
        const int foot = int(all[i].source.size() + all[i].text.size()) + 2 + 2000;
        if (foot < document.characterCount() - 1) {
            cursor.setPosition(foot);
            cursor.setPosition(document.characterCount() - 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    });
}

struct Options {
    std::vector<int> counts{1000, 10000, 100000};
    int runs = 5;
};

std::optional<Options> parseOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the message intake against its floor at several counts."));
    parser.addHelpOption();
    const QCommandLineOption counts(QStringLiteral("counts"),
                                    QStringLiteral("Message counts, comma-separated."),
                                    QStringLiteral("list"), QStringLiteral("1000,10000,100000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per count."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(counts);
    parser.addOption(runs);
    parser.process(arguments);

    Options options;
    options.counts.clear();
    for (const QString& text : parser.value(counts).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int count = text.trimmed().toInt(&ok);
        if (!ok || count < 1) {
            std::fprintf(stderr, "intake_bench: count %s is not a positive number\n",
                         qPrintable(text));
            return std::nullopt;
        }
        options.counts.push_back(count);
    }
    bool ok = false;
    options.runs = parser.value(runs).toInt(&ok);
    if (!ok || options.runs < 1 || options.counts.empty()) {
        std::fprintf(stderr, "intake_bench: --runs wants a positive number, --counts a list\n");
        return std::nullopt;
    }
    return options;
}

void measureCount(int count, int runs, QSize boxSize)
{
    const std::vector<Message> all = messages(count);
    std::vector<double> panelMs, floorMs, firstUs, lastUs;
    double peakGrowth = 0;
    double floorPeakGrowth = 0;
    qsizetype logChars = 0;
    for (int run = 1; run <= runs; ++run) {
        const PanelResult panel = runPanel(all);
        const Timing floor = runFloor(all, boxSize);
        panelMs.push_back(panel.timing.totalMs);
        floorMs.push_back(floor.totalMs);
        firstUs.push_back(panel.timing.firstThousandUs);
        lastUs.push_back(panel.timing.lastThousandUs);
        peakGrowth = std::max(peakGrowth, panel.timing.peakGrowthMb);
        floorPeakGrowth = std::max(floorPeakGrowth, floor.peakGrowthMb);
        logChars = panel.logChars;
        std::printf("%9d %4d %10.1f %10.1f %6.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n", count, run,
                    panel.timing.totalMs, floor.totalMs, panel.timing.totalMs / floor.totalMs,
                    1e3 * panel.timing.totalMs / count, 1e3 * floor.totalMs / count,
                    panel.timing.firstThousandUs, panel.timing.lastThousandUs,
                    panel.timing.peakGrowthMb);
        std::fflush(stdout);
    }
    const double panel = median(panelMs);
    const double floor = median(floorMs);
    std::printf("%9d  med %10.1f %10.1f %6.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n", count, panel, floor,
                panel / floor, 1e3 * panel / count, 1e3 * floor / count, median(firstUs),
                median(lastUs), peakGrowth);
    std::printf("RESULT name=intake messages=%d runs=%d panel_ms=%.2f floor_ms=%.2f ratio=%.3f "
                "panel_us_per_message=%.3f floor_us_per_message=%.3f messages_per_s=%.0f "
                "first_1000_us=%.3f last_1000_us=%.3f log_chars=%lld peak_growth_mb=%.1f "
                "floor_peak_growth_mb=%.1f panel_spread_pct=%.1f floor_spread_pct=%.1f\n",
                count, runs, panel, floor, panel / floor, 1e3 * panel / count, 1e3 * floor / count,
                count / (panel / 1e3), median(firstUs), median(lastUs),
                static_cast<long long>(logChars), peakGrowth, floorPeakGrowth,
                spreadPercent(panelMs), spreadPercent(floorMs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    prepareBenchApplication();
    QApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options)
        return 2;

    std::printf(
        "Message intake: the window's log, parsing and now-playing boxes vs a bare log box "
        "of the same size\n(insert on top, cut the foot: the floor). A window of its own per run; "
        "us/msg = microseconds per message,\nfirst/last = per message over the first "
        "and the last 1000. Ratio: panel / floor.\n\n");
    std::printf("%9s %4s %10s %10s %6s %9s %9s %9s %9s %9s\n", "messages", "run", "panel ms",
                "floor ms", "ratio", "us/msg", "floor us", "first", "last", "peak +MB");
    QSize boxSize;
    {
        NullLink link;
        MainWindow window(link, PanelConfig{QStringLiteral("127.0.0.1"), 1, QUrl()},
                          [](QWidget*, const QString&, const QString&) {});
        boxSize = window.controls().Text1->size();
    }
    // Fonts and the text engine load on first use; a run that is not counted takes that cost.
    runPanel(messages(1000));
    runFloor(messages(1000), boxSize);
    for (const int count : options->counts)
        measureCount(count, options->runs, boxSize);
    return 0;
}
