// The scheduler through which the audio units reach the main thread: its
// timers drive the back end's update and its queue carries results from the
// loading threads. It is the application's scheduler unless one was
// installed (programs and tests without an Application install their own).
//
// Threading: any thread; the installed scheduler is guarded by a lock.
#pragma once

#include <memory>

namespace korrin {

class Scheduler;

std::shared_ptr<Scheduler> audioMainScheduler();
// Only a weak reference is kept: once the installed scheduler is gone there
// is none. Null goes back to the application's.
void setAudioMainScheduler(const std::shared_ptr<Scheduler>& scheduler);

}  // namespace korrin
