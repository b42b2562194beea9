/*
 * Runs tasks on worker threads and sends their completion callbacks to the main thread.
 * enqueueFunction picks the queue by task type; that queue's worker takes the front task together
 * with the front callback record, runs the task and hands the callback to postToMainThread. That
 * goes through one process-wide CompletionTarget, so setScheduler has to come before the first
 * callback is due. Each queue has its own mutex, condition and stop flag.
 */
#include "base/AsyncTaskPool.h"

#include <cstdio>

#include "base/Scheduler.h"

namespace korrin {

namespace {
AsyncTaskPool* instance = nullptr;

// Read by the queue threads, written by the main thread. Never destroyed, so a
// queue thread still running at process exit finds it intact.
struct CompletionTarget {
    std::mutex mutex;
    std::shared_ptr<Scheduler> scheduler;
};
CompletionTarget& completionTarget() {
    static CompletionTarget* target = new CompletionTarget();
    return *target;
}
}  // namespace

AsyncTaskPool* AsyncTaskPool::getInstance() {
    if (instance == nullptr) {
        instance = new AsyncTaskPool();
    }
    return instance;
}

void AsyncTaskPool::destroyInstance() {
    delete instance;
    instance = nullptr;
}

void AsyncTaskPool::setScheduler(std::shared_ptr<Scheduler> scheduler) {
    CompletionTarget& target = completionTarget();
    std::lock_guard<std::mutex> lock(target.mutex);
    target.scheduler = std::move(scheduler);
}

void AsyncTaskPool::postToMainThread(std::function<void()> function) {
    std::shared_ptr<Scheduler> scheduler;
    {
        CompletionTarget& target = completionTarget();
        std::lock_guard<std::mutex> lock(target.mutex);
        // A copy of the pointer leaves the lock: it keeps the scheduler alive through the call
        // below even if setScheduler replaces it meanwhile.
        scheduler = target.scheduler;
    }
    if (!scheduler) {
        std::printf("AsyncTaskPool: no scheduler to run a completion callback on, dropped\n");
        return;
    }
    scheduler->performFunctionInMainThread(function);
}

void AsyncTaskPool::enqueueFunction(int taskType, const Callback& callback, void* callbackParam,
                                    std::function<void()> task) {
    if (taskType < 0 || taskType >= kQueueCount) {
        std::printf("AsyncTaskPool: invalid task type %d, expecting 0 to %d\n", taskType, kQueueCount - 1);
        return;
    }
    threadTasks[taskType].enqueue(callback, callbackParam, std::move(task));
}

AsyncTaskPool::ThreadTasks::ThreadTasks() {
    // Started last: the thread uses the queues and the mutex at once.
    thread = std::thread([this] { run(); });
}

AsyncTaskPool::ThreadTasks::~ThreadTasks() {
    {
        // Emptying both queues along with setting stop makes the worker's exit test true once its
        // running task is done; join then waits for it, so the members outlive the thread.
        std::lock_guard<std::mutex> lock(queueMutex);
        stop = true;
        tasks = {};
        taskCallbacks = {};
    }
    condition.notify_all();
    thread.join();
}

void AsyncTaskPool::ThreadTasks::enqueue(const Callback& callback, void* callbackParam,
                                         std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (stop) {
            return;
        }
        // Both pushes share one lock, so the n-th task and the n-th record stay a pair; run()
        // relies on this when it pops both fronts.
        tasks.push(std::move(task));
        taskCallbacks.push(CallbackRecord{callback, callbackParam});
    }
    condition.notify_one();
}

void AsyncTaskPool::ThreadTasks::run() {
    for (;;) {
        std::function<void()> task;
        CallbackRecord record;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            condition.wait(lock, [this] { return stop || !tasks.empty(); });
            if (stop && tasks.empty()) {
                return;
            }
            task = std::move(tasks.front());
            tasks.pop();
            record = std::move(taskCallbacks.front());
            taskCallbacks.pop();
        }
        // The lock is released by now, so enqueue can add work while a long task runs.
        if (task) {
            task();
        }
        if (record.callback) {
            postToMainThread([record] { record.callback(record.param); });
        }
    }
}

}  // namespace korrin
