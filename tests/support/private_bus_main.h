// SPDX-License-Identifier: MIT
#pragma once

#include "web_engine_setup.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// The test runs again under a session bus of its own (dbus-run-session), however it is started:
// it registers names, owns fake servers and starts panels, none of which may reach the bus of
// the desktop it runs on.
inline int runOnPrivateBus(int argc, char* argv[])
{
    ::setenv("DISC_TEST_PRIVATE_BUS", "1", 1);
    std::vector<char*> arguments{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    ::execvp(arguments.front(), arguments.data());
    std::perror("dbus-run-session (package dbus-daemon or dbus)");
    return 1;
}

// DISC_WIDGET_TEST_MAIN on a private session bus.
#define DISC_PRIVATE_BUS_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        if (qgetenv("DISC_TEST_PRIVATE_BUS") != "1")                                               \
            return runOnPrivateBus(argc, argv);                                                    \
        prepareWebEngine();                                                                        \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
