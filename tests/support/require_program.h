// SPDX-License-Identifier: MIT
#pragma once

#include <QTest>

// The simulator's tests run the program that CTest names in TIRO_SIM; run by hand without it,
// they skip instead of failing.
#define REQUIRE_PROGRAM()                                                                          \
    do {                                                                                           \
        if (qEnvironmentVariableIsEmpty("TIRO_SIM"))                                               \
            QSKIP("TIRO_SIM is not set; run through CTest");                                       \
    } while (false)
