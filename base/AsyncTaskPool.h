// Three independent background queues, one thread each, whose completion
// callbacks come back to the main thread.
//
// A caller hands queue 0, 1 or 2 a task and a completion callback with an
// opaque parameter. The queue's thread runs its tasks one after another in the
// order given; after each task the callback is posted to the scheduler's
// main-thread queue, so it runs during a later frame's scheduler update, in the
// order the tasks finished. A long task on one queue never delays the others.
//
// Design decisions:
// - The core layer cannot reach the application object, so the application
//   hands its scheduler over with setScheduler() when it creates it. Without a
//   scheduler a finished task's callback cannot reach the main thread and is
//   dropped with a log line.
// - An empty task runs nothing (its callback is still posted); an empty
//   callback is not posted. Neither can take the process down.
// - A task type outside 0 to 2 is refused with a log line.
// - Destroying the pool lets each queue's running task finish (its callback is
//   still posted) and drops the queued ones, whose callbacks never run.
//
// Threading: enqueue may be called from any thread. getInstance,
// destroyInstance and setScheduler are main-thread only.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

namespace korrin {

class Scheduler;

class AsyncTaskPool {
public:
    using Callback = std::function<void(void*)>;
    static constexpr int kQueueCount = 3;

    static AsyncTaskPool* getInstance();
    static void destroyInstance();

    // The scheduler whose main-thread queue receives the completion callbacks
    // (null forgets it).
    static void setScheduler(std::shared_ptr<Scheduler> scheduler);

    // Runs task on queue taskType's thread, then posts callback(callbackParam)
    // to the main thread. Ignored once the queue has stopped.
    template <class Task>
    void enqueue(int taskType, const Callback& callback, void* callbackParam, Task&& task) {
        enqueueFunction(taskType, callback, callbackParam, std::function<void()>(std::forward<Task>(task)));
    }

    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

private:
    class ThreadTasks {
    public:
        ThreadTasks();
        ~ThreadTasks();
        void enqueue(const Callback& callback, void* callbackParam, std::function<void()> task);

    private:
        struct CallbackRecord {
            Callback callback;
            void* param = nullptr;
        };
        void run();

        std::thread thread;
        std::queue<std::function<void()>> tasks;
        std::queue<CallbackRecord> taskCallbacks;
        std::mutex queueMutex;
        std::condition_variable condition;
        bool stop = false;
    };

    AsyncTaskPool() = default;
    ~AsyncTaskPool() = default;

    void enqueueFunction(int taskType, const Callback& callback, void* callbackParam, std::function<void()> task);
    static void postToMainThread(std::function<void()> function);

    ThreadTasks threadTasks[kQueueCount];
};

}  // namespace korrin
