// The desktop application object: owns the GL view (window and context),
// creates the process-wide scheduler and runs the frame-paced main loop
// (poll events, advance the scheduler, send "gameTick", present, drain the
// autorelease pool). It also answers the platform queries that the global
// script functions expose.
//
// Design decisions:
// - Exactly one Application exists per process; getInstance() reaches it.
// - Frame pacing reads a 64-bit counter through an injectable FrameClock
//   (CLOCK_MONOTONIC in nanoseconds by default); the interval and sleep
//   arithmetic are the pure functions frameInterval / sleepBeforeFrame.
// - run() returns a status: 0 when the window was closed, nonzero when the
//   window, the GL set-up or the start-up operation failed.
// - The thread's timer slack is lowered for the whole run so that the short
//   sleeps are accurate, and restored when run() returns.
//
// Threading: main thread only. Other threads reach the main thread through
// the scheduler's queue (Scheduler::performFunctionInMainThread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/math/Vec2.h"

namespace se {
class Object;
}

namespace korrin {

class GLView;
class RenderTexture;
class Scheduler;

// A 64-bit counter and its frequency in ticks per second.
struct FrameClock {
    int64_t (*now)();
    int64_t (*frequency)();
};

// Counter ticks between two frames: trunc(frequency / framesPerSecond).
// A rate of 0 or less gives 0, so every pass renders and the loop never sleeps.
int64_t frameInterval(int64_t frequency, int framesPerSecond);

// Milliseconds to sleep before the next frame when `elapsed` of `interval`
// ticks have passed: the remainder less one, and 0 (do not sleep) unless at
// least 3 whole milliseconds remain.
int64_t sleepBeforeFrame(int64_t interval, int64_t elapsed, int64_t frequency);

// Exit status values of Application::run().
enum RunStatus : int {
    RUN_CLOSED = 0,          // the window was closed
    RUN_NO_WINDOW = 1,       // the window could not be created
    RUN_GL_SETUP_FAILED = 2, // OpenGL too old, or GLEW / framebuffer set-up failed
    RUN_STARTUP_FAILED = 3,  // onStartup() returned false
};

class Application {
public:
    enum class LanguageType : int32_t {
        ENGLISH = 0,
        CHINESE,
        FRENCH,
        ITALIAN,
        GERMAN,
        SPANISH,
        DUTCH,
        RUSSIAN,
        KOREAN,
        JAPANESE,
        HUNGARIAN,
        PORTUGUESE,
        ARABIC,
        NORWEGIAN,
        POLISH,
        TURKISH,
        UKRAINIAN,
        ROMANIAN,
        BULGARIAN,
    };

    static Application* getInstance();

    // Maps a Windows primary language id (low byte of a locale id) to the
    // script-visible language; unknown ids are English.
    static LanguageType languageFromPrimaryId(int primaryLanguageId);

    // `width` and `height` size the off-screen target only; the window takes
    // its size from the primary monitor.
    Application(const std::string& title, int width, int height);
    virtual ~Application();

    // Run at the first loop pass and after every restartVM(); false ends run().
    virtual bool onStartup();
    virtual void onPause();
    virtual void onResume();
    // Context format codes of GLView (pixel format 2, depth format 4, no multisampling).
    virtual void getContextAttributes(int& pixelFormat, int& depthFormat, int& multisampleCount);

    // The main loop; see RunStatus for the result.
    int run();

    std::shared_ptr<Scheduler> getScheduler() const;
    void restartVM();
    void close();
    void setPreferredFramesPerSecond(int fps);
    int getPreferredFramesPerSecond() const { return framesPerSecond; }
    const Vec2& getViewSize() const { return viewSize; }
    void updateViewSize(int width, int height);
    int getDefaultFramebuffer() const;
    float getViewScale() const;
    bool isRenderTextureMode() const { return renderTextureMode; }
    // The GL view (window and context), made on the first call (run() makes
    // it at the latest) with the context attributes of getContextAttributes.
    GLView* getView();
    bool hasView() const { return view != nullptr; }
    // The off-screen target, made with the window size; uninitialised unless someone calls init.
    RenderTexture* getRenderTexture() const { return renderTexture; }

    LanguageType getCurrentLanguage() const;
    std::string getCurrentLanguageCode() const;
    int getPlatform() const;
    std::string getOSVersion() const;
    bool openURL(const std::string& url);
    void copyTextToClipboard(const std::string& text);
    void setDisplayStats(bool show);
    bool isDisplayStats();

    // Script engine registration callback: tells the scripts the view size and
    // sets the viewport. Its argument is ignored.
    static bool setCanvasCallback(se::Object* global);

    // Replaces the frame counter (tests); the default reads CLOCK_MONOTONIC.
    void setFrameClock(const FrameClock& clock) { frameClock = clock; }

private:
    // The start-up block of a loop pass; returns what onStartup() returned.
    bool runStartupBlock();

    GLView* view = nullptr;
    RenderTexture* renderTexture = nullptr;
    int32_t framesPerSecond = 60;
    bool started = false;
    bool renderTextureMode = false;
    Vec2 viewSize;
    FrameClock frameClock;
    std::string title;
    int requestedWidth = 0;
    int requestedHeight = 0;
    bool viewCreated = false;
};

}  // namespace korrin
