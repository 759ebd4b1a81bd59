// SPDX-License-Identifier: MIT
#pragma once

#include "vocabulary.h"

#include <QElapsedTimer>

#include <chrono>

// Each side of a comparison is timed after the same pause, in which the window settles (see
// runEventsFor), so that none of them starts on processors that have been busier or idler than
// the others' were.
inline constexpr std::chrono::milliseconds kSettleTime{200};

// After such a pause a simulator answers its first queries several times slower than the rest:
// its process and the processors have to wake up, and speed up. Each side is therefore warmed
// the same way right before it is timed, with queries that change nothing on the server and push
// no message.
template <typename Ask> void warmUp(Ask ask)
{
    constexpr int kLeastQueries = 50;
    constexpr qint64 kLeastMs = 20;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kLeastQueries || clock.elapsed() < kLeastMs; ++i)
        ask(vocabulary::kNumDovras);
}
