// SPDX-License-Identifier: MIT
// How soon DNS-SD finds a server, in namespaces of the benchmark's own (as root) with a private
// avahi-daemon on loopback: a fresh browse to its first resolved server, a running browse to a
// server that has just announced itself, and the announcement's withdrawal to its loss.
#include "mdns_namespace.h"
#include "run_stats.h"
#include "server_browser.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 7;

void report(const char* what, const std::vector<double>& ms)
{
    std::printf("%-44s median %7.1f ms  spread %5.1f %%  (%zu runs)\n", what, median(ms),
                spreadPercent(ms), ms.size());
}

// Milliseconds until `found` names the server, or -1.
double untilFound(ServerBrowser& browser, const QString& name, const std::function<void()>& go)
{
    QElapsedTimer clock;
    double ms = -1;
    QEventLoop loop;
    const auto c =
        QObject::connect(&browser, &ServerBrowser::found, &loop, [&](const FoundServer& server) {
            if (server.name == name) {
                ms = clock.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
    clock.start();
    go();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    const QString skip = mdns_namespace::enter();
    QCoreApplication app(argc, argv);
    if (!skip.isEmpty()) {
        std::fprintf(stderr, "discovery_bench: %s\n", qPrintable(skip));
        return 1;
    }
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    MdnsDaemons daemons;
    if (!daemons.startBus() || !daemons.startAvahi()) {
        std::fprintf(stderr, "discovery_bench: %s\n", qPrintable(daemons.error()));
        return 1;
    }

    std::vector<double> fresh, appeared, lost;
    for (int run = 0; run < kRuns; ++run) {
        const QString name = QStringLiteral("Bench %1").arg(run);
        {
            // A server that is there already: the browse from its start.
            SimProcess sim;
            if (!sim.start({"--announce", name}))
                return 1;
            if (!QTest::qWaitFor([&] { return sim.output().contains(QLatin1String("announced")); }))
                return 1;
            ServerBrowser browser;
            fresh.push_back(untilFound(browser, name, [&] { browser.start(); }));
        }
        ServerBrowser browser;
        browser.start();
        auto sim = std::make_unique<SimProcess>();
        const QString second = name + QStringLiteral(" again");
        // From the simulator's start, its own start-up included.
        appeared.push_back(untilFound(browser, second, [&] {
            sim->start({"--announce", second});
        }));
        QElapsedTimer clock;
        clock.start();
        sim.reset();
        bool gone = false;
        QObject::connect(&browser, &ServerBrowser::lost, &browser,
                         [&](const QString& key) { gone = gone || key.contains(second); });
        lost.push_back(QTest::qWaitFor([&] { return gone; }, 10000) ? clock.nsecsElapsed() / 1e6
                                                                    : -1);
    }
    report("fresh browse to the first server", fresh);
    report("tiro-sim started to found by a browse", appeared);
    report("tiro-sim stopped to lost by a browse", lost);
    return 0;
}
