/*
 * Runs lists of tasks on worker threads, steered by one state byte per worker: 0 means its list is
 * to run, 1 that it is done. Running a list does not empty it, so each beginAllTasks runs the same
 * lists again until init or stopAllThreads drops them. Add tasks only while the workers are idle.
 */
#include "renderer/ParallelTask.h"

namespace korrin {
namespace renderer {

ParallelTask::~ParallelTask() { stopAllThreads(); }

void ParallelTask::init(int count) {
    stopAllThreads();
    if (count < 0) count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = false;
        threadCount = count;
        tasks.assign(size_t(count), {});
        states.reset(new std::atomic<uint8_t>[size_t(count)]);
        for (int i = 0; i < count; ++i) states[i].store(1, std::memory_order_relaxed);
    }
    // Threads start last, since each one reads its own state at once.
    for (int i = 0; i < count; ++i) threads.emplace_back([this, i] { threadLoop(i); });
}

void ParallelTask::pushTask(int index, const Task& task) {
    if (index < 0 || index >= threadCount) return;
    std::lock_guard<std::mutex> lock(mutex);
    tasks[size_t(index)].push_back(task);
}

void ParallelTask::beginAllTasks() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < threadCount; ++i) states[i].store(0, std::memory_order_release);
    condition.notify_all();
}

void ParallelTask::waitAllTasks() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] {
        // With no workers nothing is unfinished, so the wait returns at once.
        for (int i = 0; i < threadCount; ++i)
            if (states[i].load(std::memory_order_acquire) == 0) return false;
        return true;
    });
}

void ParallelTask::stopAllThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        condition.notify_all();
    }
    // The mutex must be free here: a worker needs it to see stop, and one inside its list finishes
    // that list first.
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
    threads.clear();
    std::lock_guard<std::mutex> lock(mutex);
    tasks.clear();
    states.reset();
    threadCount = 0;
}

void ParallelTask::threadLoop(int index) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        if (states[index].load(std::memory_order_acquire) == 0) {
            // The list runs without the mutex so that workers can overlap; it must not change
            // meanwhile.
            lock.unlock();
            for (const Task& task : tasks[size_t(index)]) task(index);
            lock.lock();
            states[index].store(1, std::memory_order_release);
            condition.notify_all();
            // The next step of the same frame usually follows at once: watch for
            // it a little while before sleeping.
            lock.unlock();
            spinUntil([this, index] { return states[index].load(std::memory_order_acquire) == 0; });
            lock.lock();
            // The mutex is held again, so stop is checked before another list starts.
            continue;
        }
        condition.wait(lock, [this, index] { return stop || states[index].load(std::memory_order_acquire) == 0; });
    }
}

}  // namespace renderer
}  // namespace korrin
