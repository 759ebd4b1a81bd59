// SPDX-License-Identifier: MIT
#include "quit_on_signal.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns a request to stop into QCoreApplication::quit() run by the event loop. On Unix the handler
// writes a byte into one end of this socket pair and a notifier on the other end quits; on Windows
// the console handler queues the call; elsewhere nothing is done.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls are allowed here, so the event loop is told through a socket.
extern "C" void onSignal(int)
{
    const char byte = 1;
    // The result can be ignored: if the non-blocking socket is full, bytes already waiting in it
    // wake the notifier.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void quitOnSignals()
{
    // Without the pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

#elif defined(Q_OS_WIN)
#include <QMetaObject>

#include <windows.h>

namespace {

BOOL WINAPI onConsoleEvent(DWORD)
{
    // Windows calls this on a thread of its own, so the call is queued to the application's
    // thread.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void quitOnSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

#else
void quitOnSignals() {}
#endif
