/*
 * Ties the work to the task's destructor, so releasing the task runs it.
 */
#include "korrin/editor-support/CleanupTask.h"

namespace korrin {
namespace middleware {

void CleanupTask::schedule(std::function<void()> work) { (new CleanupTask(std::move(work)))->autorelease(); }

CleanupTask::~CleanupTask() {
    if (work) work();
}

}  // namespace middleware
}  // namespace korrin
