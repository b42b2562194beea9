// The main-thread queue under contention; meant to run under ThreadSanitizer
// as well (tools/test.sh --tsan).
#include "base/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using korrin::Scheduler;

constexpr int kThreads = 8;
constexpr int kPostsPerThread = 10000;

struct Post {
    int thread;
    int sequence;
};

// Runs posters on kThreads threads while the main thread keeps updating, then
// drains the queue. Every queued function appends to `ran`, which only the
// main thread touches.
template <class BetweenUpdates>
std::vector<Post> runPosters(Scheduler& scheduler, BetweenUpdates betweenUpdates, bool& allOnMainThread)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<Post> ran;
    allOnMainThread = true;
    // Goes up once per poster, after its last post, so reading 8 means all 80000 posts have been
    // made, though some may still be queued.
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                // Takes t and i by value because both may have changed or gone by the time the
                // main thread runs the function.
                scheduler.performFunctionInMainThread([&, t, i] {
                    if (std::this_thread::get_id() != mainThread) {
                        allOnMainThread = false;
                    }
                    ran.push_back({t, i});
                });
            }
            finished.fetch_add(1);
        });
    }
    int updates = 0;
    while (finished.load() < kThreads) {
        scheduler.update(0.016f);
        betweenUpdates(++updates);
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Picks up posts that arrived after the loop's last update. This extra update is not reported
    // to betweenUpdates.
    scheduler.update(0.016f);
    return ran;
}

TEST(SchedulerThreads, every_post_from_many_threads_runs_once_in_per_thread_order)
{
    Scheduler scheduler;
    bool allOnMainThread = false;
    const std::vector<Post> ran = runPosters(scheduler, [](int) { std::this_thread::yield(); }, allOnMainThread);

    EXPECT_TRUE(allOnMainThread);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPostsPerThread));
    // next[t] is the sequence expected from thread t. A gap, repeat or swap fails at once: after 0
    // and 1 the entry is 2, so a 3 or another 1 is refused.
    std::vector<int> next(kThreads, 0);
    for (const Post& post : ran) {
        ASSERT_EQ(post.sequence, next[post.thread]) << "thread " << post.thread << " out of order";
        ++next[post.thread];
    }
    scheduler.update(0.016f);
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPostsPerThread)) << "nothing runs twice";
}

TEST(SchedulerThreads, dropping_the_queue_under_contention_never_runs_a_function_twice_or_out_of_order)
{
    Scheduler scheduler;
    bool allOnMainThread = false;
    const std::vector<Post> ran = runPosters(
        scheduler,
        [&](int update) {
            // Drops the queue after updates 3, 6, 9 and so on, losing whatever is waiting then, so
            // the size check below can be just an upper bound.
            if (update % 3 == 0) {
                scheduler.removeAllFunctionsToBePerformedInMainThread();
            }
        },
        allOnMainThread);

    EXPECT_TRUE(allOnMainThread);
    EXPECT_LE(ran.size(), static_cast<std::size_t>(kThreads * kPostsPerThread));
    // Starting at -1 lets sequence 0 pass. The strict comparison accepts gaps left by dropped
    // posts, such as 4 then 9, but not 9 then 9 or 9 then 4.
    std::vector<int> last(kThreads, -1);
    for (const Post& post : ran) {
        ASSERT_GT(post.sequence, last[post.thread]) << "thread " << post.thread << " repeated or reordered";
        last[post.thread] = post.sequence;
    }
}

TEST(SchedulerThreads, timers_keep_running_while_other_threads_post)
{
    Scheduler scheduler;
    int fires = 0;
    int target = 0;
    scheduler.schedule([&](float) { ++fires; }, &target, 0.0f, false, "tick");
    bool allOnMainThread = false;
    int updates = 0;
    runPosters(scheduler, [&](int update) { updates = update; }, allOnMainThread);
    // runPosters makes one update beyond those it reports. With 50 reported there are 51 in all,
    // and the first fires nothing, which leaves 50 fires.
    EXPECT_EQ(fires, updates) << "every update but the first fires the interval-0 timer once";
}

} // namespace
