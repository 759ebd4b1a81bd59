// SPDX-License-Identifier: MIT
#include "panel_session.h"

#include "processors.h"
#include "web_engine_setup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

void prepareBenchApplication()
{
    runOnTwoProcessors();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngine();
}

PanelSession::PanelSession(quint16 port, Shown shown)
{
    m_window = std::make_unique<MainWindow>(
        m_link,
        PanelConfig{QStringLiteral("127.0.0.1"), static_cast<qint16>(port),
                    QUrl(QStringLiteral("about:blank"))},
        [this](QWidget*, const QString& text, const QString&) { m_warnings << text; });
    m_window->load();
    if (shown == Shown::Yes)
        m_window->show();
    runEventsFor(std::chrono::milliseconds(300));
}

void PanelSession::showPageOf(const char* name)
{
    auto& tabs = get<QTabWidget>("SSTab1");
    QWidget* control = m_window->controls().find(QString::fromUtf8(name));
    for (int page = 0; page < tabs.count(); ++page) {
        if (control && tabs.widget(page)->isAncestorOf(control))
            tabs.setCurrentIndex(page);
    }
    runEventsFor(std::chrono::milliseconds(100));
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
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runEventsFor(std::chrono::milliseconds time)
{
    const QDeadlineTimer deadline(time);
    runEventsUntil([&deadline] { return deadline.hasExpired(); }, time + time);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
