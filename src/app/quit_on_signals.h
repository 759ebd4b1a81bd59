// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the application through its event loop on SIGTERM, SIGINT and SIGHUP, as a quit from the
// window or the media control does, so that what follows the loop (the window's size kept, the
// link closed, the media control's name given back) also runs at a log-out, under
// `systemd --user` and on Ctrl+C. The handler only writes the signal's number to a pipe, which
// is all a handler may safely do; the event loop reads it. The first signal of a kind restores
// its default action, so that a second one ends a panel whose quit hangs.
class QuitOnSignals : public QObject {
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
};
