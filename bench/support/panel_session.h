// SPDX-License-Identifier: MIT
#pragma once

#include "main_window.h"
#include "run_stats.h"
#include "tcp_link.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Call first in main(), before the QApplication: two processors of its own (see processors.h),
// headless unless told otherwise, and the web view's set-up, which must come before the
// application exists.
void prepareBenchApplication();

// The real panel as a user starts it: the TCP link and the window, connected to a simulator.
// Arguments for a benchmark's tiro-sim: no cover page and no printing of the commands it
// receives, so that the simulator does the same small work for every client.
inline QStringList benchSimArguments(const QStringList& more = {})
{
    return QStringList{QStringLiteral("--no-http"), QStringLiteral("--quiet")} + more;
}

class PanelSession {
public:
    enum class Shown { Yes, No };

    // Builds and loads the window, and shows it unless told not to: a window never shown paints
    // nothing, which tells the cost of painting apart. `error()` is empty when it connected.
    explicit PanelSession(quint16 port, Shown shown = Shown::Yes,
                          const QString& host = QStringLiteral("127.0.0.1"));
    PanelSession(const PanelSession&) = delete;
    PanelSession& operator=(const PanelSession&) = delete;

    QString error() const { return m_warnings.join(u'\n'); }
    MainWindow& window() { return *m_window; }
    TcpLink& link() { return m_link; }

    const PanelControls& controls() const { return m_window->controls(); }

    // Shows the window's page that holds the control, as a user goes there before a click, so
    // that the control and its neighbours are visible and painted as they would be.
    void showPageOf(const QWidget& control);

private:
    TcpLink m_link;
    QStringList m_warnings;
    std::unique_ptr<MainWindow> m_window;
};

// A simulator that the benchmark does not start, across a network path: given as
// --server HOST:PORT, an IPv4 address.
struct RemoteServer {
    QString host;
    quint16 port = 0;
};
// "10.1.2.3:12112"; no value for anything else.
std::optional<RemoteServer> parseRemoteServer(const QString& text);
// The median round trip of a query that changes nothing, through TcpLink: the latency of the path
// to a server the benchmark did not start. No value when it cannot connect.
std::optional<double> medianRoundTripMs(const RemoteServer& server);

// Runs the event loop until `done` holds, for at most `timeout`; false when it ran out.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Lets the window settle: pending events, paints and deferred deletes.
void runEventsFor(std::chrono::milliseconds time);
