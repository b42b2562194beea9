// The frame counter of the run loop: CLOCK_MONOTONIC in nanoseconds, so the
// frequency is 1,000,000,000 ticks per second.
//
// Threading: any thread.
#pragma once

#include <cstdint>

namespace korrin {

int64_t monotonicNow();
int64_t monotonicFrequency();

}  // namespace korrin
