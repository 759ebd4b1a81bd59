// SPDX-License-Identifier: MIT
#pragma once

#include "web_engine_setup.h"

#include <QApplication>
#include <QTest>

// QTEST_MAIN for tests that build the real window: the web view needs its set-up before the
// application exists.
#define DISC_WIDGET_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        prepareWebEngine();                                                                        \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
