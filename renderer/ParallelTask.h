// A small pool of worker threads that each run their list of tasks when told
// to and report back: beginAllTasks starts every thread's list,
// waitAllTasks returns once all have finished. The render flow keeps one
// worker that computes half of the matrices beside the main thread.
//
// After running its list a thread watches its state byte for about
// kSpinMicroseconds before it sleeps, so a step that follows at once starts
// without a wake-up.
//
// Threading: pushTask, beginAllTasks, waitAllTasks and stopAllThreads are
// called from one controlling thread; the hand-shake is one mutex and one
// condition variable, the per-thread state published with release order.
#pragma once

#include <atomic>
#include <chrono>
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
    static constexpr int kSpinMicroseconds = 50;

    // Spins up to kSpinMicroseconds until `done()` holds; false when it never did.
    template <typename Done>
    static bool spinUntil(const Done& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (done()) return true;
                __builtin_ia32_pause();
            }
            if (std::chrono::steady_clock::now() > limit) return false;
        }
    }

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
