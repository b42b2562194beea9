// Worker-thread pools that run queued tasks off the main thread.
//
// A pool is fixed (its threads start at creation and stay until the pool is
// destroyed) or cached (it starts with minThreads, starts up to stretchStep
// more whenever a push finds no idle worker, up to maxThreads, and joins up to
// shrinkStep idle workers on a push after shrinkInterval quiet seconds). A task
// receives the index of the slot whose thread runs it. Results go back to the
// main thread through the scheduler's queue, never from here.
//
// Design decisions:
// - Factories return an owning pointer (null when memory is short); users keep
//   pools in a shared pointer and the last holder's release stops the pool.
// - Destroying a pool lets running tasks finish, discards queued ones unrun,
//   and returns after every worker has been joined.
// - Idle workers block on a condition variable; nothing polls.
//
// Threading: pushTask, getIdleThreadNum and getTaskNum may be called from any
// thread. Stretching and shrinking run inside pushTask on the caller's thread
// and change the thread table without a lock, so a cached pool expects one
// pushing thread at a time (the main thread). Everything else, the factories
// and the default pool are main-thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korrin {

class ThreadPool {
public:
    using Runnable = std::function<void(int threadIndex)>;

    // Task types callers may group tasks by (for stopTasksByType).
    enum TaskType : int32_t { DEFAULT = 0, NETWORK, IO, AUDIO, USER = 1000 };

    // Cached pool; a step <= 0 keeps its default of 2, a negative interval
    // keeps the default of 5 seconds.
    static std::unique_ptr<ThreadPool> newCachedThreadPool(int minThreads, int maxThreads, int shrinkInterval,
                                                           int shrinkStep, int stretchStep);
    static std::unique_ptr<ThreadPool> newFixedThreadPool(int threadCount);
    static std::unique_ptr<ThreadPool> newSingleThreadPool();

    // Process-wide cached pool (4 to 20 threads), created on first use.
    // Main thread only.
    static ThreadPool* getDefaultThreadPool();
    static void destroyDefaultThreadPool();

    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void pushTask(const Runnable& runnable, int taskType = DEFAULT);
    // Removes the queued (not yet running) tasks of that type, unrun; the
    // others keep their order.
    void stopTasksByType(int taskType);

    int getIdleThreadNum() const;
    int getTaskNum() const;
    int getMinThreadNum() const { return minThreads; }
    int getMaxThreadNum() const { return maxThreads; }
    // Number of started threads; pushing-thread view, like the stretch/shrink.
    int getStartedThreadNum() const { return startedCount; }
    // True from the start of destruction: no further task will start.
    bool isStopping() const { return stopping.load(); }

    void setFixedSize(bool fixed) { fixedSize.store(fixed); }
    void setShrinkInterval(int seconds);
    void setShrinkStep(int step);
    void setStretchStep(int step);

    // Joins the thread of slot index once its worker has left by itself; it
    // does not ask the worker to leave.
    void stopThreadById(int index);

private:
    struct Task {
        int32_t type;
        Runnable callback;
    };
    using Flag = std::shared_ptr<std::atomic<bool>>;

    ThreadPool(int minThreads, int maxThreads);

    void init();
    void stop();
    bool setThread(int index);
    void workerLoop(int index, Flag abortFlag);
    void stretchPool(int count);
    bool tryShrinkPool();
    bool popTask(Task& task);
    void adjustPoolSize();

    std::vector<std::unique_ptr<std::thread>> threads;
    std::vector<Flag> abortFlags;
    std::vector<Flag> idleFlags;
    std::vector<Flag> startedFlags;

    std::deque<Task> taskQueue;
    mutable std::mutex taskQueueMutex;

    std::atomic<bool> stopping{false};

    int32_t idleCount = 0;
    mutable std::mutex idleCountMutex;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;

    int32_t minThreads;
    int32_t maxThreads;
    int32_t startedCount = 0;

    // Seconds of utils::gettime() (the monotonic clock).
    double lastShrinkTime = 0.0;
    float shrinkInterval = 5.0f;
    int32_t shrinkStep = 2;
    int32_t stretchStep = 2;
    std::atomic<bool> fixedSize{false};
};

}  // namespace korrin
