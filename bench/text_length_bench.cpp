// SPDX-License-Identifier: MIT
// How long one long text from the server holds the window, for each kind of control that shows
// such a text: the event log, a now-playing box, a grid cell, a chooser entry and a tree node.
// The text is one word of 'x' (no place to break a line) or the same with a blank every eighth
// character, from 1 KiB to 1 MiB. The time runs from handing the text to the window until the
// window has drawn it and has nothing left to do.
#include "load_playlists.h"
#include "main_window.h"
#include "run_stats.h"
#include "table_link.h"
#include "web_engine_setup.h"
#include "window_layout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString longText(qsizetype length, bool blanks)
{
    QString text(length, u'x');
    if (blanks) {
        for (qsizetype i = 7; i < length; i += 8)
            text[i] = u' ';
    }
    return text;
}

// Until the window has drawn everything and no posted work is left: the log box is written once
// per turn of the event loop, and each turn paints what changed.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct Kind {
    const char* name;
    int page;
    // Hands the text to the window the way the server's message or reply would.
    std::function<void(TableLink&, MainWindow&, const QString&)> show;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all{
        {"event log", layout::kEventsPage,
         [](TableLink& link, MainWindow&, const QString& text) {
             link.push(QStringLiteral("tiro"), text);
         }},
        {"now-playing box", layout::kEventsPage,
         [](TableLink& link, MainWindow&, const QString& text) {
             link.push(QStringLiteral("cdjr"),
                       QStringLiteral("playing[\"%1\",\"Artist\",\"Track\",\"4:00\"]").arg(text));
         }},
        {"grid cell", 2,
         [](TableLink& link, MainWindow&, const QString& text) {
             link.push(QStringLiteral("cdjr"),
                       QStringLiteral("playlist_item[\"1\",\"%1\",\"Artist\",\"4:00\"]").arg(text));
         }},
        {"chooser entry", layout::kEventsPage,
         [](TableLink& link, MainWindow& window, const QString& text) {
             link.replies.insert(QStringLiteral("WS_SS_CMD dovrax GETPLAYLISTS"),
                                 QStringLiteral("2,\"%1.m3u\",\"jazz.m3u\"").arg(text));
             auto& chooser = *window.controls().cboPlaylist;
             LoadPlaylists(chooser, window.channels());
             chooser.setCurrentIndex(0);
             chooser.showPopup();
             settle();
             chooser.hidePopup();
         }},
        {"tree node", 4,
         [](TableLink& link, MainWindow& window, const QString& text) {
             link.replies.insert(QStringLiteral("WS_SS_CMD dovrax NumDovras"), QStringLiteral("1"));
             link.replies.insert(QStringLiteral("WS_SS_CMD dovrax NumDevices"),
                                 QStringLiteral("1"));
             link.replies.insert(QStringLiteral("WS_SS_CMD dovrax GetDeviceName 1"), text);
             link.replies.insert(QStringLiteral("WS_SS_CMD dovrax GetNumCodes ") + text,
                                 QStringLiteral("0"));
             window.controls().btnLoadDevices->click();
             // As a user opens the unit to read its devices.
             window.controls().DeviceTree->expandAll();
         }},
    };
    return all;
}

// One window per measurement, shown on the kind's page, so that nothing of an earlier text
// remains to be laid out.
double holdMs(const Kind& kind, const QString& text)
{
    TableLink link;
    MainWindow window(link, PanelConfig{QStringLiteral("127.0.0.1"), 1, QUrl()},
                      [](QWidget*, const QString&, const QString&) {});
    window.controls().SSTab1->setCurrentIndex(kind.page);
    window.show();
    settle();
    window.repaint();
    QElapsedTimer clock;
    clock.start();
    kind.show(link, window, text);
    settle();
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    prepareWebEngine();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times how long one long text holds the window, per kind of control."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per figure."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    parser.addOption(runs);
    parser.process(app);
    const int runCount = std::max(1, parser.value(runs).toInt());

    const std::vector<qsizetype> lengths{1024, 16 * 1024, 64 * 1024, 256 * 1024, 1024 * 1024};
    std::printf("| control | blanks |");
    for (const qsizetype length : lengths)
        std::printf(" %lld KiB |", static_cast<long long>(length / 1024));
    std::printf("\n|---|---|%s\n",
                QString(QStringLiteral("---:|")).repeated(lengths.size()).toUtf8().constData());
    double longest = 0;
    for (const Kind& kind : kinds()) {
        for (const bool blanks : {false, true}) {
            std::printf("| %s | %s |", kind.name, blanks ? "yes" : "no");
            for (const qsizetype length : lengths) {
                const QString text = longText(length, blanks);
                std::vector<double> times;
                for (int run = 0; run < runCount; ++run)
                    times.push_back(holdMs(kind, text));
                const double worst = *std::max_element(times.begin(), times.end());
                longest = std::max(longest, worst);
                std::printf(" %.1f |", worst);
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
    std::printf("\nLongest hold: %.1f ms (milliseconds, the worst of %d runs each)\n", longest,
                runCount);
    return 0;
}
