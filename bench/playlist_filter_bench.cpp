// SPDX-License-Identifier: MIT
// How long each keystroke in the playlist's filter holds the window, on a playlist of 32767
// items (the most the jukebox announces): typed into the real window's box one key at a time,
// then erased again, each timed from the key to the window having drawn the rows it shows and
// having nothing left to do. The first keystroke after a load also works out each row's folded
// texts once; it is reported on its own.
#include "main_window.h"
#include "playlist_grid.h"
#include "run_stats.h"
#include "table_link.h"
#include "web_engine_setup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

#include <cstdio>
#include <vector>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Texts of a home collection: a few words from a small stock, some with accents.
QString itemText(int n)
{
    static const char* const words[] = {"Blue",  "Hours",  "Night", "Train", "Été",  "Café",
                                        "Naïve", "Straße", "Ώρα",   "Live",  "Mono", "Suite"};
    const auto word = [](int i) { return QString::fromUtf8(words[i % 12]); };
    return QStringLiteral(R"("%1","%2 %3","%4 Trio","%5 %6 %1")")
        .arg(n)
        .arg(word(n / 7), word(n / 3), word(n / 11), word(n), word(n / 5));
}

double keyMs(QLineEdit& box, Qt::Key key, const QString& text)
{
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&box, &press);
    QCoreApplication::sendEvent(&box, &release);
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
        QStringLiteral("Times each keystroke in the playlist's filter on 32767 items."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption typed(QStringLiteral("text"), QStringLiteral("What is typed."),
                                   QStringLiteral("TEXT"), QStringLiteral("cafe blue 12"));
    parser.addOptions({runs, typed});
    parser.process(app);
    const int runCount = std::max(1, parser.value(runs).toInt());
    const QString text = parser.value(typed);
    constexpr int kItems = 32767;

    std::vector<double> first, typing, erasing, worst;
    for (int run = 0; run < runCount; ++run) {
        TableLink link; // every query answered with nothing: the items come as messages
        MainWindow window(link, PanelConfig{QStringLiteral("127.0.0.1"), 1, QUrl()},
                          [](QWidget*, const QString&, const QString&) {});
        window.resize(window.smallestSize() + QSize(400, 300));
        auto& box = *window.controls().txtPlaylistFilter;
        window.controls().SSTab1->setCurrentWidget(box.parentWidget());
        window.show();
        PlaylistGrid& grid = window.playlistGrid();
        grid.onPlaylistSize(QStringList{QString::number(kItems), QStringLiteral("2179:46:16")});
        for (int n = 1; n <= kItems; ++n)
            grid.onPlaylistItem(itemText(n));
        grid.onPlaylistPointer(QStringList{QStringLiteral("16000")});
        box.setFocus();
        settle();

        double runWorst = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            const Qt::Key key = c.isLetter() ? Qt::Key(Qt::Key_A + (c.toUpper().unicode() - 'A'))
                                             : Qt::Key(c.unicode());
            const double ms = keyMs(box, key, QString(c));
            (i == 0 ? first : typing).push_back(ms);
            runWorst = std::max(runWorst, ms);
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            const double ms = keyMs(box, Qt::Key_Backspace, QString());
            erasing.push_back(ms);
            runWorst = std::max(runWorst, ms);
        }
        if (box.text() != QString())
            std::fprintf(stderr, "playlist_filter_bench: the box was not emptied\n");
        worst.push_back(runWorst);
    }
    const double longest = *std::max_element(worst.begin(), worst.end());
    std::printf("| keystroke | median ms | worst ms |\n|---|---:|---:|\n");
    std::printf("| first (folds every row) | %.2f | %.2f |\n", median(first),
                *std::max_element(first.begin(), first.end()));
    std::printf("| typing | %.2f | %.2f |\n", median(typing),
                *std::max_element(typing.begin(), typing.end()));
    std::printf("| erasing | %.2f | %.2f |\n", median(erasing),
                *std::max_element(erasing.begin(), erasing.end()));
    std::printf("\nEvery keystroke within %.1f ms (goal 50 ms), the worst of %d runs of \"%s\"\n",
                longest, runCount, text.toUtf8().constData());
    std::printf("RESULT name=playlist_filter items=%d runs=%d keys=%lld first_ms=%.2f "
                "typing_ms=%.2f erasing_ms=%.2f worst_ms=%.2f\n",
                kItems, runCount, static_cast<long long>(text.size()), median(first),
                median(typing), median(erasing), longest);
    return longest <= 50 ? 0 : 1;
}
