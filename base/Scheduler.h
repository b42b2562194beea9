// The main thread's clock and its one thread-safe hand-off.
//
// Timers belong to a target (any pointer naming their owner) and a string
// key; update(dt) advances them once per frame. A timer fires with its
// nominal interval, not the frame's dt, and catches up after a long frame by
// firing several times. Callbacks may schedule, unschedule or pause anything,
// their own timer and target included.
//
// After the timers, update() runs the functions that any thread posted with
// performFunctionInMainThread(), in posting order. Functions posted while a
// batch runs wait for the next update.
//
// Threading: every timer operation and update() are main thread only and
// take no lock. performFunctionInMainThread() and
// removeAllFunctionsToBePerformedInMainThread() may be called from any thread;
// they hold the queue lock for one vector operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace korrin {

class Scheduler;
struct TimerEntry;

// The repeat count that never ends (one below UINT32_MAX).
constexpr uint32_t REPEAT_FOREVER = 0xFFFFFFFEu;

class Timer : public Ref {
public:
    // elapsed becomes -1 ("scheduled, not yet updated"); timesExecuted is kept.
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);
    // Advances by dt and fires as often as the elapsed time allows.
    void update(float dt);

    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    float getInterval() const { return interval; }
    void setInterval(float seconds) { interval = seconds; }
    uint32_t getTimesExecuted() const { return timesExecuted; }

protected:
    Timer() = default;
    // True once the running entry lost its timers or this running timer was
    // unscheduled; its catch-up loop then ends.
    bool mustStopFiring() const;

    Scheduler* scheduler = nullptr;
    float elapsed = 0.0f;
    bool runForever = false;
    bool useDelay = false;
    uint32_t timesExecuted = 0;
    uint32_t repeat = 0;
    float delay = 0.0f;
    float interval = 0.0f;
};

class TimerTargetCallback : public Timer {
public:
    TimerTargetCallback() = default;
    bool initWithCallback(Scheduler* scheduler, const std::function<void(float)>& callback, void* target,
                          const std::string& key, float seconds, unsigned int repeat, float delay);

    void trigger(float dt) override;
    void cancel() override;

    const std::string& getKey() const { return key; }
    void* getTarget() const { return target; }
    const std::function<void(float)>& getCallback() const { return callback; }

private:
    void* target = nullptr;
    std::function<void(float)> callback;
    std::string key;
};

class Scheduler {
public:
    Scheduler();
    // Cancels every timer; queued functions are destroyed without running.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Timers -----------------------------------------------------------------
    // repeat = number of firings after the first (REPEAT_FOREVER: endless);
    // delay = seconds before the first firing. Scheduling a key the target
    // already has only changes that timer's interval; a target that already
    // has timers keeps its pause state. A null target or an empty key is
    // refused: such a timer could never be unscheduled.
    void schedule(const std::function<void(float)>& callback, void* target, float interval, unsigned int repeat,
                  float delay, bool paused, const std::string& key);
    void schedule(const std::function<void(float)>& callback, void* target, float interval, bool paused,
                  const std::string& key);
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target);
    // Pauses every target that has an entry and returns them.
    std::set<void*> pauseAllTargets();
    void resumeTargets(const std::set<void*>& targets);
    bool isScheduled(const std::string& key, void* target);

    // Once per frame: the timers, then the queued functions.
    void update(float dt);

    // Main-thread queue (any thread) -------------------------------------------
    // An empty function is ignored: it could not be called.
    void performFunctionInMainThread(const std::function<void()>& function);
    // Drops every queued function without running it.
    void removeAllFunctionsToBePerformedInMainThread();

private:
    friend class Timer;

    TimerEntry* findEntry(void* target) const;
    void removeEntry(TimerEntry* entry);

    TimerEntry* timerEntries = nullptr;
    TimerEntry* currentEntry = nullptr;
    bool currentEntrySalvaged = false;
    std::vector<std::function<void()>> mainThreadQueue;
    std::mutex queueMutex;
    // Mirrors mainThreadQueue.size() so update() can skip the lock when the
    // queue is empty without racing against concurrent posts.
    std::atomic<std::size_t> queuedFunctionCount{0};
};

} // namespace korrin
