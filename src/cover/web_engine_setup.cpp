// SPDX-License-Identifier: MIT
#include "web_engine_setup.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef Q_OS_UNIX
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The cover page comes from the network; the user should know what guards it.
        std::fputs(kNoSandboxText, stderr);
        std::fflush(stderr);
    }
#endif
}
