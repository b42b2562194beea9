// The application object and its run loop, against a real window under Xvfb.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <vector>

#include "base/AutoreleasePool.h"
#include "base/Ref.h"
#include "base/Scheduler.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/Termination.h"
#include "platform/linux/TimerSlack.h"

namespace {

using korrin::Application;

// An application whose start-up operation is the test's.
class TestApplication : public Application {
public:
    // The size passed here is a request; the window tests show that the view gets a different
    // height.
    TestApplication() : Application("application test", 1920, 1080) {}
    // Counts before calling `startup`, so the callback already reads 1 during the first start.
    // Without a callback the start succeeds; returning false makes run() end with a failure.
    bool onStartup() override {
        ++startups;
        return startup ? startup() : true;
    }
    std::function<bool()> startup;
    int startups = 0;
};

// Schedules `callback` on every frame of the application's scheduler.
void everyFrame(TestApplication& app, const std::function<void(float)>& callback) {
    // Has to be called from `startup` or later, because run() cancels earlier timers before
    // onStartup. Interval 0 means one call per scheduler update.
    app.getScheduler()->schedule(callback, &app, 0.0f, false, "test frame");
}

// monotonicNow() counts nanoseconds, hence the division by 1e9.
double secondsSince(int64_t start) { return double(korrin::monotonicNow() - start) / 1e9; }

TEST(FramePacing, interval_is_truncated_frequency_over_rate_and_zero_for_no_rate) {
    struct Case { int64_t frequency; int fps; int64_t interval; };
    // 10000000 / 60 is 166666.67 and is cut to 166666, not rounded up. A rate of zero or less and
    // a frequency of zero both give 0, which the loop takes as "no waiting".
    const Case cases[] = {
        {10000000, 60, 166666},
        {10000000, 30, 333333},
        {1000000000, 60, 16666666},
        {1000000000, 1, 1000000000},
        {10000000, 0, 0},
        {10000000, -5, 0},
        {0, 60, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korrin::frameInterval(c.frequency, c.fps), c.interval)
            << "frequency " << c.frequency << ", " << c.fps << " fps";
    }
}

TEST(FramePacing, sleeps_only_when_three_milliseconds_remain_and_wakes_one_early) {
    // interval and elapsed are in ticks of the counter, frequency is in ticks per second, and only
    // the result is in milliseconds.
    struct Case { int64_t interval, elapsed, frequency, sleepMs; };
    // The threshold is exact to one tick. At 10 MHz a millisecond is 10000 ticks: 166666 - 136666
    // = 30000 ticks are 3 ms and give a sleep of 2, while one tick more elapsed leaves 29999 and
    // gives 0. The row at 1 GHz has the same 16.67 ms left as the first one and must give the same
    // 15.
    const Case cases[] = {
        {166666, 0, 10000000, 15},        // 16.67 ms remain -> 16 - 1
        {166666, 136666, 10000000, 2},    // exactly 3 ms remain -> 2
        {166666, 136667, 10000000, 0},    // 2.9999 ms remain: poll, do not sleep
        {166666, 146666, 10000000, 0},    // 2 ms remain
        {166666, 166666, 10000000, 0},    // due now
        {166666, 500000, 10000000, 0},    // late
        {0, 0, 10000000, 0},              // no rate: never sleep
        {16666666, 0, 1000000000, 15},
        {166666, 0, 0, 0},                // no frequency: no division
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korrin::sleepBeforeFrame(c.interval, c.elapsed, c.frequency), c.sleepMs)
            << "interval " << c.interval << ", elapsed " << c.elapsed;
    }
}

TEST(ApplicationLanguage, primary_language_ids_map_to_script_languages) {
    using L = Application::LanguageType;
    struct Case { int primaryId; L language; };
    // Ids without an entry fall back to ENGLISH, as do Swedish and 0x00. The low byte is taken
    // first: 0x0407 becomes 0x07, which is German.
    const Case cases[] = {
        {0x09, L::ENGLISH},  {0x04, L::CHINESE},    {0x0C, L::FRENCH},     {0x10, L::ITALIAN},
        {0x07, L::GERMAN},   {0x0A, L::SPANISH},    {0x13, L::DUTCH},      {0x19, L::RUSSIAN},
        {0x12, L::KOREAN},   {0x11, L::JAPANESE},   {0x0E, L::HUNGARIAN},  {0x16, L::PORTUGUESE},
        {0x01, L::ARABIC},   {0x14, L::NORWEGIAN},  {0x15, L::POLISH},     {0x1F, L::TURKISH},
        {0x22, L::UKRAINIAN}, {0x18, L::ROMANIAN},  {0x02, L::BULGARIAN},
        {0x0407, L::GERMAN},  // a whole locale id: only the low byte counts
        {0x041D, L::ENGLISH}, // Swedish has no script language
        {0x00, L::ENGLISH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Application::languageFromPrimaryId(c.primaryId), c.language) << std::hex << c.primaryId;
    }
    // The table above would still pass if the enumerators were reordered; these two lines pin
    // their numeric values.
    EXPECT_EQ(int(L::GERMAN), 4);
    EXPECT_EQ(int(L::BULGARIAN), 18);
}

// ---------------------------------------------------------------------------
// With a window (Xvfb, 1920 x 1080 screen)

TEST(ApplicationWindow, window_is_monitor_wide_and_100_pixels_less_high) {
    TestApplication app;
    // Fatal because the window is handed to GLFW next.
    ASSERT_NE(app.getView()->getWindow(), nullptr);
    int width = 0, height = 0;
    glfwGetWindowSize(app.getView()->getWindow(), &width, &height);
    EXPECT_EQ(width, 1920);
    // 1080 - 100 = 980; the width is taken over from the monitor unchanged.
    EXPECT_EQ(height, 980);
    EXPECT_FLOAT_EQ(app.getViewSize().x, 1920.0f) << "the view size follows the window, not the 1920 x 1080 asked for";
    EXPECT_FLOAT_EQ(app.getViewSize().y, 980.0f);
    EXPECT_FLOAT_EQ(app.getViewScale(), 1.0f);
    EXPECT_EQ(Application::getInstance(), &app);
}

TEST(ApplicationWindow, context_has_depth_and_stencil_and_compatibility_functions) {
    TestApplication app;
    // Fatal because the GL calls below go through pointers that are loaded during set-up.
    ASSERT_TRUE(app.getView()->isGLReady());
    GLint depth = 0, stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil, 8);
    // GLEW declares this as a function pointer, which stays null until the entry point has been
    // loaded.
    EXPECT_NE(glGenFramebuffers, nullptr);
    EXPECT_EQ(app.getDefaultFramebuffer(), 0);
    // Fixed-function calls exist only in a compatibility profile.
    glMatrixMode(GL_MODELVIEW);
    // In a core profile glMatrixMode would leave GL_INVALID_OPERATION behind. The query also picks
    // up an error left by an earlier call, so the context has to be free of errors up to here.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Runs the loop for about one second at `fps` (0: keep the default 60, set
// from onStartup otherwise, so the change lands on a running loop) and
// returns the ticks seen; `status` receives run()'s result.
int ticksInOneSecond(int fps, int& status) {
    TestApplication app;
    int ticks = 0;
    // 0 stands for "no tick yet". The clock starts at the first tick and not at run(), so the time
    // spent on start-up does not shorten the measured second.
    int64_t start = 0;
    app.startup = [&] {
        if (fps != 0) app.setPreferredFramesPerSecond(fps);
        everyFrame(app, [&](float) {
            if (start == 0) start = korrin::monotonicNow();
            ++ticks;
            // Requests the end from inside a frame; run() then returns and its result goes to
            // `status`.
            if (secondsSince(start) >= 1.0) app.close();
        });
        return true;
    };
    status = app.run();
    return ticks;
}

TEST(ApplicationRunLoop, ticks_arrive_at_the_frame_rate_and_close_ends_run_with_status_0) {
    int status = -1;
    const int ticks = ticksInOneSecond(0, status);
    EXPECT_EQ(status, korrin::RUN_CLOSED);
    // About 60 in the second; loose bounds, this is not a speed test.
    EXPECT_GE(ticks, 30);
    EXPECT_LE(ticks, 75);
}

TEST(ApplicationRunLoop, a_rate_change_applies_from_the_next_pass) {
    int status = -1;
    const int ticks = ticksInOneSecond(20, status);
    EXPECT_EQ(status, korrin::RUN_CLOSED);
    EXPECT_GE(ticks, 12);
    // The upper bound lies below the lower bound of 30 in the test above, so a loop still running
    // at the default rate cannot pass here.
    EXPECT_LE(ticks, 25) << "about 20, far below the default 60";
}

TEST(ApplicationRunLoop, timer_slack_is_lowered_while_running_and_restored_after) {
    const int64_t before = korrin::getTimerSlack();
    // The slack has to start above 1, or lowering it to 1 could not be told from leaving it alone.
    ASSERT_GT(before, 1);
    TestApplication app;
    int64_t during = -1;
    app.startup = [&] {
        // Read inside onStartup, which shows that the slack is lowered before the application's
        // own start-up code runs.
        during = korrin::getTimerSlack();
        everyFrame(app, [&](float) { app.close(); });
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(korrin::getTimerSlack(), before);
}

TEST(ApplicationRunLoop, cleared_frame_reads_back_the_clear_colour) {
    TestApplication app;
    std::vector<unsigned char> pixel(4, 0);
    std::vector<unsigned char> corner(4, 0);
    app.startup = [&] {
        everyFrame(app, [&](float) {
            // 0.5 maps to 127.5 of 255 and is expected as 128.
            glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // Read within the same frame, before the buffers are swapped, because the contents of
            // the back buffer are undefined after a swap.
            glReadPixels(960, 490, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
            // Pixel (1919, 979) is the last one of a 1920 x 980 buffer, so the clear has to cover
            // the whole window.
            glReadPixels(1919, 979, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
            app.close();
        });
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_EQ(pixel, (std::vector<unsigned char>{255, 128, 0, 255}));
    EXPECT_EQ(corner, (std::vector<unsigned char>{255, 128, 0, 255}));
}

// A Ref that counts its destructions.
struct CountedRef : korrin::Ref {
    // Keeps a reference, so the counter has to outlive the object.
    explicit CountedRef(int& counter) : destroyed(counter) {}
    ~CountedRef() override { ++destroyed; }
    int& destroyed;
};

TEST(ApplicationRunLoop, startup_block_drops_timers_queue_and_pool_before_onStartup) {
    TestApplication app;
    bool queuedRan = false;
    bool timerRan = false;
    int destroyed = 0;
    // A queued function, a timer and an autoreleased object are all left over from before run(),
    // and none may survive into the start.
    app.getScheduler()->performFunctionInMainThread([&] { queuedRan = true; });
    app.getScheduler()->schedule([&](float) { timerRan = true; }, &app, 0.0f, false, "before run");
    (new CountedRef(destroyed))->autorelease();

    // Both values start as the opposite of what is expected, so the test also fails if onStartup
    // is not called.
    bool timerScheduledAtStartup = true;
    int destroyedAtStartup = -1;
    app.startup = [&] {
        timerScheduledAtStartup = app.getScheduler()->isScheduled("before run", &app);
        destroyedAtStartup = destroyed;
        // Keeps the loop going past start-up, so a queued function or timer that survived would
        // get its turn before the flags are checked.
        app.getScheduler()->schedule([&](float) { app.close(); }, &app, 0.0f, 2, 0.0f, false, "close");
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_FALSE(timerScheduledAtStartup) << "timers are cancelled before onStartup";
    EXPECT_EQ(destroyedAtStartup, 1) << "the autorelease pool is cleared before onStartup";
    EXPECT_FALSE(queuedRan) << "queued functions are dropped, not run";
    EXPECT_FALSE(timerRan);
}

TEST(ApplicationRunLoop, restart_from_a_timer_completes_the_frame_then_reruns_startup) {
    TestApplication app;
    int framesAfterRestart = 0;
    app.startup = [&] {
        // `startups` has already been counted up here, so 1 means the first start and 2 the start
        // after restartVM().
        if (app.startups == 1) {
            // Would ask for a restart on each frame if it survived the first one; the count of
            // exactly two starts rules that out.
            everyFrame(app, [&](float) { app.restartVM(); });
        } else {
            everyFrame(app, [&](float) {
                if (++framesAfterRestart == 3) app.close();
            });
        }
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_EQ(app.startups, 2);
    EXPECT_EQ(framesAfterRestart, 3) << "the first start's timer is gone after the restart";
}

TEST(ApplicationRunLoop, failed_startup_ends_run_with_failure_and_restores_timer_slack) {
    const int64_t before = korrin::getTimerSlack();
    TestApplication app;
    app.startup = [] { return false; };
    // A failed start takes a different way out of run(), and the slack has to be restored on that
    // way too. One start is counted, so there is no second attempt.
    EXPECT_EQ(app.run(), korrin::RUN_STARTUP_FAILED);
    EXPECT_EQ(app.startups, 1);
    EXPECT_EQ(korrin::getTimerSlack(), before);
}

TEST(ApplicationRunLoop, gl_older_than_1_5_ends_run_at_once_with_failure) {
    // Mesa reports the version it is told to: the driver looks like OpenGL 1.4.
    setenv("MESA_GL_VERSION_OVERRIDE", "1.4", 1);
    // Built after the variable is set, because the GL context is created along with the
    // application.
    TestApplication app;
    EXPECT_FALSE(app.getView()->isGLReady());
    EXPECT_FLOAT_EQ(app.getViewSize().x, 0.0f) << "the view size is not reported";
    // The failed set-up does not stop construction; it is reported by run(), which returns before
    // onStartup.
    EXPECT_EQ(app.run(), korrin::RUN_GL_SETUP_FAILED);
    EXPECT_EQ(app.startups, 0) << "nothing runs without GL functions";
}

TEST(ApplicationRunLoop, termination_signal_closes_the_window_and_ends_with_status_0) {
    // The request is state of the whole process, so one left from before would close this loop too
    // early.
    korrin::clearTerminationRequest();
    // Installed before the signal is raised; the default action of SIGTERM would end the test
    // process.
    korrin::installTerminationHandler();
    TestApplication app;
    int ticks = 0;
    app.startup = [&] {
        everyFrame(app, [&](float) {
            // raise() returns after the handler has run on this thread. The count stays at 2, so
            // the loop does not start a third frame once the request is in.
            if (++ticks == 2) raise(SIGTERM);
        });
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_EQ(ticks, 2);
    korrin::clearTerminationRequest();  // the watchdog the signal armed would end this process
}

// A counter the test drives: every read returns the next scripted value.
std::vector<int64_t> scriptedTimes;
// Index of the next read. It sits at namespace scope, like the list, because scriptedNow is a
// plain function and can capture nothing.
size_t scriptedIndex = 0;
int64_t scriptedNow() {
    // Past the end of the list the last value repeats, so time stands still instead of the read
    // going out of bounds.
    int64_t value = scriptedTimes[scriptedIndex < scriptedTimes.size() ? scriptedIndex : scriptedTimes.size() - 1];
    ++scriptedIndex;
    return value;
}
// One tick is 100 ns, which makes the default interval at 60 fps 166666 ticks.
int64_t tenMegahertz() { return 10000000; }

TEST(ApplicationRunLoop, frame_after_a_stall_gets_the_whole_stall_as_dt_without_catch_up) {
    // run() reads `last`, then one read per pass: a first frame (which only
    // starts the timer), a 2-second stall, then a frame one interval later.
    scriptedTimes = {0, 166666, 20166666, 20333332};
    // Reset before run(), so that its first read gets the first scripted value.
    scriptedIndex = 0;
    TestApplication app;
    app.setFrameClock({scriptedNow, tenMegahertz});
    std::vector<float> dts;
    app.startup = [&] {
        // An interval-0 timer fires once per update with the whole dt.
        app.getScheduler()->schedule([&](float dt) {
            dts.push_back(dt);
            if (dts.size() == 2) app.close();
        }, &app, 0.0f, false, "dt");
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    ASSERT_EQ(dts.size(), 2u);
    // (20166666 - 166666) / 10000000 = 2.0 s, delivered in a single call.
    EXPECT_NEAR(dts[0], 2.0f, 1e-6f) << "the stall is not clamped and not split into catch-up frames";
    // (20333332 - 20166666) / 10000000 = 0.0166666 s, so the frame after the stall is an ordinary
    // one again.
    EXPECT_NEAR(dts[1], 0.0166666f, 1e-4f);
}

// With a constant reading the elapsed time stays 0, and a positive interval would never come due.
int64_t frozenNow() { return 5; }

TEST(ApplicationRunLoop, rate_of_zero_renders_every_pass_without_waiting_for_time) {
    TestApplication app;
    app.setFrameClock({frozenNow, tenMegahertz});
    int ticks = 0;
    app.startup = [&] {
        // Makes the interval 0, so each pass renders without time having moved; dt is 0 for the
        // same reason.
        app.setPreferredFramesPerSecond(0);
        everyFrame(app, [&](float dt) {
            EXPECT_EQ(dt, 0.0f);
            if (++ticks == 5) app.close();
        });
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED) << "a frozen clock renders only because the interval is 0";
    EXPECT_EQ(ticks, 5);
}

TEST(ApplicationRunLoop, canvas_callback_sets_the_viewport_to_the_view_size) {
    TestApplication app;
    ASSERT_NE(app.getView(), nullptr);
    // A wrong viewport is set first, so the expected size can come only from the callback.
    glViewport(0, 0, 10, 10);
    // Called directly with null and without a script engine having been started by this test.
    EXPECT_TRUE(Application::setCanvasCallback(nullptr));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1920);
    EXPECT_EQ(viewport[3], 980);
    // Starts as GL_FALSE, so the query has to write GL_TRUE: the callback must leave depth writes
    // on.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
}

// The first start of the script engine inside the loop: the start-up block
// registered the canvas callback, so the scripts see the view size.
TEST(ApplicationScripts, scripts_see_the_view_size_and_display_stats_go_through_kr_debug) {
    TestApplication app;
    int innerWidth = 0, innerHeight = 0;
    // Both flags start as the opposite of the expected result, so a start-up that stops early
    // cannot pass.
    bool shownAfterTrue = false, shownAfterFalse = true;
    app.startup = [&] {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        // Returning false turns a failed engine start into a failed run(), which the check on
        // RUN_CLOSED reports.
        if (!engine->start()) return false;
        se::Value value;
        engine->evalString("window.innerWidth", -1, &value);
        innerWidth = value.toInt32();
        engine->evalString("window.innerHeight", -1, &value);
        innerHeight = value.toInt32();
        engine->evalString("var kr = {debug: {shown: false,"
                           " setDisplayStats: function (v) { this.shown = v; },"
                           " isDisplayStats: function () { return this.shown; }}};");
        app.setDisplayStats(true);
        shownAfterTrue = app.isDisplayStats();
        app.setDisplayStats(false);
        shownAfterFalse = app.isDisplayStats();
        // One frame is enough, since the values were collected during start-up and are checked
        // after run() returns.
        everyFrame(app, [&](float) { app.close(); });
        return true;
    };
    EXPECT_EQ(app.run(), korrin::RUN_CLOSED);
    EXPECT_EQ(innerWidth, 1920);
    EXPECT_EQ(innerHeight, 980);
    EXPECT_TRUE(shownAfterTrue);
    EXPECT_FALSE(shownAfterFalse);
}

}  // namespace
