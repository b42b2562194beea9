/*
 * Sets up the scheduler, script engine and view, then drives everything from one loop on the main
 * thread. Each pass of run() does the start-up block if `started` is false, polls events, and then
 * either produces a frame or sleeps for part of the time left. Restart and close requests only
 * leave a mark that the loop reads later, so the code that asked can finish first. The static
 * callback reaches the object through the file-level `instance`.
 */
#include "platform/Application.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/AudioEngine.h"
#include "base/AsyncTaskPool.h"
#include "base/AutoreleasePool.h"
#include "base/Scheduler.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "platform/GLView.h"
#include "platform/Log.h"
#include "platform/RenderTexture.h"
#include "platform/linux/EmulatorSettings.h"
#include "platform/linux/Locale.h"
#include "platform/linux/MonotonicClock.h"
#include "platform/linux/Termination.h"
#include "platform/linux/TimerSlack.h"
#include "platform/linux/UrlOpener.h"
#include "renderer/GLStateCache.h"

namespace korrin {

namespace {

Application* instance = nullptr;
// The destructor does not reset this, so the scheduler lives on until another Application replaces
// it or the process ends.
std::shared_ptr<Scheduler> scheduler;

struct LanguageMapping {
    int primaryId;
    Application::LanguageType language;
};

// The ids are distinct, so the order of rows does not matter. English has no row because it is the
// fallback.
constexpr LanguageMapping kLanguages[] = {
    {0x04, Application::LanguageType::CHINESE},   {0x0C, Application::LanguageType::FRENCH},
    {0x10, Application::LanguageType::ITALIAN},   {0x07, Application::LanguageType::GERMAN},
    {0x0A, Application::LanguageType::SPANISH},   {0x13, Application::LanguageType::DUTCH},
    {0x19, Application::LanguageType::RUSSIAN},   {0x12, Application::LanguageType::KOREAN},
    {0x11, Application::LanguageType::JAPANESE},  {0x0E, Application::LanguageType::HUNGARIAN},
    {0x16, Application::LanguageType::PORTUGUESE}, {0x01, Application::LanguageType::ARABIC},
    {0x14, Application::LanguageType::NORWEGIAN}, {0x15, Application::LanguageType::POLISH},
    {0x1F, Application::LanguageType::TURKISH},   {0x22, Application::LanguageType::UKRAINIAN},
    {0x18, Application::LanguageType::ROMANIAN},  {0x02, Application::LanguageType::BULGARIAN},
};

}  // namespace

// The product is truncated: 1000000000 ticks per second at 60 frames gives 16666666 ticks.
int64_t frameInterval(int64_t frequency, int framesPerSecond) {
    if (framesPerSecond <= 0 || frequency <= 0) return 0;
    return int64_t(double(frequency) * (1.0 / double(framesPerSecond)));
}

// With an interval of 16666666, 4000000 elapsed and a frequency of 1000000000, 12666666 ticks
// remain, which is 12 whole milliseconds, so the result is 11. With 2.9 ms left, 2 - 1 = 1 gives 0
// and the loop polls again without sleeping. Multiplying before dividing keeps the fraction from
// being lost early.
int64_t sleepBeforeFrame(int64_t interval, int64_t elapsed, int64_t frequency) {
    if (frequency <= 0 || elapsed >= interval) return 0;
    int64_t milliseconds = (interval - elapsed) * 1000 / frequency - 1;
    return milliseconds > 1 ? milliseconds : 0;
}

Application* Application::getInstance() { return instance; }

Application::LanguageType Application::languageFromPrimaryId(int primaryLanguageId) {
    for (const LanguageMapping& entry : kLanguages) {
        // The mask drops the sublanguage: 0x0804 becomes 0x04, Chinese, and 0x0409 becomes 0x09,
        // which matches no row.
        if (entry.primaryId == (primaryLanguageId & 0xFF)) return entry.language;
    }
    return LanguageType::ENGLISH;
}

Application::Application(const std::string& title, int width, int height)
    : frameClock{monotonicNow, monotonicFrequency}, title(title), requestedWidth(width), requestedHeight(height) {
    // Set before the other steps so that code they reach can already call getInstance().
    instance = this;
    scheduler = std::make_shared<Scheduler>();
    // The task pool's completion callbacks come back through this scheduler.
    AsyncTaskPool::setScheduler(scheduler);

    renderTexture = new RenderTexture(width, height);

    EventDispatcher::init();
    se::ScriptEngine::getInstance();
}

// The script engine goes before the view, so whatever it releases still finds the view and the
// instance in place. `instance` is cleared last.
Application::~Application() {
    AudioEngine::end();
    EventDispatcher::destroy();
    se::ScriptEngine::destroyInstance();
    // Its GL objects go while the view's context still exists.
    delete renderTexture;
    renderTexture = nullptr;
    delete view;
    view = nullptr;
    instance = nullptr;
}

GLView* Application::getView() {
    // Made on first use rather than in the constructor: only a whole object
    // reaches a derived class's getContextAttributes.
    if (!view && !viewCreated) {
        // Set before construction, so a nested getView() call gets null and does not build a
        // second view.
        viewCreated = true;
        // Zeros stand for whatever an override of getContextAttributes leaves unset.
        int pixelFormat = 0, depthFormat = 0, multisampleCount = 0;
        getContextAttributes(pixelFormat, depthFormat, multisampleCount);
        view = new GLView(this, title, requestedWidth, requestedHeight, pixelFormat, depthFormat, multisampleCount);
    }
    return view;
}

bool Application::onStartup() { return true; }
void Application::onPause() {}
void Application::onResume() {}

void Application::getContextAttributes(int& pixelFormat, int& depthFormat, int& multisampleCount) {
    pixelFormat = GLView::RGBA8888;
    depthFormat = GLView::D24S8;
    multisampleCount = 0;
}

// Clears the old run before the new one begins. Queued functions and schedules go first, so none
// left from the previous scripts fires into the new run, and the pool is drained after the
// engine's cleanup to free what that put there. The canvas callback has to be registered before
// onStartup(), where an override can start the engine.
bool Application::runStartupBlock() {
    std::shared_ptr<Scheduler> currentScheduler = scheduler;
    currentScheduler->removeAllFunctionsToBePerformedInMainThread();
    currentScheduler->unscheduleAll();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->cleanup();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EventDispatcher::init();
    glcache::reset();
    engine->addRegisterCallback(setCanvasCallback);
    return onStartup();
}

// The early returns come before the timer slack is touched; every exit after that point calls
// restoreTimerSlack first.
int Application::run() {
    if (!getView()) return RUN_NO_WINDOW;
    if (!view->getWindow()) return RUN_NO_WINDOW;
    // Drawing without GL functions would crash at the first call.
    if (!view->isGLReady()) return RUN_GL_SETUP_FAILED;

    setEmulatorGuiVisible(false);
    TimerSlackScope timerSlack;
    timerSlack.lower();
    const int64_t originalSlack = timerSlack.savedSlack();
    auto restoreTimerSlack = [&] {
        if (originalSlack == 0) return;
        log("Timer slack restored to %lld ns", static_cast<long long>(timerSlack.restore()));
    };

    // Taken before the first start-up block, so the first frame's elapsed time includes the time
    // that block took.
    int64_t last = frameClock.now();
    const int64_t frequency = frameClock.frequency();

    while (!view->windowShouldClose()) {
        // Worked out on every pass so that a new preferred frame rate applies from the next one.
        const int64_t interval = frameInterval(frequency, framesPerSecond);

        if (!started) {
            // Marked first: a restart that the start-up scripts themselves ask
            // for must survive to the next pass.
            started = true;
            if (!runStartupBlock()) {
                restoreTimerSlack();
                return RUN_STARTUP_FAILED;
            }
        }

        if (renderTextureMode) renderTexture->bind();
        view->pollEvents();
        if (terminationRequested()) {
            // A signal to end: no further frame, the loop test ends the run.
            close();
            continue;
        }

        // `started` is false here when the start-up scripts or an event handler asked for a
        // restart. No frame is made with scripts about to be replaced. `last` stays as it was, so
        // this wait counts towards the next frame's time.
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            continue;
        }

        const int64_t now = frameClock.now();
        const int64_t elapsed = now - last;
        if (elapsed >= interval) {
            // Set to `now` and not to `last + interval`, so lost time is never made up with a
            // burst of frames: after a 50 ms stall one frame runs with dt = 0.05.
            last = now;
            const float dt = float(elapsed) / float(frequency);
            scheduler->update(dt);
            EventDispatcher::dispatchTickEvent(dt);
            if (renderTextureMode) renderTexture->draw();
            view->swapBuffers();
            // Drained after presenting, so autoreleased objects stay valid for the whole frame.
            PoolManager::getInstance()->getCurrentPool()->clear();
        } else {
            const int64_t milliseconds = sleepBeforeFrame(interval, elapsed, frequency);
            if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }

    restoreTimerSlack();
    return RUN_CLOSED;
}

std::shared_ptr<Scheduler> Application::getScheduler() const { return scheduler; }

// A call made during a frame lets that frame finish and be presented; the start-up block runs on
// the next pass.
void Application::restartVM() { started = false; }

// Without a view the request is dropped, not remembered.
void Application::close() {
    if (view) view->setWindowShouldClose();
}

void Application::setPreferredFramesPerSecond(int fps) { framesPerSecond = fps; }

// Only records the size. The scripts' window size and the GL viewport follow when
// setCanvasCallback next runs.
void Application::updateViewSize(int width, int height) {
    viewSize.x = float(width);
    viewSize.y = float(height);
}

// 0 is a valid framebuffer name, so -1 marks the missing view.
int Application::getDefaultFramebuffer() const { return view ? view->getDefaultFramebuffer() : -1; }

float Application::getViewScale() const { return view ? view->getScale() : 1.0f; }

Application::LanguageType Application::getCurrentLanguage() const {
    return languageFromPrimaryId(primaryLanguageIdOfLocale(userLocaleName()));
}

std::string Application::getCurrentLanguageCode() const { return languageCodeOfLocale(userLocaleName()); }

int Application::getPlatform() const { return 0; }

std::string Application::getOSVersion() const { return "unknown Windows version"; }

bool Application::openURL(const std::string& url) { return openUrlWithDesktop(url); }

void Application::copyTextToClipboard(const std::string&) {}

void Application::setDisplayStats(bool show) {
    char script[100] = {};
    snprintf(script, sizeof(script), "kr.debug.setDisplayStats(%s);", show ? "true" : "false");
    se::ScriptEngine::getInstance()->evalString(script);
}

bool Application::isDisplayStats() {
    se::Value result;
    se::ScriptEngine::getInstance()->evalString("kr.debug.isDisplayStats();", -1, &result);
    // The type is checked first, so a result that is not a boolean reads as false.
    return result.isBoolean() && result.toBoolean();
}

// Scripts get the size divided by the whole part of the scale, while the viewport keeps the full
// size: 1920 x 1080 at scale 2 gives the scripts 960 x 540, and at 1.5 the divisor is 1. Without
// an application there is nothing to report, and that still counts as success.
bool Application::setCanvasCallback(se::Object*) {
    Application* application = instance;
    if (!application) return true;
    const Vec2& size = application->getViewSize();
    uint8_t divisor = uint8_t(int(application->getViewScale()));
    // A scale below 1 would truncate to 0; the scripts then see the plain size.
    if (divisor == 0) divisor = 1;
    char script[200];
    snprintf(script, sizeof(script), "window.innerWidth = %d; window.innerHeight = %d;", int(size.x / divisor),
             int(size.y / divisor));
    se::ScriptEngine::getInstance()->evalString(script, ptrdiff_t(std::char_traits<char>::length(script)));
    glcache::viewport(0, 0, GLsizei(size.x), GLsizei(size.y));
    // glClear leaves the depth buffer unchanged while depth writes are off.
    glDepthMask(GL_TRUE);
    return true;
}

}  // namespace korrin
