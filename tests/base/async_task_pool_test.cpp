// The asynchronous task pool against a real scheduler: tasks run on their
// queue's thread, completion callbacks only run when the main thread (this
// test's thread) updates the scheduler, per-queue order holds, the queues are
// independent, and destruction drops the backlog.
#include "base/AsyncTaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "support/ThreadTestSupport.h"

using korrin::AsyncTaskPool;
using korrin::testing::eventually;
using korrin::testing::Gate;

namespace {

// Thread-safe list of event names.
class Journal {
public:
    // Called from worker threads and from the main thread, hence the lock in each method.
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    // Returns a copy made under the lock, so a test can compare it while tasks go on adding
    // entries.
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

// Gives each test a scheduler of its own and a pool that is gone afterwards. The thread that runs
// the test plays the main thread: callbacks run only when it updates the scheduler.
class AsyncTaskPoolTest : public testing::Test {
protected:
    void SetUp() override {
        scheduler = std::make_shared<korrin::Scheduler>();
        // Set before a test first asks for the pool, so that completion callbacks have somewhere
        // to go.
        AsyncTaskPool::setScheduler(scheduler);
        mainThread = std::this_thread::get_id();
    }
    void TearDown() override {
        // The pool goes first, while its scheduler is still set, because a task that is just
        // ending may still post its callback. One test has already destroyed the pool by the time
        // this runs, so a second call has to be harmless.
        AsyncTaskPool::destroyInstance();
        AsyncTaskPool::setScheduler(nullptr);
    }

    // Runs frames on this (the main) thread until the condition holds.
    template <class Condition>
    bool runFramesUntil(Condition condition) {
        // Every poll runs one frame and then tests the condition on the same thread, so a
        // condition may read plain variables that only callbacks change.
        return eventually([&] {
            scheduler->update(1.0f / 60);
            return condition();
        });
    }

    // A completion callback that records its parameter and checks its thread.
    AsyncTaskPool::Callback recordingCallback(Journal& journal) {
        // The journal is held by reference and has to outlive the callback. The parameter must
        // point to a zero-terminated string, which is why the tests pass static arrays.
        return [this, &journal](void* param) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread) << "callbacks run on the main thread";
            journal.add(static_cast<const char*>(param));
        };
    }

    std::shared_ptr<korrin::Scheduler> scheduler;
    std::thread::id mainThread;
};

}  // namespace

TEST_F(AsyncTaskPoolTest, tasks_of_one_queue_run_in_order_and_their_callbacks_wait_for_the_scheduler) {
    Journal tasks;
    Journal callbacks;
    static const char first[] = "first";
    static const char second[] = "second";
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    pool->enqueue(0, recordingCallback(callbacks), const_cast<char*>(first), [&] {
        EXPECT_NE(std::this_thread::get_id(), mainThread);
        // Holds the first task back, so that the second would overtake it if the two ran side by
        // side.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tasks.add("first");
    });
    pool->enqueue(0, recordingCallback(callbacks), const_cast<char*>(second), [&] { tasks.add("second"); });

    // Waits without running frames. Both tasks are done by then, yet no callback can have run,
    // which the check for 0 relies on.
    ASSERT_TRUE(eventually([&] { return tasks.size() == 2; }));
    EXPECT_EQ(tasks.get(), (std::vector<std::string>{"first", "second"})) << "one queue runs its tasks in order";
    EXPECT_EQ(callbacks.size(), 0u) << "callbacks wait for the main thread's scheduler update";

    ASSERT_TRUE(runFramesUntil([&] { return callbacks.size() == 2; }));
    EXPECT_EQ(callbacks.get(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(AsyncTaskPoolTest, a_task_on_queue_2_starts_while_queue_0_runs_a_long_task) {
    Gate gate;
    std::atomic<bool> longTaskDone{false};
    std::atomic<bool> otherTaskDone{false};
    Journal callbacks;
    static const char longName[] = "long";
    static const char otherName[] = "other";
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();

    pool->enqueue(0, recordingCallback(callbacks), const_cast<char*>(longName), [&] {
        // Keeps queue 0 busy until the test opens the gate, so the order of events does not depend
        // on timing.
        gate.wait();
        longTaskDone = true;
    });
    pool->enqueue(2, recordingCallback(callbacks), const_cast<char*>(otherName), [&] { otherTaskDone = true; });

    EXPECT_TRUE(eventually([&] { return otherTaskDone.load(); })) << "queue 2 does not wait for queue 0";
    // The gate is still closed, so the other task really ran during the long one and not after it.
    EXPECT_FALSE(longTaskDone.load());
    ASSERT_TRUE(runFramesUntil([&] { return callbacks.size() == 1; }));
    EXPECT_EQ(callbacks.get(), (std::vector<std::string>{"other"}));

    gate.open();
    ASSERT_TRUE(runFramesUntil([&] { return callbacks.size() == 2; }));
    EXPECT_EQ(callbacks.get(), (std::vector<std::string>{"other", "long"}));
}

TEST_F(AsyncTaskPoolTest, destroying_the_pool_finishes_the_running_task_and_drops_the_queued_ones) {
    Gate gate;
    std::atomic<bool> runningStarted{false};
    std::atomic<int> queuedRuns{0};
    Journal callbacks;
    static const char runningName[] = "running";
    static const char queuedName[] = "queued";
    // Watches the captures of the queued tasks without owning them, which shows when the tasks
    // themselves are destroyed.
    std::weak_ptr<int> queuedCapture;

    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    pool->enqueue(1, recordingCallback(callbacks), const_cast<char*>(runningName), [&] {
        runningStarted = true;
        gate.wait();
    });
    // Without this wait the first task might still be in the queue and be dropped along with the
    // others.
    ASSERT_TRUE(eventually([&] { return runningStarted.load(); }));
    {
        // The inner block ends this local reference, leaving the queued tasks as the owners. The
        // weak pointer therefore expires only when both have been destroyed.
        auto capture = std::make_shared<int>(0);
        queuedCapture = capture;
        for (int i = 0; i < 2; ++i) {
            pool->enqueue(1, recordingCallback(callbacks), const_cast<char*>(queuedName),
                          [&queuedRuns, capture] { ++queuedRuns; });
        }
    }

    // Destruction waits for the running task, which waits for the gate. Called on this thread it
    // would never return, as the gate is opened further down.
    std::thread destroyer([] { AsyncTaskPool::destroyInstance(); });
    // The queued tasks are dropped (their captures destroyed) before the
    // running one is let go, so its thread cannot reach them.
    ASSERT_TRUE(eventually([&] { return queuedCapture.expired(); }));
    gate.open();
    destroyer.join();

    EXPECT_EQ(queuedRuns.load(), 0);
    ASSERT_TRUE(runFramesUntil([&] { return callbacks.size() == 1; }));
    // Some extra frames, so that a callback wrongly posted for a dropped task would show up in the
    // journal.
    for (int frame = 0; frame < 5; ++frame) {
        scheduler->update(1.0f / 60);
    }
    EXPECT_EQ(callbacks.get(), (std::vector<std::string>{"running"})) << "only the running task's callback is posted";
}

TEST_F(AsyncTaskPoolTest, a_task_type_outside_the_three_queues_is_refused_with_a_log_line) {
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    std::atomic<int> runs{0};
    // The values just below and just above the valid range of 0 to 2, and one far outside it.
    for (int taskType : {-1, 3, 1000}) {
        // Captured anew for each type, so the line found belongs to this call. It has to be
        // printed before enqueue returns.
        testing::internal::CaptureStdout();
        pool->enqueue(taskType, [](void*) {}, nullptr, [&] { ++runs; });
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("AsyncTaskPool: invalid task type " + std::to_string(taskType)), std::string::npos)
            << output;
    }
    // A task behind the refused ones on every queue: once they ran, nothing
    // refused can still be on its way.
    std::atomic<int> fences{0};
    for (int taskType = 0; taskType < AsyncTaskPool::kQueueCount; ++taskType) {
        pool->enqueue(taskType, [](void*) {}, nullptr, [&] { ++fences; });
    }
    ASSERT_TRUE(eventually([&] { return fences.load() == AsyncTaskPool::kQueueCount; }));
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(AsyncTaskPoolTest, an_empty_task_or_callback_is_skipped_instead_of_ending_the_process) {
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    Journal callbacks;
    std::atomic<bool> taskWithoutCallbackRan{false};
    static const char emptyTask[] = "empty task";
    static const char fence[] = "fence";

    // Calling an empty std::function throws, and an exception that leaves a thread's function ends
    // the process, so the pool has to test for it first.
    pool->enqueue(0, recordingCallback(callbacks), const_cast<char*>(emptyTask), std::function<void()>());
    pool->enqueue(0, AsyncTaskPool::Callback(), nullptr, [&] { taskWithoutCallbackRan = true; });
    pool->enqueue(0, recordingCallback(callbacks), const_cast<char*>(fence), [] {});

    // Three tasks but two callbacks, as the middle one has none. The fence is last on the same
    // queue, so its callback shows that the tasks before it have been dealt with.
    ASSERT_TRUE(runFramesUntil([&] { return callbacks.size() == 2; }));
    EXPECT_EQ(callbacks.get(), (std::vector<std::string>{"empty task", "fence"}))
        << "an empty task still has its callback posted";
    EXPECT_TRUE(taskWithoutCallbackRan.load()) << "a task without a callback still runs";
}

TEST_F(AsyncTaskPoolTest, tasks_enqueued_from_many_threads_all_complete_on_the_main_thread) {
    AsyncTaskPool* pool = AsyncTaskPool::getInstance();
    std::atomic<int> taskRuns{0};
    int callbackRuns = 0;  // main thread only
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        // The thread's number is captured by value because the loop goes on changing it. The rest
        // is shared by reference and outlives the producers, which are joined below.
        producers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Spreads each producer over the queues: number 1 goes to 1, 2, 0, 1 and so on, so
                // all four compete for every queue.
                pool->enqueue(
                    (t + i) % AsyncTaskPool::kQueueCount,
                    [&](void*) {
                        EXPECT_EQ(std::this_thread::get_id(), mainThread);
                        ++callbackRuns;
                    },
                    nullptr, [&] { ++taskRuns; });
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    // Four producers with 100 tasks each make 400.
    ASSERT_TRUE(runFramesUntil([&] { return callbackRuns == 400; })) << callbackRuns;
    // A callback follows its task, so after 400 callbacks every task has been counted and no
    // further wait is needed.
    EXPECT_EQ(taskRuns.load(), 400);
}
