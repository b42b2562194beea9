/*
 * Reads and sets the calling thread's timer slack through prctl, and lets a TimerSlackScope lower
 * it and later put it back from saved.
 */
#include "platform/linux/TimerSlack.h"

#include <sys/prctl.h>

namespace korrin {

int64_t getTimerSlack() {
    int result = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    return result < 0 ? -1 : int64_t(result);
}

bool setTimerSlack(int64_t nanoseconds) {
    if (nanoseconds < 1) return false;
    return prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds), 0, 0, 0) == 0;
}

void TimerSlackScope::lower() {
    // A second lower() must not store the lowered 1 ns as the value to restore.
    if (saved != 0) return;
    int64_t current = getTimerSlack();
    if (current < 1) return;
    if (setTimerSlack(1)) saved = current;
}

int64_t TimerSlackScope::restore() {
    if (saved != 0) {
        setTimerSlack(saved);
        saved = 0;
    }
    return getTimerSlack();
}

}  // namespace korrin
