// Script event dispatcher: what each native event writes and which handler
// on "jsb" (or the global "gameTick") it calls; custom-event listeners.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/ScriptTestEnv.h"

using korrin::CustomEvent;
using korrin::EventDispatcher;
using korrin::KeyboardEvent;
using korrin::MouseEvent;
using korrin::TouchEvent;
using korrin::testing::captureScriptLog;
using korrin::testing::ScriptEngineTest;

namespace {

// Handlers made by record() append one line per call to a script-side array, so a test can compare
// the call order and the exact contents of each event as a single string.
class DispatcherTest : public ScriptEngineTest {
protected:
    // The base set-up has to come first, because eval() needs the engine it brings up.
    void SetUp() override {
        ScriptEngineTest::SetUp();
        // The event is turned into JSON inside the call, not kept by reference: the dispatcher
        // reuses its event objects, so a kept reference would show the values of a later event.
        // JSON.stringify lists such properties in the order they were first added, so the expected
        // strings also pin the order in which the dispatcher writes them.
        eval("var seen = []; function record(name) { return function (e) { seen.push(name + ' ' + JSON.stringify(e)); }; }");
    }
    // Reading also empties the log, so a second call in the same test returns only what arrived
    // since the first. With no calls logged it returns an empty string.
    std::string seen() { return eval("var s = seen.join('\\n'); seen = []; s").toString(); }
};

// For a WHEEL event x and y carry the scroll amounts, not a position.
MouseEvent mouse(MouseEvent::Type type, float x, float y, uint16_t button = 0) {
    MouseEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.button = button;
    return event;
}

// The flags run alt, ctrl, meta, shift, the same order in which the script object lists them.
KeyboardEvent key(KeyboardEvent::Action action, int32_t code, bool alt = false, bool ctrl = false, bool meta = false,
                  bool shift = false) {
    KeyboardEvent event;
    event.action = action;
    event.key = code;
    event.altKeyActive = alt;
    event.ctrlKeyActive = ctrl;
    event.metaKeyActive = meta;
    event.shiftKeyActive = shift;
    return event;
}

}  // namespace

// All four mouse handlers receive one shared object, and each event type overwrites only its own
// fields. Whatever an earlier event wrote stays visible to the later handlers.
TEST_F(DispatcherTest, mouse_events_write_their_fields_and_keep_the_others) {
    eval("jsb.onMouseDown = record('down'); jsb.onMouseUp = record('up');"
         "jsb.onMouseMove = record('move'); jsb.onMouseWheel = record('wheel');");
    // Button 9 must not show up anywhere in the log: a move ignores the native button, so the
    // script object has no such property until the first DOWN adds it.
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::MOVE, 10.5f, 20.0f, 9));
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 11.0f, 21.0f, 2));
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::MOVE, 12.0f, 22.0f, 7));
    // The 0 and -3 go to wheelDeltaX and wheelDeltaY. The position stays at 12, 22 from the move
    // before it.
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::WHEEL, 0.0f, -3.0f));
    // UP replaces button 2 with 1 and leaves the wheel deltas as they were, so a handler can see
    // deltas that belong to an earlier event.
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::UP, 13.0f, 23.0f, 1));
    EXPECT_EQ(seen(),
              "move {\"x\":10.5,\"y\":20}\n"                  // a first move has no "button"
              "down {\"x\":11,\"y\":21,\"button\":2}\n"
              "move {\"x\":12,\"y\":22,\"button\":2}\n"       // a move leaves the last button
              "wheel {\"x\":12,\"y\":22,\"button\":2,\"wheelDeltaX\":0,\"wheelDeltaY\":-3}\n"
              "up {\"x\":13,\"y\":23,\"button\":1,\"wheelDeltaX\":0,\"wheelDeltaY\":-3}");
}

// The button in the result can only come from the DOWN that nobody handled, since a move writes
// none. The position 5, 6 of that DOWN is then replaced by 7, 8.
TEST_F(DispatcherTest, mouse_event_object_is_written_even_without_a_handler) {
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 5.0f, 6.0f, 1));
    eval("jsb.onMouseMove = record('move');");
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::MOVE, 7.0f, 8.0f));
    EXPECT_EQ(seen(), "move {\"button\":1,\"x\":7,\"y\":8}");
}

// PRESS and REPEAT share onKeyDown and differ in the "repeat" field; RELEASE goes to onKeyUp.
TEST_F(DispatcherTest, keyboard_events_reach_onKeyDown_and_onKeyUp_with_all_six_fields) {
    eval("jsb.onKeyDown = record('down'); jsb.onKeyUp = record('up');");
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 65));
    // The flags in order mean ctrl and shift are held, and alt and meta are not.
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::REPEAT, 65, false, true, false, true));
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::RELEASE, 65, true, false, true, false));
    // An UNKNOWN action calls neither handler, so key 66 is missing from the expected log.
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::UNKNOWN, 66));
    EXPECT_EQ(seen(),
              "down {\"altKey\":false,\"ctrlKey\":false,\"metaKey\":false,\"shiftKey\":false,\"repeat\":false,\"keyCode\":65}\n"
              "down {\"altKey\":false,\"ctrlKey\":true,\"metaKey\":false,\"shiftKey\":true,\"repeat\":true,\"keyCode\":65}\n"
              "up {\"altKey\":true,\"ctrlKey\":false,\"metaKey\":true,\"shiftKey\":false,\"repeat\":false,\"keyCode\":65}");
}

// Unlike mouse events, a key event looks for its handler before it writes. The script keeps a
// reference to the shared object, which makes any later write to it visible.
TEST_F(DispatcherTest, key_without_handler_leaves_the_keyboard_object_unwritten) {
    eval("var kept; jsb.onKeyDown = function (e) { kept = e; };");
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 65));
    eval("delete jsb.onKeyDown;");
    // If this press were written, the kept object would read "90 true". It still reads "65 false"
    // from the first press.
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 90, true));
    EXPECT_EQ(eval("kept.keyCode + ' ' + kept.altKey").toString(), "65 false");
}

// These events check that the handler is callable and not merely present, so a wrong value under
// the name costs neither a call nor an error report.
TEST_F(DispatcherTest, resize_and_orientation_need_a_function) {
    eval("jsb.onResize = { notCallable: true };");
    auto output = captureScriptLog([] { EventDispatcher::dispatchResizeEvent(800, 600); });
    EXPECT_EQ(output.err, "") << "a plain object under onResize is skipped silently";

    eval("var kept; jsb.onResize = function (e) { kept = e; seen.push('resize ' + JSON.stringify(e)); };");
    EventDispatcher::dispatchResizeEvent(1024, 768);
    EXPECT_EQ(seen(), "resize {\"width\":1024,\"height\":768}") << "the skipped resize wrote nothing";

    eval("jsb.onOrientationChanged = record('orientation');");
    // The native angle is passed on unchanged as "rotation", the only field of this event.
    EventDispatcher::dispatchOrientationChangeEvent(90);
    EXPECT_EQ(seen(), "orientation {\"rotation\":90}");
}

// For mouse events any object under the handler name is called without a check that it is a
// function. The failure therefore shows up in the error log, where a resize event would stay
// silent.
TEST_F(DispatcherTest, non_callable_mouse_handler_is_attempted_and_reported) {
    eval("jsb.onMouseDown = { notCallable: true };");
    auto output = captureScriptLog([] { EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 1, 2, 0)); });
    EXPECT_NE(output.err.find("Invoking function"), std::string::npos) << output.err;

    // The dispatcher carries on with the next event.
    eval("jsb.onMouseDown = record('down');");
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 3, 4, 0));
    EXPECT_EQ(seen(), "down {\"button\":0,\"x\":3,\"y\":4}") << "the failed call's event had written the object";
}

// The exception must end at the call into script and not reach the native caller, or the second
// dispatch inside the same lambda would be skipped.
TEST_F(DispatcherTest, throwing_handler_is_reported_and_the_next_event_still_arrives) {
    // The counter goes up before the throw, so it counts arrivals, including the one that fails.
    // Only the first call throws.
    eval("var n = 0; jsb.onKeyDown = function (e) { n++; if (n === 1) throw new Error('key broke'); };");
    auto output = captureScriptLog([] {
        EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 65));
        EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 65));
    });
    EXPECT_NE(output.err.find("ERROR: Uncaught Error: key broke"), std::string::npos) << output.err;
    // A count of 2 proves that the handler stayed installed and was called again after its
    // exception.
    EXPECT_EQ(eval("n").toNumber(), 2.0);
}

// Every touch event hands the same script array to its handler. A handler that wants to keep the
// touches has to copy them, because the next event changes both the contents and the length.
TEST_F(DispatcherTest, touches_fill_the_shared_array_from_a_growing_pool) {
    eval("var kept = []; jsb.onTouchStart = function (list) { kept.push(list); seen.push('start ' + JSON.stringify(list)); };"
         "jsb.onTouchEnd = record('end');");
    TouchEvent five;
    five.type = TouchEvent::Type::BEGAN;
    for (int i = 0; i < 5; ++i) {
        // The initialiser order is x, y, identifier. Touch 3, for example, is at 3, 30 with
        // identifier 103.
        five.touches.push_back({float(i), float(10 * i), i + 100});
    }
    EventDispatcher::dispatchTouchEvent(five);
    TouchEvent three;
    // Fewer touches than before: the array must shrink from 5 to 3, or two stale touches of the
    // first event would still be listed.
    three.type = TouchEvent::Type::ENDED;
    for (int i = 0; i < 3; ++i) {
        three.touches.push_back({1.5f, 2.5f, i});
    }
    EventDispatcher::dispatchTouchEvent(three);
    const std::string s = seen();
    // Each coordinate is written twice, as client and page value. The comma after the closing
    // brace shows that further touches follow.
    EXPECT_NE(s.find("start [{\"identifier\":100,\"clientX\":0,\"pageX\":0,\"clientY\":0,\"pageY\":0},"), std::string::npos) << s;
    EXPECT_NE(s.find("end [{\"identifier\":0,\"clientX\":1.5,\"pageX\":1.5,\"clientY\":2.5,\"pageY\":2.5},"), std::string::npos) << s;
    // kept[0] was stored during the five-touch event, yet its length is now that of the later
    // event.
    EXPECT_EQ(eval("kept[0].length").toNumber(), 3.0) << "one array, now 3 long";
}

TEST_F(DispatcherTest, game_tick_is_looked_up_until_defined_then_cached) {
    // Without a gameTick these two calls do nothing, and the failed lookup must not be remembered,
    // or the definition below would not be found.
    EventDispatcher::dispatchTickEvent(0.016f);
    EventDispatcher::dispatchTickEvent(0.016f);
    eval("var ticks = []; function gameTick(ms) { ticks.push(ms); }");
    EventDispatcher::dispatchTickEvent(0.016f);
    // The pause makes the clock readings of two ticks differ by a known amount. The check below
    // asks for 4 ms out of the 5, which leaves room for rounding.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EventDispatcher::dispatchTickEvent(0.016f);
    // Assigning a new function to the global does not reach the dispatcher, which holds on to the
    // function it found first. The third entry in "ticks" comes from the dispatch after this line.
    eval("var replaced = 0; gameTick = function () { replaced++; };");
    EventDispatcher::dispatchTickEvent(0.016f);

    EXPECT_EQ(eval("ticks.length").toNumber(), 3.0) << "the first definition stays cached";
    EXPECT_EQ(eval("replaced").toNumber(), 0.0);
    EXPECT_TRUE(eval("ticks[0] >= 0 && ticks[1] >= ticks[0] + 4 && ticks[2] >= ticks[1]").toBoolean())
        << eval("ticks.join(',')").toString();
}

// The value handed to gameTick is a clock reading and not the delta passed to the dispatcher: a
// delta of 0 still gives the elapsed time.
TEST_F(DispatcherTest, game_tick_argument_is_milliseconds_in_whole_microseconds) {
    eval("var last; function gameTick(ms) { last = ms; }");
    EventDispatcher::dispatchTickEvent(0.0f);
    const double ms = eval("last").toNumber();
    EXPECT_GE(ms, 0.0);
    EXPECT_LT(ms, 60000.0) << "counted from the engine's start";
    const double micro = ms * 1000.0;
    // A reading of 12.345 ms gives 12345 and passes; 12.3456 ms would give 12345.6, which is 0.4
    // from the nearest whole number, and fail. The tolerance only absorbs floating-point error.
    EXPECT_NEAR(micro, std::round(micro), 1e-3);
}

// One native call serves two audiences: custom-event listeners registered under a fixed name, and
// a jsb handler that is called without arguments.
TEST_F(DispatcherTest, pause_and_resume_reach_listeners_then_jsb_handlers) {
    std::vector<std::string> order;
    const uint32_t pauseId = EventDispatcher::addCustomEventListener("event_on_pause", [&](const CustomEvent& e) {
        order.push_back("native " + e.name);
    });
    EventDispatcher::addCustomEventListener("event_on_resume", [&](const CustomEvent& e) {
        order.push_back("native " + e.name);
    });
    eval("jsb.onPause = function () { seen.push('pause ' + arguments.length); };"
         "jsb.onResume = function () { seen.push('resume'); };");
    EventDispatcher::dispatchOnPauseEvent();
    EventDispatcher::dispatchOnResumeEvent();
    EXPECT_EQ(order, (std::vector<std::string>{"native event_on_pause", "native event_on_resume"}));
    EXPECT_EQ(seen(), "pause 0\nresume");
    EventDispatcher::removeCustomEventListener("event_on_pause", pauseId);
}

// Script state held by the dispatcher belongs to one run of the engine, while custom-event
// listeners are native and outlast it.
TEST_F(DispatcherTest, restart_recreates_event_objects_and_keeps_listeners) {
    int pauses = 0;
    EventDispatcher::addCustomEventListener("event_on_pause", [&](const CustomEvent&) { ++pauses; });
    eval("jsb.onMouseDown = record('down'); function gameTick() { seen.push('old tick'); }");
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 1, 1, 3));
    EventDispatcher::dispatchTickEvent(0);

    // The handle scope belongs to the isolate, so it has to be closed before the engine is cleaned
    // up and opened again on the new isolate after the restart.
    scope.reset();
    engine->cleanup();
    // While the engine is down, script events are dropped; listeners still run.
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 1, 1, 3));
    EventDispatcher::dispatchTickEvent(0);
    EventDispatcher::dispatchOnPauseEvent();
    EXPECT_EQ(pauses, 1);

    korrin::testing::startScriptEngine();
    scope.emplace(engine->getIsolate());
    // The restart gives a new global object, so the log array and the handlers of the old world
    // are gone and must be defined again.
    eval("var seen = []; jsb.onMouseMove = function (e) { seen.push('move ' + JSON.stringify(e)); };"
         "function gameTick() { seen.push('new tick'); }");
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::MOVE, 2, 2));
    EventDispatcher::dispatchTickEvent(0);
    EventDispatcher::dispatchOnPauseEvent();
    // Button 3 from before the restart would appear here if the old mouse object had survived, and
    // "old tick" if the cached function had.
    EXPECT_EQ(seen(), "move {\"x\":2,\"y\":2}\nnew tick") << "a fresh mouse object and a fresh tick lookup";
    EXPECT_EQ(pauses, 2);
}

// These tests do not use the fixture, so no engine is running and no event object exists yet.
// Dispatching and destroying, even twice in a row, must simply return.
TEST(DispatcherWithoutEngine, script_events_before_any_start_are_dropped) {
    EventDispatcher::dispatchMouseEvent(mouse(MouseEvent::Type::DOWN, 1, 1, 1));
    EventDispatcher::dispatchKeyboardEvent(key(KeyboardEvent::Action::PRESS, 65));
    EventDispatcher::dispatchResizeEvent(1, 1);
    EventDispatcher::dispatchTickEvent(0);
    EventDispatcher::destroy();
    EventDispatcher::destroy();
    SUCCEED();
}

// Expecting exactly 1 requires that no earlier test in the same process has registered a listener.
TEST(CustomEventListeners, ids_start_at_one_are_not_reused_and_empty_lists_leave_the_map) {
    std::vector<int> calls;
    const uint32_t first = EventDispatcher::addCustomEventListener("e", [&](const CustomEvent&) { calls.push_back(1); });
    EXPECT_EQ(first, 1u) << "the first listener of the process";
    EventDispatcher::removeCustomEventListener("e", first);
    EventDispatcher::dispatchCustomEvent(CustomEvent("e"));
    EXPECT_TRUE(calls.empty());

    // The list for "e" became empty and is built anew here, but the counter goes on to 2. An id
    // kept from a removed listener can therefore not hit a newer one.
    const uint32_t again = EventDispatcher::addCustomEventListener("e", [&](const CustomEvent&) { calls.push_back(2); });
    EXPECT_EQ(again, 2u);
    EventDispatcher::dispatchCustomEvent(CustomEvent("e"));
    EXPECT_EQ(calls, std::vector<int>{2});
}

// An empty name, id 0, a name without listeners and an unknown id are all ignored. The single call
// counted afterwards shows that the real listener was left alone.
TEST(CustomEventListeners, removals_that_name_nothing_change_nothing) {
    int calls = 0;
    const uint32_t id = EventDispatcher::addCustomEventListener("e", [&](const CustomEvent&) { ++calls; });
    EventDispatcher::removeCustomEventListener("", id);
    EventDispatcher::removeCustomEventListener("e", 0);
    EventDispatcher::removeCustomEventListener("other", id);
    EventDispatcher::removeCustomEventListener("e", id + 100);
    EventDispatcher::removeAllCustomEventListeners("other");
    EventDispatcher::dispatchCustomEvent(CustomEvent("e"));
    EventDispatcher::dispatchCustomEvent(CustomEvent("nobody listens"));
    EXPECT_EQ(calls, 1);
    EventDispatcher::removeAllCustomEventListeners("e");
    EventDispatcher::dispatchCustomEvent(CustomEvent("e"));
    EXPECT_EQ(calls, 1);
}

TEST(CustomEventListeners, run_in_order_and_a_listener_may_remove_itself) {
    std::vector<std::string> calls;
    EventDispatcher::addCustomEventListener("p", [&](const CustomEvent&) { calls.push_back("a"); });
    // The id is known only after registration returns, so the lambda captures the variable by
    // reference and reads it when it runs.
    uint32_t selfId = 0;
    selfId = EventDispatcher::addCustomEventListener("p", [&](const CustomEvent&) {
        calls.push_back("b");
        EventDispatcher::removeCustomEventListener("p", selfId);
    });
    EventDispatcher::addCustomEventListener("p", [&](const CustomEvent&) { calls.push_back("c"); });
    EventDispatcher::dispatchCustomEvent(CustomEvent("p"));
    EventDispatcher::dispatchCustomEvent(CustomEvent("p"));
    // The first dispatch gives a, b, c: removing b in the middle of the walk does not cost c its
    // turn. The second gives a, c.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "c"}));

    // Removing the middle, the head and then the last node of a list.
    std::vector<std::string> more;
    const uint32_t x = EventDispatcher::addCustomEventListener("q", [&](const CustomEvent&) { more.push_back("x"); });
    const uint32_t y = EventDispatcher::addCustomEventListener("q", [&](const CustomEvent&) { more.push_back("y"); });
    const uint32_t z = EventDispatcher::addCustomEventListener("q", [&](const CustomEvent&) { more.push_back("z"); });
    EventDispatcher::removeCustomEventListener("q", y);
    EventDispatcher::dispatchCustomEvent(CustomEvent("q"));
    EventDispatcher::removeCustomEventListener("q", x);
    EventDispatcher::dispatchCustomEvent(CustomEvent("q"));
    EventDispatcher::removeCustomEventListener("q", z);
    EventDispatcher::dispatchCustomEvent(CustomEvent("q"));
    // Without y the first dispatch calls x and z, without x the second calls z, and with the list
    // empty the third calls nobody.
    EXPECT_EQ(more, (std::vector<std::string>{"x", "z", "z"}));
}

TEST(CustomEventListeners, listeners_removed_while_a_dispatch_runs_stay_valid_until_it_ends) {
    std::vector<std::string> calls;
    uint32_t secondId = 0;
    uint32_t selfId = 0;
    // Captured by value below, so the string lives inside the listener itself. If removal
    // destroyed the listener at once, the later read would touch freed memory.
    std::string ownState = "self";
    // Removes itself, then still reads its own captured state.
    selfId = EventDispatcher::addCustomEventListener("r", [&, ownState](const CustomEvent&) {
        EventDispatcher::removeCustomEventListener("r", selfId);
        calls.push_back(ownState);
    });
    // Removes the listener after it, which then does not run.
    EventDispatcher::addCustomEventListener("r", [&](const CustomEvent&) {
        calls.push_back("remover");
        EventDispatcher::removeCustomEventListener("r", secondId);
    });
    secondId = EventDispatcher::addCustomEventListener("r", [&](const CustomEvent&) { calls.push_back("removed"); });
    // Removes every listener of the name, itself included.
    EventDispatcher::addCustomEventListener("r", [&](const CustomEvent&) {
        calls.push_back("clear");
        EventDispatcher::removeAllCustomEventListeners("r");
        calls.push_back("after clear");
    });
    EventDispatcher::dispatchCustomEvent(CustomEvent("r"));
    // By now every listener is gone, through its own removal, the remover or the clear, so this
    // dispatch adds nothing to the four entries of the first.
    EventDispatcher::dispatchCustomEvent(CustomEvent("r"));
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "remover", "clear", "after clear"}));
}
