// SPDX-License-Identifier: MIT
#include "processors.h"

#include <QtGlobal>

#include <sched.h>

#include <cstdio>
#include <vector>

// Restricts the process to the last two processors its affinity mask allows, and prints which they
// are. When the variable is set, fewer than two are allowed or a system call fails, the affinity
// stays as it was and "all" is printed.
QString pinToTwoProcessors()
{
    if (qEnvironmentVariableIntValue("DISC_BENCH_ALL_PROCESSORS") != 0)
        return {};
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    }
    if (processors.size() < 2)
        return {};
    // The list was filled in ascending order: with 0 to 7 allowed, these are 6 and 7 and the
    // result is "6,7".
    const int first = processors[processors.size() - 2];
    const int second = processors.back();
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    CPU_SET(first, &pinned);
    CPU_SET(second, &pinned);
    if (sched_setaffinity(0, sizeof pinned, &pinned) != 0)
        return {};
    return QString::number(first) + u',' + QString::number(second);
}

void runOnTwoProcessors()
{
    const QString processors = pinToTwoProcessors();
    std::printf("Processors: %s\n", processors.isEmpty() ? "all" : qPrintable(processors));
    std::fflush(stdout);
}
