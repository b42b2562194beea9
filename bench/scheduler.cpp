// Cost of one scheduler update with 1,000 timers that all fire, beside the
// same callbacks called from a plain loop over std::function.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Scheduler.h"

namespace {

constexpr int kTimers = 1000;

// Interval 0 fires every timer once per update, so each update does the same
// 1,000 callback calls as the plain loop.
void scheduleTimers(korrin::Scheduler& scheduler, std::vector<int>& targets, int timersPerTarget, long& sink)
{
    for (int t = 0; t < static_cast<int>(targets.size()); ++t) {
        for (int k = 0; k < timersPerTarget; ++k) {
            scheduler.schedule([&sink](float) { ++sink; }, &targets[t], 0.0f, false, "timer" + std::to_string(k));
        }
    }
    scheduler.update(0.0f); // every timer's first update only starts it
}

void BM_SchedulerUpdate(benchmark::State& state)
{
    const int timersPerTarget = static_cast<int>(state.range(0));
    std::vector<int> targets(kTimers / timersPerTarget);
    long sink = 0;
    korrin::Scheduler scheduler;
    scheduleTimers(scheduler, targets, timersPerTarget, sink);
    for (auto _ : state) {
        scheduler.update(0.016f);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kTimers);
    state.counters["targets"] = static_cast<double>(targets.size());
}
// 1,000 targets with one timer each; 10 targets with 100 timers each.
BENCHMARK(BM_SchedulerUpdate)->Arg(1)->Arg(100);

void BM_SchedulerUpdateNothingDue(benchmark::State& state)
{
    std::vector<int> targets(kTimers);
    long sink = 0;
    korrin::Scheduler scheduler;
    for (int& target : targets) {
        scheduler.schedule([&sink](float) { ++sink; }, &target, 3600.0f, false, "idle");
    }
    scheduler.update(0.0f);
    for (auto _ : state) {
        scheduler.update(0.0f);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_SchedulerUpdateNothingDue);

void BM_PlainLoopOfFunctions(benchmark::State& state)
{
    long sink = 0;
    std::vector<std::function<void(float)>> callbacks;
    for (int i = 0; i < kTimers; ++i) {
        callbacks.emplace_back([&sink](float) { ++sink; });
    }
    for (auto _ : state) {
        for (const auto& callback : callbacks) {
            callback(0.016f);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_PlainLoopOfFunctions);

} // namespace
