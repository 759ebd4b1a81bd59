// SPDX-License-Identifier: MIT
#pragma once

#include "vocabulary.h"

// A simulator left idle for a while answers its first queries several times slower than the
// rest: its process and its processor have to wake up. Each side of a comparison is therefore
// warmed the same way right before it is timed, so that none starts colder than the other.
// The query changes nothing on the server and pushes no message.
template <typename Ask> void warmUp(Ask ask)
{
    constexpr int kWarmUpQueries = 50;
    for (int i = 0; i < kWarmUpQueries; ++i)
        ask(vocabulary::kNumDovras);
}
