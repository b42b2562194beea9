// Cost of delivering native events to script handlers: a mouse move and a key
// press (each writes the reused event object and calls the "jsb" handler),
// the per-frame tick (cached "gameTick" plus V8's message-loop pump), and a
// restart of the script world (clean-up, then start with the global module).
#include <benchmark/benchmark.h>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

namespace {

const char* const kHandlers =
    "var sum = 0; jsb.onMouseMove = function (e) { sum += e.x; };"
    "jsb.onKeyDown = function (e) { sum += e.keyCode; }; function gameTick(ms) { sum += 1; }";

se::ScriptEngine* startEngine() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) {
        korrin::EventDispatcher::init();
        engine->addRegisterCallback(js_register_module_global);
        engine->start();
        engine->evalString(kHandlers);
    }
    return engine;
}

void BM_dispatch_mouse_move(benchmark::State& state) {
    startEngine();
    korrin::MouseEvent event;
    event.type = korrin::MouseEvent::Type::MOVE;
    for (auto _ : state) {
        event.x += 1.0f;
        korrin::EventDispatcher::dispatchMouseEvent(event);
    }
}
BENCHMARK(BM_dispatch_mouse_move);

void BM_dispatch_key_press(benchmark::State& state) {
    startEngine();
    korrin::KeyboardEvent event;
    event.action = korrin::KeyboardEvent::Action::PRESS;
    event.key = 65;
    for (auto _ : state) {
        korrin::EventDispatcher::dispatchKeyboardEvent(event);
    }
}
BENCHMARK(BM_dispatch_key_press);

void BM_dispatch_tick(benchmark::State& state) {
    startEngine();
    for (auto _ : state) {
        korrin::EventDispatcher::dispatchTickEvent(0.016f);
    }
}
BENCHMARK(BM_dispatch_tick);

void BM_restart_script_world(benchmark::State& state) {
    se::ScriptEngine* engine = startEngine();
    for (auto _ : state) {
        engine->cleanup();
        startEngine();
    }
}
BENCHMARK(BM_restart_script_world)->Unit(benchmark::kMillisecond);

}  // namespace
