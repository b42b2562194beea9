// A small pool of worker threads that each run their list of tasks when told
// to and report back: beginAllTasks starts every thread's list,
// waitAllTasks returns once all have finished. The render flow keeps one
// worker that computes half of the matrices beside the main thread.
//
// Threading: pushTask, beginAllTasks, waitAllTasks and stopAllThreads are
// called from one controlling thread; the hand-shake is one mutex and one
// condition variable, the per-thread state published with release order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korrin {
namespace renderer {

class ParallelTask {
public:
    using Task = std::function<void(int)>;

    ParallelTask() = default;
    virtual ~ParallelTask();
    ParallelTask(const ParallelTask&) = delete;
    ParallelTask& operator=(const ParallelTask&) = delete;

    void init(int threadCount);
    void pushTask(int index, const Task& task);
    void beginAllTasks();
    void waitAllTasks();
    void stopAllThreads();
    int getThreadCount() const { return threadCount; }

private:
    void threadLoop(int index);

    std::vector<std::vector<Task>> tasks;
    std::vector<std::thread> threads;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    bool stop = false;
    int threadCount = 0;
    std::mutex mutex;
    std::condition_variable condition;
};

}  // namespace renderer
}  // namespace korrin
