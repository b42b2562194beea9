// Test helper: a started script engine, as the game shell starts it (the
// global registrar first, the event dispatcher initialised). Output capture
// and the rest of the fixture come from ScriptWrapperEnv.h.
//
// Each test case runs in its own process, so the fixture only cleans the
// engine up; tests that dispose V8 call destroyInstance themselves.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {

// Starts the engine for the shell's start-up order: dispatcher, global registrar, the registrars
// given (in order), start.
inline void startScriptEngine(std::initializer_list<se::ScriptEngine::RegisterCallback> laterModules = {}) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    korrin::EventDispatcher::init();
    engine->addRegisterCallback(js_register_module_global);
    for (se::ScriptEngine::RegisterCallback registrar : laterModules) {
        engine->addRegisterCallback(registrar);
    }
    ASSERT_TRUE(engine->start());
}

// The wrapper fixture (eval, handle scope, clean-up), started as the shell starts it.
class ScriptEngineTest : public ScriptWrapperTest {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        startScriptEngine();
        // Every handle the test makes lives in this scope.
        scope.emplace(engine->getIsolate());
    }

    se::Object* jsb() const { return jsbObject; }
};

}  // namespace korrin::testing
