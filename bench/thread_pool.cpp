// Push-to-start latency: the time from handing a task to a sleeping worker
// until the task starts running, for a fixed pool and a cached pool beside a
// bare std::thread woken through a condition variable. Each iteration waits
// until the worker sleeps again, so every sample includes a wake-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/ThreadPool.h"

namespace {

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A worker that has only just announced it waits may not be blocked in the
// kernel yet; give it time, outside the measured span, so that every sample
// is a real wake-up.
void letWorkerFallAsleep() {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void measurePoolPushToStart(benchmark::State& state, korrin::ThreadPool& pool) {
    std::atomic<int64_t> startedAt{0};
    const int workers = pool.getStartedThreadNum();
    for (auto _ : state) {
        startedAt.store(0);
        while (pool.getIdleThreadNum() != workers) {
            std::this_thread::yield();
        }
        letWorkerFallAsleep();
        const int64_t pushedAt = nowNanoseconds();
        pool.pushTask([&startedAt](int) { startedAt.store(nowNanoseconds()); });
        int64_t started = 0;
        while ((started = startedAt.load()) == 0) {
        }
        state.SetIterationTime(static_cast<double>(started - pushedAt) / 1e9);
    }
}

void BM_FixedPoolPushToStart(benchmark::State& state) {
    std::unique_ptr<korrin::ThreadPool> pool = korrin::ThreadPool::newFixedThreadPool(static_cast<int>(state.range(0)));
    measurePoolPushToStart(state, *pool);
}
BENCHMARK(BM_FixedPoolPushToStart)->Arg(1)->Arg(3)->UseManualTime();

// A cached pool whose minimum keeps every worker started: the push also reads
// the idle count to decide on stretching.
void BM_CachedPoolPushToStart(benchmark::State& state) {
    std::unique_ptr<korrin::ThreadPool> pool = korrin::ThreadPool::newCachedThreadPool(4, 20, 5, 2, 2);
    measurePoolPushToStart(state, *pool);
}
BENCHMARK(BM_CachedPoolPushToStart)->UseManualTime();

void BM_BareThreadConditionVariableWakeToStart(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable condition;
    bool pending = false;
    bool quit = false;
    bool waiting = false;
    std::atomic<int64_t> startedAt{0};
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            waiting = true;
            condition.wait(lock, [&] { return pending || quit; });
            waiting = false;
            if (quit) {
                return;
            }
            pending = false;
            startedAt.store(nowNanoseconds());
        }
    });
    for (auto _ : state) {
        startedAt.store(0);
        for (;;) {
            std::lock_guard<std::mutex> lock(mutex);
            if (waiting) {
                break;
            }
        }
        letWorkerFallAsleep();
        const int64_t pushedAt = nowNanoseconds();
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = true;
        }
        condition.notify_one();
        int64_t started = 0;
        while ((started = startedAt.load()) == 0) {
        }
        state.SetIterationTime(static_cast<double>(started - pushedAt) / 1e9);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    condition.notify_one();
    worker.join();
}
BENCHMARK(BM_BareThreadConditionVariableWakeToStart)->UseManualTime();

}  // namespace
