// Thread pools with blocking tasks: a fixed pool keeps its size, a cached pool
// stretches when no worker is idle and shrinks idle workers after its quiet
// period, and destruction discards the backlog. Tasks block on gates the test
// opens, so every count read below is of a settled pool.
#include "base/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ThreadTestSupport.h"

using korrin::ThreadPool;
using korrin::testing::eventually;
using korrin::testing::Gate;

namespace {

// Counts running tasks and remembers which slots ran them.
struct Activity {
    // Atomic because workers change the counts while the test thread polls them.
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::set<int> slots;

    // The task keeps this and the gate by reference, so both must outlive any pool that may still
    // run it. The tests that use it declare them before the pool, which is then destroyed first.
    ThreadPool::Runnable blockingTask(Gate& gate) {
        return [this, &gate](int slot) {
            {
                // The inner block lets go of the mutex before the wait. Holding it at the gate
                // would keep the next task from recording its slot, and no two tasks could be
                // running together.
                std::lock_guard<std::mutex> lock(mutex);
                slots.insert(slot);
            }
            // Counted after the slot is recorded, so once a test sees the task running its slot is
            // already in the set.
            ++running;
            gate.wait();
            --running;
            ++finished;
        };
    }
};

// Every started worker that is not running a task is waiting for work.
bool settled(const ThreadPool& pool, const Activity& activity, int expectedRunning) {
    // With six workers started and five running, one must be idle. A worker that has started but
    // is not waiting yet, or is between tasks, makes the sums differ, and the caller keeps
    // polling.
    return activity.running.load() == expectedRunning &&
           pool.getIdleThreadNum() == pool.getStartedThreadNum() - expectedRunning;
}

// Pushes one blocking task once the pool has settled with `alreadyRunning`
// tasks, then waits until that task runs too.
void pushBlockingWhenSettled(ThreadPool& pool, Activity& activity, Gate& gate, int alreadyRunning) {
    // Whether a push stretches or shrinks the pool depends on the idle count at that moment, so it
    // has to be stable first. A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(eventually([&] { return settled(pool, activity, alreadyRunning); }));
    pool.pushTask(activity.blockingTask(gate));
    ASSERT_TRUE(eventually([&] { return settled(pool, activity, alreadyRunning + 1); }));
}

}  // namespace

TEST(ThreadPool, fixed_pool_runs_three_tasks_in_parallel_and_the_fourth_waits) {
    // Capture lasts until the pool has been destroyed, so messages printed during destruction are
    // searched as well.
    testing::internal::CaptureStdout();
    Gate gate;
    Activity activity;
    {
        std::shared_ptr<ThreadPool> pool = ThreadPool::newFixedThreadPool(3);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->getStartedThreadNum(), 3) << "a fixed pool starts all its threads at creation";
        for (int i = 0; i < 4; ++i) {
            pool->pushTask(activity.blockingTask(gate));
        }
        ASSERT_TRUE(eventually([&] { return activity.running.load() == 3; }));
        EXPECT_EQ(pool->getTaskNum(), 1) << "the fourth task waits for a free worker";
        EXPECT_EQ(pool->getIdleThreadNum(), 0);
        EXPECT_EQ(pool->getStartedThreadNum(), 3) << "a fixed pool never stretches";

        gate.open();
        ASSERT_TRUE(eventually([&] { return activity.finished.load() == 4; }));
        // The set is read without its mutex, which works because all four tasks have finished by
        // now. The fourth task reused a worker, hence three slots for four tasks.
        EXPECT_EQ(activity.slots, (std::set<int>{0, 1, 2})) << "tasks receive their worker's slot index";
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("stretch"), std::string::npos) << output;
    EXPECT_EQ(output.find("shrink"), std::string::npos) << output;
}

TEST(ThreadPool, fixed_pool_accepts_tasks_from_many_threads_at_once) {
    std::atomic<int> done{0};
    {
        std::shared_ptr<ThreadPool> pool = ThreadPool::newFixedThreadPool(4);
        std::vector<std::thread> pushers;
        for (int t = 0; t < 4; ++t) {
            pushers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    pool->pushTask([&](int) { ++done; });
                }
            });
        }
        // After the joins all 4 * 500 = 2000 pushes have been made, and no pusher uses the pool
        // any longer.
        for (std::thread& pusher : pushers) {
            pusher.join();
        }
        // The wait must come before the block ends: destroying the pool discards queued tasks, and
        // the count would stay below 2000.
        ASSERT_TRUE(eventually([&] { return done.load() == 2000; }));
    }
    EXPECT_EQ(done.load(), 2000);
}

TEST(ThreadPool, cached_pool_stretches_by_its_step_while_no_worker_is_idle) {
    Gate gate;
    Activity activity;
    // Steps of 0 and -1 keep the default step of 2.
    std::shared_ptr<ThreadPool> pool = ThreadPool::newCachedThreadPool(4, 20, 5, 0, -1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getStartedThreadNum(), 4);

    // The four pushes find 4, 3, 2 and 1 idle workers, so none has a reason to stretch.
    for (int running = 0; running < 4; ++running) {
        pushBlockingWhenSettled(*pool, activity, gate, running);
    }
    EXPECT_EQ(pool->getStartedThreadNum(), 4) << "no stretch while a worker was idle";

    testing::internal::CaptureStdout();
    // The fifth push finds four running and none idle, so the pool grows by the default step: 4 +
    // 2 = 6.
    pushBlockingWhenSettled(*pool, activity, gate, 4);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("stretch pool from 4 to 6, waste "), std::string::npos) << output;
    EXPECT_EQ(pool->getStartedThreadNum(), 6);

    // One of the two new workers is idle: no stretch for the sixth task.
    testing::internal::CaptureStdout();
    pushBlockingWhenSettled(*pool, activity, gate, 5);
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("stretch"), std::string::npos) << output;

    testing::internal::CaptureStdout();
    // Six running and none idle again, so the seventh push grows the pool from 6 to 8.
    pushBlockingWhenSettled(*pool, activity, gate, 6);
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("stretch pool from 6 to 8, waste "), std::string::npos) << output;
    EXPECT_EQ(pool->getStartedThreadNum(), 8);

    gate.open();
    ASSERT_TRUE(eventually([&] { return activity.finished.load() == 7; }));
}

TEST(ThreadPool, cached_pool_joins_idle_workers_on_a_push_after_its_quiet_period) {
    Gate released;
    Gate held;
    Activity activity;
    // A quiet period of 0 s: any push that finds more idle workers than the
    // minimum and an empty queue shrinks.
    std::shared_ptr<ThreadPool> pool = ThreadPool::newCachedThreadPool(4, 20, 0, 2, 2);
    ASSERT_NE(pool, nullptr);

    // Eight started threads: six running tasks that will be released, two held.
    testing::internal::CaptureStdout();
    // The pool grows at the fifth and seventh push, ending at 8. The zero quiet period causes no
    // shrink on the way, since at most four workers are idle before a push, which is not above the
    // minimum.
    for (int running = 0; running < 8; ++running) {
        pushBlockingWhenSettled(*pool, activity, running < 6 ? released : held, running);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(pool->getStartedThreadNum(), 8);

    released.open();
    // Two tasks stay on the held gate, so 8 - 2 = 6 workers go idle, two more than the minimum of
    // 4.
    ASSERT_TRUE(eventually([&] { return settled(*pool, activity, 2); }));
    ASSERT_EQ(pool->getIdleThreadNum(), 6);
    ASSERT_EQ(pool->getTaskNum(), 0);

    std::atomic<bool> queuedTaskRan{false};
    testing::internal::CaptureStdout();
    // This push finds six idle workers and an empty queue, so it joins two of them, leaving six
    // started: four idle and two held.
    pool->pushTask([&](int) { queuedTaskRan = true; });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("shrink pool, _idleThreadNum = 6 \n"), std::string::npos) << output;
    EXPECT_NE(output.find("shrink 2 threads, waste: "), std::string::npos) << output;
    EXPECT_EQ(pool->getStartedThreadNum(), 6) << "one shrink joins at most shrinkStep threads";
    EXPECT_TRUE(eventually([&] { return queuedTaskRan.load(); })) << "the push still queues its task";

    // The joined slots can be started again: occupy the remaining four idle
    // workers, and the next push stretches back to eight.
    testing::internal::CaptureStdout();
    // The single task pushed above is not counted in activity, so the first settle also waits for
    // its worker to be idle again. The pushes at 2 to 5 use up the four idle workers and the one
    // at 6 stretches.
    for (int running = 2; running < 7; ++running) {
        pushBlockingWhenSettled(*pool, activity, held, running);
    }
    const std::string restretch = testing::internal::GetCapturedStdout();
    EXPECT_NE(restretch.find("stretch pool from 6 to 8, waste "), std::string::npos) << restretch;
    EXPECT_EQ(pool->getStartedThreadNum(), 8);

    held.open();
    // Eight tasks from the first loop and five from the second.
    ASSERT_TRUE(eventually([&] { return activity.finished.load() == 13; }));
}

TEST(ThreadPool, min_threads_above_max_threads_gives_min_threads_all_started) {
    struct Case {
        const char* name;
        std::unique_ptr<ThreadPool> pool;
        int expected;
    };
    // A minimum of 5 with a maximum of 2 raises the maximum to 5 instead of lowering the minimum
    // or failing.
    Case cases[] = {
        {"cached (5, 2)", ThreadPool::newCachedThreadPool(5, 2, 5, 2, 2), 5},
        {"fixed 3", ThreadPool::newFixedThreadPool(3), 3},
        {"single", ThreadPool::newSingleThreadPool(), 1},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.pool, nullptr) << c.name;
        EXPECT_EQ(c.pool->getMaxThreadNum(), c.expected) << c.name;
        EXPECT_EQ(c.pool->getStartedThreadNum(), c.expected) << c.name;
        // The started count is right on return, but a worker counts as idle only once it has begun
        // to wait, so this check needs polling.
        EXPECT_TRUE(eventually([&] { return c.pool->getIdleThreadNum() == c.expected; })) << c.name;
    }
}

TEST(ThreadPool, destroying_a_pool_finishes_running_tasks_and_discards_queued_ones_unrun) {
    Gate gate;
    Activity activity;
    std::atomic<int> queuedRuns{0};
    // Watches the captured value without keeping it alive, so it shows when the last queued copy
    // of the task is gone.
    std::weak_ptr<int> queuedCapture;

    std::unique_ptr<ThreadPool> pool = ThreadPool::newFixedThreadPool(2);
    // The tasks need their own pointer: reset() clears the unique_ptr before it deletes the pool,
    // so reading pool from a worker would race and could yield null. The object itself lasts while
    // they run, as its destructor waits for them.
    ThreadPool* rawPool = pool.get();
    // The running tasks hold on until destruction has begun, so their workers
    // could only pick up the backlog after stop was requested.
    for (int i = 0; i < 2; ++i) {
        pool->pushTask([&, rawPool](int) {
            ++activity.running;
            gate.wait();
            while (!rawPool->isStopping()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++activity.finished;
        });
    }
    ASSERT_TRUE(eventually([&] { return activity.running.load() == 2; }));
    {
        // The block ends the test's own reference, leaving just the copies inside the three queued
        // tasks.
        auto capture = std::make_shared<int>(7);
        queuedCapture = capture;
        for (int i = 0; i < 3; ++i) {
            pool->pushTask([&queuedRuns, capture](int) { ++queuedRuns; });
        }
    }
    ASSERT_EQ(pool->getTaskNum(), 3);

    // Destruction blocks until the running tasks end, and they wait for a gate opened by this
    // thread. Calling reset() here directly, before the gate opens, would never return.
    std::thread destroyer([&] { pool.reset(); });
    gate.open();
    destroyer.join();

    EXPECT_EQ(activity.finished.load(), 2) << "running tasks finish before the destructor returns";
    EXPECT_EQ(queuedRuns.load(), 0) << "queued tasks are not run";
    EXPECT_TRUE(queuedCapture.expired()) << "queued tasks are destroyed";
}

TEST(ThreadPool, stop_tasks_by_type_removes_only_that_type_and_keeps_the_order) {
    Gate gate;
    std::mutex orderMutex;
    std::vector<std::string> order;
    std::weak_ptr<int> removedCapture;
    std::shared_ptr<ThreadPool> pool = ThreadPool::newSingleThreadPool();

    std::atomic<bool> blockerRunning{false};
    // Occupies the single worker so that the five tasks pushed below stay queued. It has left the
    // queue by the time tasks are removed by type, so it is not affected.
    pool->pushTask([&](int) {
        blockerRunning = true;
        gate.wait();
    });
    ASSERT_TRUE(eventually([&] { return blockerRunning.load(); }));

    auto record = [&](const char* name) {
        // The name is copied because the parameter is gone once record returns, long before the
        // worker runs the task.
        return [&, name](int) {
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(name);
        };
    };
    {
        auto capture = std::make_shared<int>(1);
        removedCapture = capture;
        pool->pushTask([capture, record](int slot) { record("io-1")(slot); }, ThreadPool::IO);
    }
    pool->pushTask(record("net-1"), ThreadPool::NETWORK);
    pool->pushTask(record("io-2"), ThreadPool::IO);
    pool->pushTask(record("net-2"), ThreadPool::NETWORK);
    pool->pushTask(record("net-3"), ThreadPool::NETWORK);

    pool->stopTasksByType(ThreadPool::IO);
    // Five tasks were queued and two of them were IO, so three remain.
    EXPECT_EQ(pool->getTaskNum(), 3);
    EXPECT_TRUE(removedCapture.expired()) << "removed tasks are destroyed unrun";

    gate.open();
    ASSERT_TRUE(eventually([&] {
        // The worker may be appending while the predicate runs, so each poll takes the mutex.
        std::lock_guard<std::mutex> lock(orderMutex);
        return order.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(orderMutex);
    EXPECT_EQ(order, (std::vector<std::string>{"net-1", "net-2", "net-3"}));
}

TEST(ThreadPool, stop_thread_by_id_reports_an_index_outside_the_slots) {
    std::shared_ptr<ThreadPool> pool = ThreadPool::newFixedThreadPool(2);
    // Two workers have the slots 0 and 1, so 2 is the first index past the end. The output must
    // equal the line exactly, so any further message fails too.
    const struct {
        int index;
        const char* line;
    } cases[] = {{-1, "Invalid thread id -1\n"}, {2, "Invalid thread id 2\n"}, {99, "Invalid thread id 99\n"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        pool->stopThreadById(c.index);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(pool->getStartedThreadNum(), 2);
}

TEST(ThreadPool, default_pool_is_one_cached_pool_until_destroyed) {
    ThreadPool* first = ThreadPool::getDefaultThreadPool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ThreadPool::getDefaultThreadPool(), first);
    EXPECT_EQ(first->getMinThreadNum(), 4);
    EXPECT_EQ(first->getMaxThreadNum(), 20);
    EXPECT_EQ(first->getStartedThreadNum(), 4);

    std::atomic<bool> ran{false};
    first->pushTask([&](int) { ran = true; });
    // The task must have run before the pool goes: destruction would discard it if it were still
    // queued, and it refers to a local variable.
    EXPECT_TRUE(eventually([&] { return ran.load(); }));

    ThreadPool::destroyDefaultThreadPool();
    // Asking again after destruction creates a pool anew. The two pointers are not compared,
    // because the new object may get the old address.
    ThreadPool* second = ThreadPool::getDefaultThreadPool();
    ASSERT_NE(second, nullptr);
    // Ends the second pool as well, so no worker threads are left over for later tests.
    ThreadPool::destroyDefaultThreadPool();
}
