// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Spread over every processor of the machine, a round trip's time varies by half from one run to
// the next with where the scheduler happens to put its two ends, so the panel and its floor
// would not meet the same conditions. A benchmark therefore runs on two processors of its own,
// the last two it may use, and so does every process it starts afterwards: two, so that a client
// and its simulator still run side by side. DISC_BENCH_ALL_PROCESSORS=1 leaves it free.
//
// Returns the processors taken, as "13,14", or an empty text when it runs free.
QString pinToTwoProcessors();

// Pins, and says so in the benchmark's output ("Processors: 13,14", or "all"), where the
// report finds it. Called first in main(), before any thread or process is started.
void runOnTwoProcessors();
