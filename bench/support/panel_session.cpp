// SPDX-License-Identifier: MIT
#include "panel_session.h"

#include "link_calls.h"
#include "processors.h"
#include "vocabulary.h"
#include "web_engine_setup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

// Prepares a benchmark's process, brings up the main window against a server and supplies the
// event-loop waits used for it. prepareBenchApplication() comes before the application object; a
// PanelSession then loads its window and keeps the event loop turning meanwhile.
// medianRoundTripMs() opens a link of its own and needs no window.
void prepareBenchApplication()
{
    runOnTwoProcessors();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine();
}

PanelSession::PanelSession(quint16 port, Shown shown, const QString& host)
{
    // The window's warnings are collected in a list, from which error() makes its text.
    m_window = std::make_unique<MainWindow>(
        m_link, PanelConfig{host, port, QUrl(QStringLiteral("about:blank"))},
        [this](QWidget*, const QString& text, const QString&) { m_warnings << text; });
    bool loaded = false;
    QObject::connect(m_window.get(), &MainWindow::loaded, m_window.get(),
                     [&loaded] { loaded = true; });
    // The handler is connected before this call, so that a signal sent from within load() is seen
    // too.
    m_window->load();
    runEventsUntil([&loaded] { return loaded; }, std::chrono::seconds(30));
    if (shown == Shown::Yes)
        m_window->show();
    runEventsFor(std::chrono::milliseconds(300));
}

void PanelSession::showPageOf(const QWidget& control)
{
    auto& tabs = *controls().SSTab1;
    for (int page = 0; page < tabs.count(); ++page) {
        // The control may sit at any depth inside the page; if no page holds it, the current one
        // stays.
        if (tabs.widget(page)->isAncestorOf(&control))
            tabs.setCurrentIndex(page);
    }
    runEventsFor(std::chrono::milliseconds(100));
}

std::optional<RemoteServer> parseRemoteServer(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const QHostAddress host(text.left(colon));
    if (colon < 1 || !ok || port < 1 || port > 32767 ||
        host.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return RemoteServer{host.toString(), static_cast<quint16>(port)};
}

std::optional<double> medianRoundTripMs(const RemoteServer& server)
{
    TcpLink link;
    if (link_calls::connect(link, server.host, server.port) != 0)
        return std::nullopt;
    std::vector<double> ms;
    // The samples run one after another on a connection already made, so its set-up is not timed.
    // One empty answer gives up the whole measurement.
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (link_calls::ask(link, vocabulary::kNumDovras).value_or(QString()).isEmpty())
            return std::nullopt;
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Wakes the wait now and then, so that a condition met without a further event is seen.
    QTimer poke;
    poke.start(std::chrono::milliseconds(20));
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // This blocks until an event comes; the 20 ms timer also makes sure that the deadline is
        // looked at in a quiet loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds time)
{
    const QDeadlineTimer deadline(time);
    // The condition itself is the wait; the doubled timeout leaves room for it to be met first.
    runEventsUntil([&deadline] { return deadline.hasExpired(); }, time + time);
    // processEvents() does not deliver deferred deletes, so they are sent here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
