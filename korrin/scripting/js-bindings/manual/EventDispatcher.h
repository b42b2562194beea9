// The single road by which native input and lifecycle events reach the
// scripts, plus a small publish-and-subscribe channel between native modules.
//
// The GL view hands in mouse, keyboard and resize records, the run loop the
// tick, the application delegate pause and resume. Script handlers are
// properties of the "jsb" object ("onMouseDown", "onKeyDown", "onResize",
// ...); only "gameTick" lives on the global object. Event objects are created
// once per engine start and reused by every later event of their kind.
//
// Design decisions:
// - While the script engine is not valid every script event is dropped
//   silently; custom-event listeners still run for pause and resume.
// - Custom-event listeners survive engine restarts; ids start at 1 and are
//   not reused (0 never names a listener).
// - "gameTick" is looked up until found, then cached until destroy.
//
// Threading: main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korrin {

struct MouseEvent {
    enum class Type : uint8_t { DOWN = 0, UP = 1, MOVE = 2, WHEEL = 3 };

    // Cursor position, or the wheel deltas for WHEEL.
    float x = 0.0f;
    float y = 0.0f;
    // Read only for DOWN and UP.
    uint16_t button = 0;
    Type type = Type::DOWN;
};

struct KeyboardEvent {
    enum class Action : uint8_t { PRESS = 0, RELEASE = 1, REPEAT = 2, UNKNOWN = 3 };

    int32_t key = 0;
    Action action = Action::UNKNOWN;
    bool altKeyActive = false;
    bool ctrlKeyActive = false;
    bool metaKeyActive = false;
    bool shiftKeyActive = false;
};

struct TouchInfo {
    float x = 0.0f;
    float y = 0.0f;
    int32_t index = 0;
};

struct TouchEvent {
    enum class Type : uint8_t { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3 };

    std::vector<TouchInfo> touches;
    Type type = Type::BEGAN;
};

class CustomEvent {
public:
    CustomEvent() = default;
    explicit CustomEvent(std::string eventName) : name(std::move(eventName)) {}
    virtual ~CustomEvent() = default;

    std::string name;
    // No sender fills these and no listener reads them.
    uint32_t args[10] = {};
};

using CustomEventListener = std::function<void(const CustomEvent&)>;

class EventDispatcher {
public:
    // Registers the before-cleanup hook that calls destroy; run again after
    // every restart.
    static void init();
    static void destroy();

    static void dispatchMouseEvent(const MouseEvent& mouseEvent);
    static void dispatchKeyboardEvent(const KeyboardEvent& keyboardEvent);
    static void dispatchTouchEvent(const TouchEvent& touchEvent);
    static void dispatchResizeEvent(int32_t width, int32_t height);
    static void dispatchOrientationChangeEvent(int32_t rotation);
    // Once per frame after the scheduler update; dt is not passed on.
    static void dispatchTickEvent(float dt);
    static void dispatchOnPauseEvent();
    static void dispatchOnResumeEvent();

    static uint32_t addCustomEventListener(const std::string& eventName, const CustomEventListener& listener);
    static void removeCustomEventListener(const std::string& eventName, uint32_t listenerID);
    static void removeAllCustomEventListeners(const std::string& eventName);
    static void dispatchCustomEvent(const CustomEvent& event);
};

}  // namespace korrin
