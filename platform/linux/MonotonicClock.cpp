/*
 * Joins the seconds and nanoseconds of a clock reading into one count: 2 s and 5 ns give
 * 2000000005.
 */
#include "platform/linux/MonotonicClock.h"

#include <time.h>

namespace korrin {

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t monotonicFrequency() { return 1000000000; }

}  // namespace korrin
