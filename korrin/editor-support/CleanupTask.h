// Work deferred to the end of the frame, for the animation kits' script
// bindings: a wrapper released or a script callback called from inside the
// garbage collector cannot touch the script engine there, so the step is
// handed to a task that runs it once the autorelease pool lets go of it.
//
// Threading: main thread only (the autorelease pool is the main thread's).
#pragma once

#include <functional>

#include "base/Ref.h"

namespace korrin {
namespace middleware {

class CleanupTask : public Ref {
public:
    // Makes a task holding the work and autoreleases it: the work runs when
    // the pool is cleared at the end of the frame.
    static void schedule(std::function<void()> work);

    explicit CleanupTask(std::function<void()> work) : work(std::move(work)) {}
    // Runs the work, when there is any.
    ~CleanupTask() override;

private:
    std::function<void()> work;
};

}  // namespace middleware
}  // namespace korrin
