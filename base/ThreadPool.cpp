/*
 * Runs queued callbacks on a table of thread slots whose size is fixed by init(). pushTask() may
 * first resize the pool, then appends to taskQueue and signals wakeCondition; a worker in
 * workerLoop() takes tasks from the front and sleeps when none are left. Per-slot flags connect
 * the two sides: the pushing thread raises an abort flag, the worker reports through its idle
 * flag, and a started slot is emptied only after a join. Where locks nest, wakeMutex is taken
 * first and taskQueueMutex or idleCountMutex inside it; the opposite order could deadlock.
 */
#include "base/ThreadPool.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "base/StringUtils.h"

namespace korrin {

namespace {
ThreadPool* defaultThreadPool = nullptr;
}  // namespace

std::unique_ptr<ThreadPool> ThreadPool::newCachedThreadPool(int minThreads, int maxThreads, int shrinkInterval,
                                                            int shrinkStep, int stretchStep) {
    std::unique_ptr<ThreadPool> pool(new (std::nothrow) ThreadPool(minThreads, maxThreads));
    if (pool) {
        pool->setFixedSize(false);
        pool->setShrinkInterval(shrinkInterval);
        pool->setShrinkStep(shrinkStep);
        pool->setStretchStep(stretchStep);
    }
    return pool;
}

std::unique_ptr<ThreadPool> ThreadPool::newFixedThreadPool(int threadCount) {
    std::unique_ptr<ThreadPool> pool(new (std::nothrow) ThreadPool(threadCount, threadCount));
    if (pool) {
        pool->setFixedSize(true);
    }
    return pool;
}

std::unique_ptr<ThreadPool> ThreadPool::newSingleThreadPool() {
    return newFixedThreadPool(1);
}

ThreadPool* ThreadPool::getDefaultThreadPool() {
    if (defaultThreadPool == nullptr) {
        // release() hands ownership to the raw global, which destroyDefaultThreadPool() later
        // deletes. A failed allocation leaves it null and the next call tries again.
        defaultThreadPool = newCachedThreadPool(4, 20, 5, 2, 2).release();
    }
    return defaultThreadPool;
}

void ThreadPool::destroyDefaultThreadPool() {
    delete defaultThreadPool;
    defaultThreadPool = nullptr;
}

ThreadPool::ThreadPool(int minThreadCount, int maxThreadCount)
    : minThreads(std::max(minThreadCount, 0)), maxThreads(std::max(maxThreadCount, 0)) {
    init();
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::init() {
    lastShrinkTime = utils::gettime();
    // A maximum below the minimum is raised to it: (4, 2) gives 4 slots, all to be started at
    // once.
    maxThreads = std::max(minThreads, maxThreads);
    // The tables get their full size before any thread starts, because workers index idleFlags
    // without a lock and a later resize could move its elements.
    threads.resize(maxThreads);
    abortFlags.resize(maxThreads);
    idleFlags.resize(maxThreads);
    startedFlags.resize(maxThreads);
    for (int i = 0; i < maxThreads; ++i) {
        idleFlags[i] = std::make_shared<std::atomic<bool>>(false);
        if (i < minThreads) {
            abortFlags[i] = std::make_shared<std::atomic<bool>>(false);
            startedFlags[i] = std::make_shared<std::atomic<bool>>(false);
            if (setThread(i)) {
                startedFlags[i]->store(true);
                ++startedCount;
            }
        } else {
            abortFlags[i] = std::make_shared<std::atomic<bool>>(true);
            startedFlags[i] = std::make_shared<std::atomic<bool>>(false);
        }
    }
}

bool ThreadPool::setThread(int index) {
    Flag abortFlag = abortFlags[index];
    try {
        threads[index] = std::make_unique<std::thread>([this, index, abortFlag] { workerLoop(index, abortFlag); });
    } catch (const std::system_error& error) {
        // Out of threads: the slot stays empty and a later stretch may retry.
        std::printf("ThreadPool: can't start thread %d: %s\n", index, error.what());
        threads[index].reset();
        return false;
    }
    return true;
}

bool ThreadPool::popTask(Task& task) {
    std::lock_guard<std::mutex> lock(taskQueueMutex);
    if (taskQueue.empty()) {
        return false;
    }
    task = std::move(taskQueue.front());
    taskQueue.pop_front();
    return true;
}

void ThreadPool::workerLoop(int index, Flag abortFlag) {
    Task task;
    bool havePopped = popTask(task);
    for (;;) {
        while (havePopped) {
            task.callback(index);
            // Drops the callback's captures right after the run, so they do not live on while the
            // worker sleeps.
            task.callback = nullptr;
            // Stopping discards the backlog: a worker never starts another task
            // once the pool is being destroyed.
            if (abortFlag->load() || stopping.load()) {
                return;
            }
            havePopped = popTask(task);
        }

        // Held from the queue check until wait() releases it. pushTask() notifies under the same
        // mutex, so the signal for a task queued after the check cannot be lost before the worker
        // sleeps.
        std::unique_lock<std::mutex> wakeLock(wakeMutex);
        {
            std::lock_guard<std::mutex> lock(idleCountMutex);
            ++idleCount;
        }
        idleFlags[index]->store(true);
        for (;;) {
            if (stopping.load()) {
                break;
            }
            // Checked before the abort flag: a worker asked to leave that still finds a task runs
            // it, then returns from the loop above.
            havePopped = popTask(task);
            if (havePopped || abortFlag->load()) {
                break;
            }
            // wait() may also return without a signal, or after another worker took the task, so
            // the loop tests everything again.
            wakeCondition.wait(wakeLock);
        }
        // Cleared on the way out as well, so tryShrinkPool() does not pick an empty slot.
        idleFlags[index]->store(false);
        {
            std::lock_guard<std::mutex> lock(idleCountMutex);
            --idleCount;
        }
        wakeLock.unlock();
        if (!havePopped) {
            return;
        }
    }
}

// Runs before the new task is queued. With the default pool's minimum of 4, 5 idle workers may
// lead to a shrink, 1 to 4 change nothing, and 0 stretches. A new worker counts as idle only after
// finding the queue empty, so pushes right after a start can stretch too.
void ThreadPool::adjustPoolSize() {
    int idle = getIdleThreadNum();
    if (idle > minThreads) {
        if (getTaskNum() == 0) {
            const double time = utils::gettime();
            if (time - lastShrinkTime > shrinkInterval) {
                tryShrinkPool();
                lastShrinkTime = time;
            }
        }
    } else if (idle == 0) {
        stretchPool(stretchStep);
    }
}

void ThreadPool::pushTask(const Runnable& runnable, int taskType) {
    if (stopping.load()) {
        return;
    }
    if (!fixedSize.load()) {
        adjustPoolSize();
    }
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        taskQueue.push_back(Task{taskType, runnable});
    }
    // The queue lock is already released here, which keeps to the lock order of workerLoop().
    std::lock_guard<std::mutex> wakeLock(wakeMutex);
    wakeCondition.notify_one();
}

void ThreadPool::stretchPool(int count) {
    const double before = utils::gettime();
    const int oldCount = startedCount;
    int started = 0;
    // Fills the lowest free slots first, including those emptied by a shrink. With 19 of 20
    // started and a count of 2, only one thread is added.
    for (int i = 0; i < maxThreads && started < count; ++i) {
        if (!startedFlags[i]->load()) {
            // The flag of an unused slot may still be raised; if it were lowered after the start,
            // the new worker could see it and leave.
            abortFlags[i]->store(false);
            if (!setThread(i)) {
                break;
            }
            startedFlags[i]->store(true);
            ++startedCount;
            ++started;
        }
    }
    if (started > 0) {
        std::printf("stretch pool from %d to %d, waste %f seconds\n", oldCount, startedCount,
                    utils::gettime() - before);
    }
}

bool ThreadPool::tryShrinkPool() {
    std::printf("shrink pool, _idleThreadNum = %d \n", getIdleThreadNum());
    const double before = utils::gettime();

    // Keeps the minimum running: with 5 started, a minimum of 4 and a step of 2, the limit is 1.
    const int limit = std::min(shrinkStep, startedCount - minThreads);
    std::vector<int> chosen;
    for (int i = 0; i < maxThreads && static_cast<int>(chosen.size()) < limit; ++i) {
        if (idleFlags[i]->load()) {
            abortFlags[i]->store(true);
            chosen.push_back(i);
        }
    }
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex);
        wakeCondition.notify_all();
    }
    for (int index : chosen) {
        // Waits for the worker to leave. One that took a task after being chosen finishes it
        // first, so the push that triggered the shrink can block that long.
        if (threads[index] && threads[index]->joinable()) {
            threads[index]->join();
        }
        threads[index].reset();
        startedFlags[index]->store(false);
        --startedCount;
    }
    std::printf("shrink %d threads, waste: %f seconds\n", static_cast<int>(chosen.size()),
                utils::gettime() - before);
    return startedCount <= minThreads;
}

void ThreadPool::stopThreadById(int index) {
    if (index < 0 || index >= static_cast<int>(threads.size())) {
        std::printf("Invalid thread id %d\n", index);
        return;
    }
    if (startedFlags[index]->load() && threads[index] && threads[index]->joinable()) {
        threads[index]->join();
        startedFlags[index]->store(false);
        --startedCount;
    }
}

void ThreadPool::stop() {
    if (stopping.exchange(true)) {
        return;
    }
    {
        std::lock_guard<std::mutex> wakeLock(wakeMutex);
        wakeCondition.notify_all();
    }
    for (int i = 0; i < static_cast<int>(threads.size()); ++i) {
        stopThreadById(i);
        threads[i].reset();
    }
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        taskQueue.clear();
    }
    // Must follow the joins, since workers still write idleFlags on their way out.
    threads.clear();
    abortFlags.clear();
    idleFlags.clear();
    startedFlags.clear();
}

void ThreadPool::stopTasksByType(int taskType) {
    // Filtered in one locked pass, so workers never see the kept tasks missing
    // and a concurrent push cannot land between them. The removed tasks are
    // destroyed after the lock is released, in case their captures push tasks.
    std::deque<Task> removed;
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        std::deque<Task> kept;
        for (Task& task : taskQueue) {
            (task.type == taskType ? removed : kept).push_back(std::move(task));
        }
        taskQueue.swap(kept);
    }
}

int ThreadPool::getIdleThreadNum() const {
    std::lock_guard<std::mutex> lock(idleCountMutex);
    return idleCount;
}

int ThreadPool::getTaskNum() const {
    std::lock_guard<std::mutex> lock(taskQueueMutex);
    return static_cast<int>(taskQueue.size());
}

void ThreadPool::setShrinkInterval(int seconds) {
    if (seconds >= 0) {
        // 0 is accepted and makes any elapsed time enough; a negative value leaves the current
        // setting.
        shrinkInterval = static_cast<float>(seconds);
    }
}

void ThreadPool::setShrinkStep(int step) {
    if (step > 0) {
        shrinkStep = step;
    }
}

void ThreadPool::setStretchStep(int step) {
    if (step > 0) {
        stretchStep = step;
    }
}

}  // namespace korrin
