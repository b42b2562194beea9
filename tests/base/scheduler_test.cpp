/*
 * Drives a Scheduler by hand with chosen frame times and checks which timers fire, how often and
 * in what order. A timer is identified by its target's address and a key; the timers of one target
 * share an entry that holds the pause state and goes away with the last of them. The first update
 * a timer sees only starts its clock, so many tests open with an update of length 0. Within an
 * update the timers run first, then the functions queued for the main thread.
 */
#include "base/Scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using korrin::REPEAT_FOREVER;
using korrin::Scheduler;

// Distinct addresses to serve as timer owners.
int targetA;
int targetB;
int targetC;

// Targets that still have an entry in the table. pauseAllTargets() is the
// public view of the table; the pause states are put back afterwards.
std::set<void*> liveTargets(Scheduler& scheduler)
{
    // Has to be collected before pauseAllTargets(), which leaves every target paused and so hides
    // who was paused already.
    std::set<void*> wasPaused;
    for (void* target : {static_cast<void*>(&targetA), static_cast<void*>(&targetB), static_cast<void*>(&targetC)}) {
        if (scheduler.isTargetPaused(target)) {
            wasPaused.insert(target);
        }
    }
    std::set<void*> all = scheduler.pauseAllTargets();
    std::set<void*> toResume;
    for (void* target : all) {
        // Only targets that were running are resumed; otherwise looking at the table would start a
        // target that the test had paused.
        if (!wasPaused.count(target)) {
            toResume.insert(target);
        }
    }
    scheduler.resumeTargets(toResume);
    return all;
}

// A scheduler whose timers write their key into `fired`, then run an optional
// action (the part of a callback that changes the table).
struct RecordingScheduler : ::testing::Test {
    Scheduler scheduler;
    std::vector<std::string> fired;

    void record(void* target, const std::string& key, float interval, std::function<void()> then = nullptr,
                unsigned repeat = REPEAT_FOREVER)
    {
        // Key and action are captured by value because the callback outlives this call. Each timer
        // starts unpaused and without delay, and repeats forever unless told otherwise.
        scheduler.schedule(
            [this, key, then](float) {
                // Recorded before the action runs, so the firing is on the list even if the action
                // removes this very timer.
                fired.push_back(key);
                if (then) {
                    then();
                }
            },
            target, interval, repeat, 0.0f, false, key);
    }
    void updates(std::initializer_list<float> frames)
    {
        for (float dt : frames) {
            scheduler.update(dt);
        }
    }
};
// Empty subclasses give each group of tests its own suite name, since TEST_F uses the fixture's
// name for it.
struct SchedulerCallbacks : RecordingScheduler {};
struct SchedulerPause : RecordingScheduler {};

// Timing of one timer ------------------------------------------------------------

struct TimingCase {
    const char* name;
    float interval;
    // Counts the firings after the first one: 0 fires once, 2 fires three times.
    unsigned repeat;
    // Time before the first firing, which replaces the interval for that firing and is also the
    // argument the callback gets.
    float delay;
    std::vector<float> frames;             // dt of each update
    // Needs one inner list for each entry of frames, because both are read with the same index.
    std::vector<std::vector<float>> fires; // arguments passed in each update
    bool scheduledAtEnd;
};

TEST(SchedulerTiming, timer_fires_with_nominal_steps_per_frame)
{
    // In the remainder case 0.875 holds three ticks of 0.25 and leaves 0.125, which the next frame
    // of 0.125 completes to a fourth. With a delay of 2 and a frame of 3, the delay fires first
    // and the remaining 1.0 gives two ticks of 0.5. Most values are exact in binary; 0.35 with
    // interval 0.1 ends half a tick away from the next firing, so rounding cannot change the
    // number.
    const TimingCase cases[] = {
        {"first update only starts the clock; interval 1 at dt 0.5 fires on the third update",
         1.0f, REPEAT_FOREVER, 0.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {{}, {}, {1.0f}, {}, {1.0f}}, true},
        {"long frame catches up with three nominal ticks",
         0.1f, REPEAT_FOREVER, 0.0f, {0.0f, 0.35f}, {{}, {0.1f, 0.1f, 0.1f}}, true},
        {"catch-up keeps the remainder for the next frame",
         0.25f, REPEAT_FOREVER, 0.0f, {0.0f, 0.875f, 0.125f}, {{}, {0.25f, 0.25f, 0.25f}, {0.25f}}, true},
        {"repeat 2 fires three times and then is gone",
         1.0f, 2, 0.0f, {0.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {{}, {1.0f}, {1.0f}, {1.0f}, {}}, false},
        {"repeat stops a catch-up in the middle of a long frame",
         0.25f, 1, 0.0f, {0.0f, 1.0f, 1.0f}, {{}, {0.25f, 0.25f}, {}}, false},
        {"delay passes the delay first, then the interval",
         0.5f, REPEAT_FOREVER, 2.0f, {0.0f, 1.0f, 1.0f, 0.5f}, {{}, {}, {2.0f}, {0.5f}}, true},
        {"a frame longer than the delay fires the delay and catches up",
         0.5f, REPEAT_FOREVER, 2.0f, {0.0f, 3.0f}, {{}, {2.0f, 0.5f, 0.5f}}, true},
        {"delayed timer with repeat 0 fires once",
         0.5f, 0, 1.0f, {0.0f, 1.0f, 1.0f}, {{}, {1.0f}, {}}, false},
        {"interval 0 fires once per update with that update's time",
         0.0f, REPEAT_FOREVER, 0.0f, {0.5f, 0.25f, 0.75f}, {{}, {0.25f}, {0.75f}}, true},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler scheduler;
        std::vector<float> fired;
        scheduler.schedule([&](float dt) { fired.push_back(dt); }, &targetA, c.interval, c.repeat, c.delay, false,
                           "tick");
        for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
            // Emptied before each update, so the list holds the firings of one frame only.
            fired.clear();
            scheduler.update(c.frames[frame]);
            // Fatal, because the loop below uses the index of a firing for the expected list as
            // well.
            ASSERT_EQ(fired.size(), c.fires[frame].size()) << "update " << frame;
            for (std::size_t i = 0; i < fired.size(); ++i) {
                EXPECT_FLOAT_EQ(fired[i], c.fires[frame][i]) << "update " << frame << " firing " << i;
            }
        }
        EXPECT_EQ(scheduler.isScheduled("tick", &targetA), c.scheduledAtEnd);
        EXPECT_EQ(liveTargets(scheduler).count(&targetA), c.scheduledAtEnd ? 1u : 0u)
            << "a target's entry goes with its last timer";
    }
}

TEST(SchedulerTiming, rescheduling_a_key_only_changes_the_interval)
{
    Scheduler scheduler;
    std::vector<std::string> fired;
    scheduler.schedule([&](float) { fired.push_back("first"); }, &targetA, 1.0f, REPEAT_FOREVER, 0.0f, false, "k");
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    // Same target and key, but with another callback, interval, repeat and delay; only the
    // interval is taken over. If repeat 0 counted, the timer would end after one firing, and a
    // delay of 5 would keep it silent for the rest of the test.
    scheduler.schedule([&](float) { fired.push_back("second"); }, &targetA, 0.25f, 0, 5.0f, false, "k");
    scheduler.update(0.25f);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "first", "first"}))
        << "the accumulated 0.75 s now covers three 0.25 s ticks of the first callback; no second timer";
    scheduler.update(0.25f);
    EXPECT_EQ(fired.size(), 4u) << "repeat and delay of the second schedule were ignored";
}

// Callbacks that change the table ------------------------------------------------------

TEST_F(SchedulerCallbacks, timer_that_unschedules_itself_lives_through_its_callback)
{
    auto marker = std::make_shared<int>(0);
    // Tells whether the callback's captures still exist without keeping them alive itself.
    std::weak_ptr<int> watch = marker;
    int selfFires = 0;
    int nextFires = 0;
    bool aliveAfterUnschedule = false;
    scheduler.schedule(
        [&, marker](float) {
            ++selfFires;
            // The callback goes on using its captures after this call, so the scheduler may take
            // the timer off the table here but must not destroy it until the callback returns.
            scheduler.unschedule("self", &targetA);
            // The callback object (and its capture) must still exist here.
            aliveAfterUnschedule = !watch.expired() && *marker == 0;
        },
        &targetA, 0.25f, REPEAT_FOREVER, 0.0f, false, "self");
    // Gives up the test's own reference; from here on the marker lives only as long as the
    // callback does.
    marker.reset();
    // Keeps the target's entry in use after the first timer has removed itself, so the loop over
    // the entry has to carry on correctly.
    scheduler.schedule([&](float) { ++nextFires; }, &targetA, 0.25f, REPEAT_FOREVER, 0.0f, false, "next");

    scheduler.update(0.0f);
    scheduler.update(1.0f); // four ticks' worth

    EXPECT_TRUE(aliveAfterUnschedule);
    EXPECT_EQ(selfFires, 1) << "an unscheduled timer must not catch up further";
    EXPECT_EQ(nextFires, 4) << "the following timer of the entry still runs in the same update";
    EXPECT_TRUE(watch.expired()) << "the salvaged timer is released after its callback";
    EXPECT_FALSE(scheduler.isScheduled("self", &targetA));
    EXPECT_TRUE(scheduler.isScheduled("next", &targetA));
}

TEST_F(SchedulerCallbacks, unscheduling_the_whole_own_target_stops_its_timers_and_drops_the_entry)
{
    record(&targetA, "a.first", 0.25f);
    // Removes the entry that is being processed at that moment, including this timer and the one
    // after it.
    record(&targetA, "a.killer", 0.25f, [this] { scheduler.unscheduleAllForTarget(&targetA); });
    record(&targetA, "a.after", 0.25f);
    // Interval 1 in a frame of 1.0 fires once, while the timers with 0.25 would each be due four
    // times.
    record(&targetB, "b", 1.0f);

    updates({0.0f, 1.0f});

    EXPECT_EQ(fired, (std::vector<std::string>{"a.first", "a.first", "a.first", "a.first", "a.killer", "b"}))
        << "the killer's catch-up stops, the later timer of its target does not run, other targets do";
    EXPECT_EQ(liveTargets(scheduler), std::set<void*>{&targetB});
}

TEST_F(SchedulerCallbacks, unscheduling_an_earlier_timer_neither_skips_nor_repeats_the_rest)
{
    record(&targetA, "a", 0.0f);
    // With timers kept in a list, removing an earlier one moves the later ones forward; a loop
    // that did not adjust its position would pass over "c". In the second round "a" is already
    // gone, and the repeated call has no effect.
    record(&targetA, "b", 0.0f, [this] { scheduler.unschedule("a", &targetA); });
    record(&targetA, "c", 0.0f);

    updates({0.0f, 0.5f});
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c"}));
    updates({0.5f});
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b", "c", "b", "c"}));
}

TEST_F(SchedulerCallbacks, timer_added_by_a_callback_starts_in_the_same_update)
{
    // Repeat 0 lets the parent fire once, so only one child is added. The child is reached later
    // in the same update, which starts its clock, and it fires in the next one. If it were first
    // seen a frame later, the last update would only start it and "child" would be missing.
    record(&targetA, "parent", 0.0f, [this] { record(&targetA, "child", 0.0f); }, 0);

    updates({0.0f, 0.5f}); // the parent fires once and adds the child, whose clock starts at once
    updates({0.5f});
    EXPECT_EQ(fired, (std::vector<std::string>{"parent", "child"}));
}

TEST_F(SchedulerCallbacks, unschedule_all_from_a_callback_clears_every_target)
{
    record(&targetA, "a", 0.0f);
    record(&targetB, "b", 0.0f, [this] { scheduler.unscheduleAll(); });
    record(&targetC, "c", 0.0f);

    // "c" comes after the clearing callback in the same update and must not fire any more. The
    // third update shows that nothing is left to run.
    updates({0.0f, 0.5f, 0.5f});
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(liveTargets(scheduler).empty());
}

// Pausing ----------------------------------------------------------------------------

TEST_F(SchedulerPause, paused_target_keeps_its_state_and_its_timers_wait)
{
    int fires = 0;
    // There is no timer yet, so the call has nothing to mark and is not remembered for later.
    scheduler.pauseTarget(&targetA);
    EXPECT_FALSE(scheduler.isTargetPaused(&targetA)) << "pausing does not create an entry";

    // The paused argument counts here because this call creates the target's entry.
    scheduler.schedule([&](float) { ++fires; }, &targetA, 0.0f, true, "a");
    EXPECT_TRUE(scheduler.isTargetPaused(&targetA));
    // Repeats an existing key, so no further timer is added. Together with "other" the target has
    // two timers, which is why the count ends at 2 and not at 3.
    scheduler.schedule([&](float) { ++fires; }, &targetA, 0.0f, false, "a");
    scheduler.schedule([&](float) { ++fires; }, &targetA, 0.0f, false, "other");
    EXPECT_TRUE(scheduler.isTargetPaused(&targetA)) << "an existing entry ignores the paused argument";

    // These updates do not even start the clocks of the paused timers, so after the resume another
    // update is needed before anything can fire.
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    EXPECT_EQ(fires, 0);

    scheduler.resumeTarget(&targetA);
    scheduler.update(0.0f); // the clocks start now
    scheduler.update(0.5f);
    EXPECT_EQ(fires, 2);
}

TEST_F(SchedulerPause, pause_all_returns_every_target_and_resume_targets_restarts_them)
{
    record(&targetA, "a", 0.0f);
    record(&targetB, "b", 0.0f);
    updates({0.0f});

    // The returned set lets the caller resume exactly these targets later.
    const std::set<void*> paused = scheduler.pauseAllTargets();
    EXPECT_EQ(paused, (std::set<void*>{&targetA, &targetB}));
    updates({0.5f});
    EXPECT_TRUE(fired.empty());

    // The clock of "b" was started by the first update before the pause, so it fires in the first
    // frame after the resume. A target left out of the set stays paused.
    scheduler.resumeTargets({&targetB});
    updates({0.5f});
    EXPECT_EQ(fired, std::vector<std::string>{"b"});
    EXPECT_TRUE(scheduler.isTargetPaused(&targetA));
}

// Refusals and no-ops ------------------------------------------------------------------

TEST(SchedulerFailures, unschedule_of_unknown_things_does_nothing)
{
    Scheduler scheduler;
    int fires = 0;
    scheduler.schedule([&](float) { ++fires; }, &targetA, 0.0f, false, "a");
    struct Case {
        const char* key;
        void* target;
    };
    // In turn: no target, an empty key, a target without an entry, and a known target without that
    // key.
    const Case cases[] = {{"a", nullptr}, {"", &targetA}, {"a", &targetB}, {"missing", &targetA}};
    for (const Case& c : cases) {
        scheduler.unschedule(c.key, c.target);
    }
    scheduler.unscheduleAllForTarget(nullptr);
    scheduler.unscheduleAllForTarget(&targetB);
    EXPECT_TRUE(scheduler.isScheduled("a", &targetA));
    // Shows that the remaining timer not only is still listed but also still fires.
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    EXPECT_EQ(fires, 1);
}

TEST(SchedulerFailures, timer_without_target_or_key_is_refused)
{
    Scheduler scheduler;
    int fires = 0;
    // This call lacks a target and the next one a key; either is enough for a refusal. With repeat
    // 0 an accepted timer would fire in the second update.
    scheduler.schedule([&](float) { ++fires; }, nullptr, 0.0f, 0, 0.0f, false, "a");
    scheduler.schedule([&](float) { ++fires; }, &targetA, 0.0f, 0, 0.0f, false, "");
    scheduler.update(0.0f);
    scheduler.update(0.5f);
    scheduler.update(0.5f);
    EXPECT_EQ(fires, 0);
    EXPECT_TRUE(liveTargets(scheduler).empty());
}

// Lifetime ----------------------------------------------------------------------------------

TEST(SchedulerLifetime, destruction_drops_timers_and_queued_functions_unrun)
{
    auto marker = std::make_shared<int>(0);
    // Timer and queue get separate markers, so a leak in one of them cannot hide behind the other.
    std::weak_ptr<int> timerCapture = marker;
    auto queued = std::make_shared<int>(0);
    std::weak_ptr<int> queueCapture = queued;
    bool ran = false;
    {
        Scheduler scheduler;
        scheduler.schedule([marker](float) {}, &targetA, 1.0f, false, "a");
        scheduler.performFunctionInMainThread([queued, &ran] { ran = true; });
        // Now only the captures held by the scheduler keep the markers alive. They must still
        // exist inside the block and be gone after it, without the queued function having run.
        marker.reset();
        queued.reset();
        EXPECT_FALSE(timerCapture.expired());
    }
    EXPECT_TRUE(timerCapture.expired());
    EXPECT_TRUE(queueCapture.expired());
    EXPECT_FALSE(ran);
}

TEST(SchedulerLifetime, unschedule_all_releases_every_timer)
{
    Scheduler scheduler;
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = marker;
    // Four timers on two targets share one marker, so a single timer left behind would keep it
    // from expiring.
    for (void* target : {static_cast<void*>(&targetA), static_cast<void*>(&targetB)}) {
        scheduler.schedule([marker](float) {}, target, 0.0f, false, "x");
        scheduler.schedule([marker](float) {}, target, 0.0f, false, "y");
    }
    marker.reset();
    scheduler.unscheduleAll();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(liveTargets(scheduler).empty());
}

// Main-thread queue ----------------------------------------------------------------------

TEST(SchedulerQueue, functions_run_after_the_timers_in_posting_order)
{
    Scheduler scheduler;
    std::vector<std::string> ran;
    scheduler.performFunctionInMainThread([&] { ran.push_back("first"); });
    scheduler.performFunctionInMainThread([&] { ran.push_back("second"); });
    // Added after both functions, yet in the second update it runs before "third": timers go
    // first, whatever the order of the calls.
    scheduler.schedule([&](float) { ran.push_back("timer"); }, &targetA, 0.0f, false, "t");

    scheduler.update(0.0f); // the timer only starts
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    scheduler.performFunctionInMainThread([&] { ran.push_back("third"); });
    scheduler.update(0.5f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "timer", "third"}));
    // Only the repeating timer adds an entry here, taking the list from four to five; a function
    // that ran twice would make it longer.
    scheduler.update(0.5f);
    EXPECT_EQ(ran.size(), 5u) << "each function runs once";
}

TEST(SchedulerQueue, function_posted_while_the_batch_runs_waits_for_the_next_update)
{
    Scheduler scheduler;
    std::vector<std::string> ran;
    // Posts from inside a running function, once directly and once from another thread. Both must
    // end up in the next batch; adding to the batch being worked through could keep an update from
    // ever ending.
    scheduler.performFunctionInMainThread([&] {
        ran.push_back("frame 1");
        scheduler.performFunctionInMainThread([&] { ran.push_back("from main"); });
        // A worker posting after the batch was taken out.
        std::thread worker([&] { scheduler.performFunctionInMainThread([&] { ran.push_back("from worker"); }); });
        // Joining inside the function fixes the order, "from main" before "from worker". It would
        // also hang if the update held a lock on the queue while running the functions, since the
        // worker could not post.
        worker.join();
    });

    scheduler.update(0.0f);
    EXPECT_EQ(ran, std::vector<std::string>{"frame 1"});
    scheduler.update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"frame 1", "from main", "from worker"}));
}

TEST(SchedulerQueue, remove_all_drops_queued_functions_and_empty_functions_are_ignored)
{
    Scheduler scheduler;
    int ran = 0;
    scheduler.performFunctionInMainThread([&] { ++ran; });
    // Clears the queue before any update has taken the function out, so it never runs.
    scheduler.removeAllFunctionsToBePerformedInMainThread();
    scheduler.update(0.0f);
    EXPECT_EQ(ran, 0);

    // Calling an empty std::function throws std::bad_function_call. The function posted after it
    // shows that the rest of the batch is still processed.
    scheduler.performFunctionInMainThread(std::function<void()>());
    scheduler.performFunctionInMainThread([&] { ++ran; });
    EXPECT_NO_THROW(scheduler.update(0.0f)) << "an empty function must not break the batch";
    EXPECT_EQ(ran, 1);
}

} // namespace
