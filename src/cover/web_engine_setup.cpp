// SPDX-License-Identifier: MIT
#include "web_engine_setup.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Chromium's own log: its lines (a refused certificate, a failed handshake) go to standard error
// only when this category's info is turned on, as QT_LOGGING_RULES="disc.cover.engine.info=true".
Q_LOGGING_CATEGORY(lcCoverEngine, "disc.cover.engine", QtWarningMsg)

namespace {

QtMessageHandler s_previousHandler = nullptr;

// The engine says that the sandbox is off in a line of its own, after the panel's line that says
// so and why: one line is enough.
void dropSandboxEcho(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtInfoMsg && text == QLatin1String("Sandboxing disabled by user."))
        return;
    s_previousHandler(type, context, text);
}

void quietChromium()
{
    if (lcCoverEngine().isInfoEnabled())
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A level the user asked for stands.
    if (flags.contains("--log-level"))
        return;
    flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3"; // fatal errors only
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's report of its graphics set-up, some twenty lines at every start, is for
    // whoever looks into a fault: QT_LOGGING_RULES="qt.webenginecontext.info=true" shows it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    quietChromium();
#ifdef Q_OS_UNIX
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The cover page comes from the network; the user should know what guards it.
        std::fputs(kNoSandboxText, stderr);
        std::fflush(stderr);
        s_previousHandler = qInstallMessageHandler(dropSandboxEcho);
    }
#endif
}
