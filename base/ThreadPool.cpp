#include "base/ThreadPool.h"

#include <sys/time.h>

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

ThreadPool::TimeStamp ThreadPool::now() {
    struct timeval time {};
    korrin::gettimeofday(&time, nullptr);
    return TimeStamp{static_cast<int64_t>(time.tv_sec), static_cast<int64_t>(time.tv_usec)};
}

float ThreadPool::secondsBetween(const TimeStamp& from, const TimeStamp& to) {
    return static_cast<float>(to.microseconds - from.microseconds) / 1000000.0f +
           static_cast<float>(to.seconds - from.seconds);
}

void ThreadPool::init() {
    lastShrinkTime = now();
    maxThreads = std::max(minThreads, maxThreads);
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
            task.callback = nullptr;
            // Stopping discards the backlog: a worker never starts another task
            // once the pool is being destroyed.
            if (abortFlag->load() || stopping.load()) {
                return;
            }
            havePopped = popTask(task);
        }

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
            havePopped = popTask(task);
            if (havePopped || abortFlag->load()) {
                break;
            }
            wakeCondition.wait(wakeLock);
        }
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

void ThreadPool::adjustPoolSize() {
    int idle = getIdleThreadNum();
    if (idle > minThreads) {
        if (getTaskNum() == 0) {
            const TimeStamp time = now();
            if (secondsBetween(lastShrinkTime, time) > shrinkInterval) {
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
    std::lock_guard<std::mutex> wakeLock(wakeMutex);
    wakeCondition.notify_one();
}

void ThreadPool::stretchPool(int count) {
    const TimeStamp before = now();
    const int oldCount = startedCount;
    int started = 0;
    for (int i = 0; i < maxThreads && started < count; ++i) {
        if (!startedFlags[i]->load()) {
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
                    secondsBetween(before, now()));
    }
}

bool ThreadPool::tryShrinkPool() {
    std::printf("shrink pool, _idleThreadNum = %d \n", getIdleThreadNum());
    const TimeStamp before = now();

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
        if (threads[index] && threads[index]->joinable()) {
            threads[index]->join();
        }
        threads[index].reset();
        startedFlags[index]->store(false);
        --startedCount;
    }
    std::printf("shrink %d threads, waste: %f seconds\n", static_cast<int>(chosen.size()),
                secondsBetween(before, now()));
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
    threads.clear();
    abortFlags.clear();
    idleFlags.clear();
    startedFlags.clear();
}

void ThreadPool::stopTasksByType(int taskType) {
    std::vector<Task> kept;
    kept.reserve(static_cast<size_t>(getTaskNum()));
    Task task;
    while (popTask(task)) {
        if (task.type != taskType) {
            kept.push_back(std::move(task));
        }
    }
    if (kept.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(taskQueueMutex);
        for (Task& keptTask : kept) {
            taskQueue.push_back(std::move(keptTask));
        }
    }
    // Workers that found the queue empty while it was taken apart went to
    // sleep; the kept tasks must wake them again.
    std::lock_guard<std::mutex> wakeLock(wakeMutex);
    wakeCondition.notify_all();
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
