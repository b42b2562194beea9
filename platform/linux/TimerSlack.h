// The calling thread's timer slack: how late the kernel may wake a sleeping
// thread. The run loop lowers it for its whole run so that its short sleeps
// end on time, and restores it afterwards.
//
// Threading: each operation applies to the calling thread only.
#pragma once

#include <cstdint>

namespace korrin {

// The slack in nanoseconds, or -1 when it cannot be read.
int64_t getTimerSlack();
// Sets the slack (at least 1 ns; 0 would mean "the default"). False on failure.
bool setTimerSlack(int64_t nanoseconds);

// Lowers the slack to 1 ns on lower() and puts the old value back on restore()
// or destruction. When the old value cannot be read, nothing is changed or
// restored.
class TimerSlackScope {
public:
    TimerSlackScope() = default;
    ~TimerSlackScope() { restore(); }
    TimerSlackScope(const TimerSlackScope&) = delete;
    TimerSlackScope& operator=(const TimerSlackScope&) = delete;

    void lower();
    // Returns the slack in force afterwards (-1 when it cannot be read).
    int64_t restore();
    // The slack that restore() puts back; 0 when nothing is to restore.
    int64_t savedSlack() const { return saved; }

private:
    int64_t saved = 0;
};

}  // namespace korrin
