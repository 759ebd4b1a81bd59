// SPDX-License-Identifier: MIT
#pragma once

#include "load_devices.h"
#include "main_window.h"
#include "sim_process.h"
#include "tcp_link.h"
#include "window_start.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Short enough that every fault is met and mended within a test, long enough that a loaded
// machine never takes a slow reply for a missing one.
inline TcpLink::Timeouts quickTimeouts(std::chrono::milliseconds reply = 1000ms,
                                       std::chrono::milliseconds reconnectFirst = 100ms,
                                       std::chrono::milliseconds reconnectMax = 1000ms)
{
    return {reply, 3000ms, reconnectFirst, reconnectMax};
}

// The real window on the TCP link, against tiro-sim or any other server on a loopback port.
struct PanelSession {
    explicit PanelSession(TcpLink::Timeouts timeouts = quickTimeouts()) : link(timeouts) {}

    SimProcess sim;
    TcpLink link;
    QStringList warnings;
    std::unique_ptr<MainWindow> window;

    bool start(const QStringList& simArguments = {})
    {
        if (!sim.start(simArguments))
            return false;
        open(sim.port());
        return warnings.isEmpty();
    }

    // Builds, loads and shows the window on a server already listening on `port`.
    void open(quint16 port, const std::function<void(MainWindow&)>& beforeLoad = {})
    {
        window = std::make_unique<MainWindow>(
            link,
            PanelConfig{QStringLiteral("127.0.0.1"), port, QUrl(QStringLiteral("about:blank"))},
            [this](QWidget*, const QString& text, const QString&) { warnings << text; });
        if (beforeLoad)
            beforeLoad(*window);
        QVERIFY(startWindow(*window));
        window->show();
    }

    const PanelControls& controls() const { return window->controls(); }

    // Milliseconds that the click's handler took.
    qint64 click(QPushButton* button)
    {
        QElapsedTimer timer;
        timer.start();
        button->click();
        const qint64 elapsed = timer.elapsed();
        // A load proceeds after the click: the caller looks at what it built.
        if (button == controls().btnLoadDevices &&
            !QTest::qWaitFor([this] { return !window->deviceLoader().loading(); }, 30000))
            qWarning("the device load did not end within 30 s");
        return elapsed;
    }
};

// Waits until the link has told everything it had to tell before this call: it tells in order,
// so a request's own outcome comes after them all, even on a link that is down.
inline bool linkDrained(ServerLink& link)
{
    QObject context;
    bool told = false;
    link.request(QStringLiteral("ping"), &context, [&told](const RequestOutcome&) { told = true; });
    return QTest::qWaitFor([&told] { return told; }, 10000);
}

// How often `sim` received `command` on its `client`th connection.
inline qsizetype receivedCount(SimProcess& sim, int client, const QString& command)
{
    const QRegularExpression line(
        QStringLiteral("^client %1: %2$").arg(client).arg(QRegularExpression::escape(command)),
        QRegularExpression::MultilineOption);
    qsizetype count = 0;
    for (auto it = line.globalMatch(sim.output()); it.hasNext(); it.next())
        ++count;
    return count;
}
