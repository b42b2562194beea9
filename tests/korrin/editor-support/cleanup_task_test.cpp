// Deferred clean-up shared by the animation kits' bindings: the work waits for
// the autorelease pool to be cleared at the end of the frame.
#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "korrin/editor-support/CleanupTask.h"

namespace {

TEST(MiddlewareCleanupTask, runs_when_the_pool_clears) {
    int runs = 0;
    korrin::middleware::CleanupTask::schedule([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(runs, 1);
}

}  // namespace
