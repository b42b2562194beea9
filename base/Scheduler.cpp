/*
 * Keeps a uthash table of timer entries and drives their timers each frame, then drains a
 * mutex-guarded queue of functions. Scheduler::update() walks the entries in order and calls
 * Timer::update(), which fires through trigger() and, when its repeats are used up, goes back
 * through cancel() to unschedule(). Because callbacks can change the table during that walk, the
 * running entry is never freed under it: removal only sets a salvaged flag, and update() deletes
 * the entry afterwards. The running timer is likewise kept alive by an extra reference until its
 * update returns.
 */
#include "base/Scheduler.h"

#include <cstdlib>
#include <utility>

#include <uthash.h>

#include "base/ObjectArray.h"

namespace korrin {

// One per target that has timers; allocated zeroed, keyed by the target
// pointer, kept in insertion order by the table.
struct TimerEntry {
    // Null only between the zeroed allocation and the first timer; schedule() creates the array.
    ObjectArray* timers;
    void* target;
    // Position of the timer being updated. It lives here rather than in a local so unschedule()
    // can shift it, and it is signed because removing the timer at 0 takes it to -1 before the
    // loop increments it.
    int32_t timerIndex;
    // Set only while that timer's update runs, null otherwise.
    Timer* currentTimer;
    // True when an extra reference to currentTimer is held, which Scheduler::update() must release
    // exactly once.
    bool currentTimerSalvaged;
    bool paused;
    UT_hash_handle hh;
};

namespace {

constexpr int32_t kTimersPerNewEntry = 10;
constexpr std::size_t kReservedQueuedFunctions = 30;

Timer* timerAt(const TimerEntry* entry, int32_t index)
{
    return static_cast<Timer*>(entry->timers->items[index]);
}

TimerTargetCallback* callbackAt(const TimerEntry* entry, int32_t index)
{
    // Gives null for an element of another type, so callers test the result before reading its
    // key.
    return dynamic_cast<TimerTargetCallback*>(entry->timers->items[index]);
}

} // namespace

// Timer ----------------------------------------------------------------------

void Timer::setupTimerWithInterval(float seconds, unsigned int repeatCount, float delaySeconds)
{
    elapsed = -1.0f;
    interval = seconds;
    delay = delaySeconds;
    useDelay = delaySeconds > 0.0f;
    repeat = repeatCount;
    runForever = repeatCount == REPEAT_FOREVER;
}

// Asked between firings, since the callback that just ran may have changed the entry.
bool Timer::mustStopFiring() const
{
    if (scheduler == nullptr) {
        return false;
    }
    // Either the whole running entry lost its timers, or this timer was
    // unscheduled by its own callback: an unscheduled timer never fires again.
    const TimerEntry* entry = scheduler->currentEntry;
    return scheduler->currentEntrySalvaged ||
           (entry != nullptr && entry->currentTimer == this && entry->currentTimerSalvaged);
}

void Timer::update(float dt)
{
    if (elapsed == -1.0f) {
        // The first update only starts the clock; its dt does not count.
        elapsed = 0.0f;
        timesExecuted = 0;
        return;
    }

    elapsed += dt;

    // The delayed firing counts as the first one. With delay 2, interval 1 and repeat 1 the timer
    // fires at 2 and 3 seconds, then cancels itself.
    if (useDelay) {
        if (delay > elapsed) {
            return;
        }
        trigger(delay);
        elapsed -= delay;
        timesExecuted += 1;
        useDelay = false;
        // The comparison is strict because repeat excludes the first firing: repeat 0 still fires
        // once.
        if (!runForever && timesExecuted > repeat) {
            cancel();
            return;
        }
        if (mustStopFiring()) {
            return;
        }
    }

    // An interval of zero or less fires with all the time elapsed so far. The step is fixed before
    // the loop, so an interval changed by the callback takes effect at the next update.
    const float step = interval > 0.0f ? interval : elapsed;
    // With interval 0.5 and elapsed 1.25 this fires twice and carries 0.25 over to the next
    // update.
    while (elapsed >= step) {
        trigger(step);
        elapsed -= step;
        timesExecuted += 1;
        if (!runForever && timesExecuted > repeat) {
            cancel();
            return;
        }
        // A zero step would leave elapsed unchanged and the loop endless without this exit.
        if (elapsed <= 0.0f) {
            break;
        }
        if (mustStopFiring()) {
            break;
        }
    }
}

// TimerTargetCallback -----------------------------------------------------------

bool TimerTargetCallback::initWithCallback(Scheduler* owner, const std::function<void(float)>& function,
                                           void* timerTarget, const std::string& timerKey, float seconds,
                                           unsigned int repeatCount, float delaySeconds)
{
    scheduler = owner;
    target = timerTarget;
    callback = function;
    key = timerKey;
    setupTimerWithInterval(seconds, repeatCount, delaySeconds);
    return true;
}

void TimerTargetCallback::trigger(float dt)
{
    // A timer with an empty callback still counts its firings and expires as usual.
    if (callback) {
        callback(dt);
    }
}

void TimerTargetCallback::cancel()
{
    scheduler->unschedule(key, target);
}

// Scheduler --------------------------------------------------------------------

Scheduler::Scheduler()
{
    mainThreadQueue.reserve(kReservedQueuedFunctions);
}

Scheduler::~Scheduler()
{
    unscheduleAll();
}

TimerEntry* Scheduler::findEntry(void* target) const
{
    TimerEntry* entry = nullptr;
    // uthash takes the address of the key, here the address of the pointer itself.
    HASH_FIND_PTR(timerEntries, &target, entry);
    return entry;
}

void Scheduler::removeEntry(TimerEntry* entry)
{
    // Unlinking must come first, as it reads the handle stored inside the entry.
    HASH_DEL(timerEntries, entry);
    objectArrayFree(entry->timers);
    std::free(entry);
}

void Scheduler::schedule(const std::function<void(float)>& callback, void* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key)
{
    if (target == nullptr || key.empty()) {
        return;
    }

    TimerEntry* entry = findEntry(target);
    if (entry == nullptr) {
        entry = static_cast<TimerEntry*>(std::calloc(1, sizeof(TimerEntry)));
        if (entry == nullptr) {
            std::abort();
        }
        // The key has to be in place before the add, which hashes this field.
        entry->target = target;
        HASH_ADD_PTR(timerEntries, target, entry);
        entry->paused = paused;
    }

    if (entry->timers == nullptr) {
        entry->timers = objectArrayNew(kTimersPerNewEntry);
    } else {
        for (int32_t i = 0; i < entry->timers->count; ++i) {
            TimerTargetCallback* timer = callbackAt(entry, i);
            if (timer != nullptr && timer->getKey() == key) {
                // The callback, repeat count and delay passed in are ignored here, and the time
                // already elapsed is kept.
                timer->setInterval(interval);
                return;
            }
        }
        objectArrayEnsureExtraCapacity(entry->timers, 1);
    }

    auto* timer = new TimerTargetCallback();
    timer->initWithCallback(this, callback, target, key, interval, repeat, delay);
    objectArrayAppendObject(entry->timers, timer);
    // Drops the creating reference, leaving the timer to the array.
    timer->release();
}

void Scheduler::schedule(const std::function<void(float)>& callback, void* target, float interval, bool paused,
                         const std::string& key)
{
    schedule(callback, target, interval, REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::unschedule(const std::string& key, void* target)
{
    if (target == nullptr || key.empty()) {
        return;
    }
    TimerEntry* entry = findEntry(target);
    if (entry == nullptr || entry->timers == nullptr) {
        return;
    }

    for (int32_t i = 0; i < entry->timers->count; ++i) {
        TimerTargetCallback* timer = callbackAt(entry, i);
        if (timer == nullptr || timer->getKey() != key) {
            continue;
        }
        // The running timer must outlive its own callback.
        if (timer == entry->currentTimer && !entry->currentTimerSalvaged) {
            entry->currentTimer->retain();
            entry->currentTimerSalvaged = true;
        }
        objectArrayRemoveObjectAtIndex(entry->timers, i, true);
        // Removing at or before the running position moves later timers down one. If index 2 is
        // running and 0 is removed, the index becomes 1 and the loop's increment reaches the
        // former timer 3, so none is skipped.
        if (entry->timerIndex >= i) {
            entry->timerIndex -= 1;
        }
        if (entry->timers->count == 0) {
            // update() still reads the running entry after the callback returns, so its removal is
            // left to update().
            if (entry == currentEntry) {
                currentEntrySalvaged = true;
            } else {
                removeEntry(entry);
            }
        }
        return;
    }
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (target == nullptr) {
        return;
    }
    TimerEntry* entry = findEntry(target);
    if (entry == nullptr) {
        return;
    }
    if (entry->timers != nullptr) {
        // The retain must precede the clearing below, which could otherwise destroy the timer
        // whose callback is on the stack.
        if (entry->currentTimer != nullptr && !entry->currentTimerSalvaged &&
            objectArrayContainsObject(entry->timers, entry->currentTimer)) {
            entry->currentTimer->retain();
            entry->currentTimerSalvaged = true;
        }
        objectArrayRemoveAllObjects(entry->timers);
    }
    if (entry == currentEntry) {
        currentEntrySalvaged = true;
    } else {
        removeEntry(entry);
    }
}

void Scheduler::unscheduleAll()
{
    for (TimerEntry* entry = timerEntries; entry != nullptr;) {
        // Taken first because the call below may free the entry.
        TimerEntry* next = static_cast<TimerEntry*>(entry->hh.next);
        unscheduleAllForTarget(entry->target);
        entry = next;
    }
}

void Scheduler::pauseTarget(void* target)
{
    if (TimerEntry* entry = findEntry(target)) {
        entry->paused = true;
    }
}

void Scheduler::resumeTarget(void* target)
{
    if (TimerEntry* entry = findEntry(target)) {
        entry->paused = false;
    }
}

bool Scheduler::isTargetPaused(void* target)
{
    const TimerEntry* entry = findEntry(target);
    return entry != nullptr && entry->paused;
}

std::set<void*> Scheduler::pauseAllTargets()
{
    std::set<void*> paused;
    for (TimerEntry* entry = timerEntries; entry != nullptr; entry = static_cast<TimerEntry*>(entry->hh.next)) {
        entry->paused = true;
        // Targets that were already paused are included, so passing this set to resumeTargets()
        // resumes them too.
        paused.insert(entry->target);
    }
    return paused;
}

void Scheduler::resumeTargets(const std::set<void*>& targets)
{
    for (void* target : targets) {
        resumeTarget(target);
    }
}

bool Scheduler::isScheduled(const std::string& key, void* target)
{
    const TimerEntry* entry = findEntry(target);
    if (entry == nullptr || entry->timers == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < entry->timers->count; ++i) {
        const TimerTargetCallback* timer = callbackAt(entry, i);
        if (timer != nullptr && timer->getKey() == key) {
            return true;
        }
    }
    return false;
}

void Scheduler::update(float dt)
{
    for (TimerEntry* entry = timerEntries; entry != nullptr;) {
        currentEntry = entry;
        currentEntrySalvaged = false;

        // Tested once per entry: a callback that pauses its own target does not stop the remaining
        // timers of this pass.
        if (!entry->paused) {
            // The count is re-read on every step: timers added by a callback
            // run in this same update.
            for (entry->timerIndex = 0; entry->timers != nullptr && entry->timerIndex < entry->timers->count;
                 ++entry->timerIndex) {
                entry->currentTimer = timerAt(entry, entry->timerIndex);
                entry->currentTimerSalvaged = false;
                entry->currentTimer->update(dt);
                // The flag shows that a removal took the extra reference; releasing it may destroy
                // the timer, so the pointer is not used again.
                if (entry->currentTimerSalvaged) {
                    entry->currentTimer->release();
                }
                entry->currentTimer = nullptr;
            }
        }

        // Read only after the callbacks, which may have freed or added the following entry.
        TimerEntry* next = static_cast<TimerEntry*>(entry->hh.next);
        // The count is checked again because a callback may have emptied the entry and then
        // scheduled a new timer on the same target.
        if (currentEntrySalvaged && (entry->timers == nullptr || entry->timers->count == 0)) {
            removeEntry(entry);
        }
        entry = next;
    }
    // With no running entry, later unschedule calls free entries at once.
    currentEntry = nullptr;
    currentEntrySalvaged = false;

    if (queuedFunctionCount.load(std::memory_order_acquire) != 0) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            // Swapping keeps the lock short and lets the functions run without it, so one of them
            // can post again without deadlocking on the non-recursive mutex.
            batch.swap(mainThreadQueue);
            queuedFunctionCount.store(0, std::memory_order_release);
        }
        for (const auto& function : batch) {
            function();
        }
    }
}

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    if (!function) {
        return;
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    mainThreadQueue.push_back(function);
    // Stored while the lock is held, so the count cannot fall out of step with the vector.
    queuedFunctionCount.store(mainThreadQueue.size(), std::memory_order_release);
}

void Scheduler::removeAllFunctionsToBePerformedInMainThread()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    // A batch that update() has already swapped out is not affected and still runs to its end.
    mainThreadQueue.clear();
    queuedFunctionCount.store(0, std::memory_order_release);
}

} // namespace korrin
