// SPDX-License-Identifier: MIT
#pragma once

#include "private_bus_main.h"
#include "web_engine_setup.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

// The test runs again under a session bus of its own, with a runtime directory of its own for
// the accessibility bus's socket, however it is started.
inline int runOnPrivateAccessibilityBus(int argc, char* argv[])
{
    QTemporaryDir runtime;
    runtime.setAutoRemove(false); // the test's own run outlives this process image
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    ::setenv("QT_ACCESSIBILITY", "1", 1);
    return runOnPrivateBus(argc, argv);
}

// DISC_WIDGET_TEST_MAIN on a private session bus and accessibility bus.
#define DISC_ACCESSIBILITY_TEST_MAIN(TestObject)                                                   \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        if (qgetenv("DISC_TEST_PRIVATE_BUS") != "1")                                               \
            return runOnPrivateAccessibilityBus(argc, argv);                                       \
        prepareWebEngine();                                                                        \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        const int status = QTest::qExec(&test, argc, argv);                                        \
        QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).removeRecursively();                         \
        return status;                                                                             \
    }
