// SPDX-License-Identifier: MIT
// Start-up as a user sees it: from the start of the process until its window is shown on the
// X display, for disc_panel against a tiro-sim on the panel's own port, and for startup_floor, a
// bare window with a web view on the same cover page (the floor). Both are measured from outside
// and the same way: the display's own event for the map of the process's window, seen by xev on
// the root window, and xdotool to tell whose window it is. A moment after it shows, the process's
// peak memory is read, and that of its web engine helpers.
// It needs a display (scripts/bench runs it under xvfb-run) and the port 12112 free.
//
//   startup_bench [--runs 7] [--settle-ms 1500]
#include "panel_session.h"
#include "run_stats.h"
#include "sim_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr quint16 kPanelPort = 12112;

struct Program {
    const char* name;
    QString path;
    QString title; // the window's title when it first shows, as a pattern
};

struct Launch {
    double shownMs = 0;
    double peakMb = 0;     // the program's own process
    double treePeakMb = 0; // with the web engine's helper processes, each at its own peak
};

// A field of /proc/PID/status in mebibytes, or no value once the process is gone.
std::optional<double> statusMb(qint64 pid, const char* key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return std::nullopt;
}

std::optional<qint64> parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The name in parentheses may hold spaces; the fields after its closing one are plain.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? std::optional<qint64>(fields.at(1).toLongLong()) : std::nullopt;
}

// Every process below `root`: the web engine's zygote, renderer and GPU processes.
std::vector<qint64> descendantsOf(qint64 root)
{
    std::vector<std::pair<qint64, qint64>> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (const auto parent = ok ? parentOf(pid) : std::nullopt)
            parents.emplace_back(pid, *parent);
    }
    std::vector<qint64> found{root};
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (const auto& [pid, parent] : parents) {
            if (parent == found[next])
                found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

// The display's top-level windows as they are mapped, from one xev that listens on the root
// window for the whole run: an event, not a poll, so the time is that of the map itself.
class MapWatch {
public:
    bool start()
    {
        m_xev.start(QStringLiteral("xev"), {QStringLiteral("-root"), QStringLiteral("-event"),
                                            QStringLiteral("substructure")});
        if (!m_xev.waitForStarted(5000))
            return false;
        // xev says nothing until the first event; give it the time to select them.
        QThread::msleep(500);
        return m_xev.state() == QProcess::Running;
    }
    ~MapWatch()
    {
        m_xev.terminate();
        if (!m_xev.waitForFinished(3000))
            m_xev.kill();
        m_xev.waitForFinished(3000);
    }

    // Forgets the events of earlier windows.
    void skipPending()
    {
        m_xev.waitForReadyRead(0);
        m_xev.readAll();
        m_pending.clear();
    }

    // The id of the next window mapped on the root window, or none by the deadline.
    std::optional<QString> nextMapped(const QDeadlineTimer& deadline)
    {
        static const QRegularExpression mappedWindow(QStringLiteral("window (0x[0-9a-f]+)"));
        while (!deadline.hasExpired()) {
            while (m_xev.canReadLine())
                m_pending << QString::fromLocal8Bit(m_xev.readLine());
            // "MapNotify event, ..., window ROOT," then "    event ROOT, window MAPPED, ...".
            while (m_pending.size() >= 2) {
                const QString first = m_pending.takeFirst();
                if (!first.startsWith(QLatin1String("MapNotify event")))
                    continue;
                const QString second = m_pending.takeFirst();
                if (const auto match = mappedWindow.match(second); match.hasMatch())
                    return match.captured(1);
            }
            if (m_xev.state() != QProcess::Running)
                return std::nullopt;
            m_xev.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return std::nullopt;
    }

private:
    QProcess m_xev;
    QStringList m_pending;
};

QString xdotoolAnswer(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// The mapped window is the program's own main window: its process and its title.
bool isWindowOf(const QString& window, qint64 pid, const QRegularExpression& title)
{
    return xdotoolAnswer({QStringLiteral("getwindowpid"), window}) == QString::number(pid) &&
           title.match(xdotoolAnswer({QStringLiteral("getwindowname"), window})).hasMatch();
}

void endProcess(QProcess& process, const std::vector<qint64>& helpers)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // The helpers leave when their parent has gone; any that stays is ended by its own id.
    const QDeadlineTimer deadline(5000);
    for (const qint64 pid : helpers) {
        while (!deadline.hasExpired() && QFile::exists(QStringLiteral("/proc/%1").arg(pid)) &&
               parentOf(pid).value_or(1) != 1)
            QThread::msleep(20);
        if (QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
            ::kill(pid_t(pid), SIGKILL);
    }
}

std::optional<Launch> launch(MapWatch& maps, const Program& program, const QString& logPath,
                             int settleMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    // The web engine is chatty; a file keeps its words for a failure and costs nothing to read.
    process.setStandardOutputFile(logPath, QIODevice::Append);
    process.setStandardErrorFile(logPath, QIODevice::Append);

    maps.skipPending();
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, {});
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "startup_bench: %s: %s\n", qPrintable(program.path),
                     qPrintable(process.errorString()));
        return std::nullopt;
    }
    const qint64 pid = process.processId();
    const QDeadlineTimer deadline(60000);
    const QRegularExpression title(program.title);
    Launch result;
    bool shown = false;
    while (!shown && process.state() == QProcess::Running) {
        const std::optional<QString> window = maps.nextMapped(deadline);
        if (!window)
            break;
        result.shownMs = clock.nsecsElapsed() / 1e6;
        shown = isWindowOf(*window, pid, title);
    }
    if (!shown) {
        std::fprintf(stderr, "startup_bench: %s showed no window (see %s)\n", program.name,
                     qPrintable(logPath));
        endProcess(process, descendantsOf(pid));
        return std::nullopt;
    }
    // The page and the panel's first replies arrive after the window shows; their memory counts.
    QThread::msleep(settleMs);
    const std::vector<qint64> helpers = descendantsOf(pid);
    result.peakMb = statusMb(pid, "VmHWM").value_or(0);
    result.treePeakMb = result.peakMb;
    for (const qint64 helper : helpers)
        result.treePeakMb += statusMb(helper, "VmHWM").value_or(0);
    endProcess(process, helpers);
    return result;
}

bool portAnswers(const QString& host, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    return socket.waitForConnected(1000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times disc_panel's start-up against a bare web view window."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Starts of each."),
                                  QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption settle(QStringLiteral("settle-ms"),
                                    QStringLiteral("Wait after the window shows, before the "
                                                   "memory is read."),
                                    QStringLiteral("ms"), QStringLiteral("1500"));
    parser.addOption(runs);
    parser.addOption(settle);
    parser.process(app);
    const int runCount = std::max(1, parser.value(runs).toInt());
    const int settleMs = std::max(0, parser.value(settle).toInt());

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: no X display; run it under xvfb-run -a\n");
        return 2;
    }
    for (const char* tool : {"xdotool", "xev"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "startup_bench: %s is not installed\n", tool);
            return 2;
        }
    }
    // The panel's port is fixed; a server already there would not be ours to measure against.
    if (portAnswers(QStringLiteral("127.0.0.1"), kPanelPort) ||
        portAnswers(QStringLiteral("::1"), kPanelPort)) {
        std::fprintf(stderr, "startup_bench: port %u is in use; stop what listens there\n",
                     kPanelPort);
        return 1;
    }
    SimProcess sim;
    // The later --port wins over SimProcess's own.
    if (!sim.start(benchSimArguments({QStringLiteral("--port"), QString::number(kPanelPort)})) ||
        sim.port() != kPanelPort) {
        std::fprintf(stderr, "startup_bench: no tiro-sim on port %u: %s\n", kPanelPort,
                     qPrintable(sim.error()));
        return 1;
    }

    const Program panel{"panel", QStringLiteral(DISC_PANEL_PROGRAM),
                        QStringLiteral("^disc_panel$")};
    const Program floor{"floor", QStringLiteral(DISC_STARTUP_FLOOR_PROGRAM),
                        QStringLiteral("^startup_floor$")};
    MapWatch maps;
    if (!maps.start()) {
        std::fprintf(stderr, "startup_bench: xev cannot watch the display\n");
        return 1;
    }
    QTemporaryDir logs;
    logs.setAutoRemove(false); // kept for a failure's words; small
    const QString logPath = logs.filePath(QStringLiteral("programs.log"));

    std::printf(
        "Start-up: process start until its window is mapped on the display (xev on the "
        "root window), disc_panel\nagainst tiro-sim on port %u vs startup_floor, a bare window "
        "with a web view on the same page.\nPeak memory (VmHWM) %d ms after it shows; "
        "tree = with the web engine's helper processes.\nRatio: panel / floor, goal "
        "< 1.2. Runs alternate which goes first; one start of each is not counted.\n\n",
        kPanelPort, settleMs);
    std::printf("%4s %10s %10s %6s %10s %10s %11s %11s\n", "run", "panel ms", "floor ms", "ratio",
                "panel MB", "floor MB", "panel tree", "floor tree");
    std::vector<Launch> panelRuns;
    std::vector<Launch> floorRuns;
    for (int run = 0; run <= runCount; ++run) {
        std::optional<Launch> panelLaunch;
        std::optional<Launch> floorLaunch;
        if (run % 2 == 0) {
            panelLaunch = launch(maps, panel, logPath, settleMs);
            floorLaunch = panelLaunch ? launch(maps, floor, logPath, settleMs) : std::nullopt;
        } else {
            floorLaunch = launch(maps, floor, logPath, settleMs);
            panelLaunch = floorLaunch ? launch(maps, panel, logPath, settleMs) : std::nullopt;
        }
        if (!panelLaunch || !floorLaunch)
            return 1;
        std::printf("%4s %10.1f %10.1f %6.2f %10.1f %10.1f %11.1f %11.1f\n",
                    run == 0 ? "warm" : qPrintable(QString::number(run)), panelLaunch->shownMs,
                    floorLaunch->shownMs, panelLaunch->shownMs / floorLaunch->shownMs,
                    panelLaunch->peakMb, floorLaunch->peakMb, panelLaunch->treePeakMb,
                    floorLaunch->treePeakMb);
        std::fflush(stdout);
        if (run == 0)
            continue;
        panelRuns.push_back(*panelLaunch);
        floorRuns.push_back(*floorLaunch);
    }

    const auto medianOf = [](const std::vector<Launch>& launches, double Launch::*field) {
        std::vector<double> values;
        for (const Launch& one : launches)
            values.push_back(one.*field);
        return median(values);
    };
    const auto spread = [](const std::vector<Launch>& launches) {
        double low = launches.front().shownMs;
        double high = low;
        for (const Launch& one : launches) {
            low = std::min(low, one.shownMs);
            high = std::max(high, one.shownMs);
        }
        return std::pair(low, high);
    };
    const double panelMs = medianOf(panelRuns, &Launch::shownMs);
    const double floorMs = medianOf(floorRuns, &Launch::shownMs);
    const auto [panelLow, panelHigh] = spread(panelRuns);
    const auto [floorLow, floorHigh] = spread(floorRuns);
    const double panelPeak = medianOf(panelRuns, &Launch::peakMb);
    const double floorPeak = medianOf(floorRuns, &Launch::peakMb);
    const double panelTree = medianOf(panelRuns, &Launch::treePeakMb);
    const double floorTree = medianOf(floorRuns, &Launch::treePeakMb);
    std::printf(" med %10.1f %10.1f %6.2f %10.1f %10.1f %11.1f %11.1f\n", panelMs, floorMs,
                panelMs / floorMs, panelPeak, floorPeak, panelTree, floorTree);
    std::printf("RESULT name=startup runs=%d panel_ms=%.1f floor_ms=%.1f ratio=%.3f "
                "panel_min_ms=%.1f panel_max_ms=%.1f floor_min_ms=%.1f floor_max_ms=%.1f "
                "peak_mb=%.1f floor_peak_mb=%.1f peak_ratio=%.3f tree_peak_mb=%.1f "
                "floor_tree_peak_mb=%.1f panel_spread_pct=%.1f floor_spread_pct=%.1f\n",
                runCount, panelMs, floorMs, panelMs / floorMs, panelLow, panelHigh, floorLow,
                floorHigh, panelPeak, floorPeak, panelPeak / floorPeak, panelTree, floorTree,
                100 * (panelHigh - panelLow) / panelMs, 100 * (floorHigh - floorLow) / floorMs);
    QFile::remove(logPath);
    QDir().rmdir(logs.path());
    return 0;
}
