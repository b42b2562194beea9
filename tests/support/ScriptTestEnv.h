// Test helper: a started script engine, as the game shell starts it (the
// global registrar first, the event dispatcher initialised), plus capture of
// standard output and standard error.
//
// Each test case runs in its own process, so the fixture only cleans the
// engine up; tests that dispose V8 call destroyInstance themselves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {

// Standard output and standard error of a captured run.
using CapturedOutput = ScriptLog;

// Runs `body` with standard output and standard error captured.
inline CapturedOutput captureOutput(const std::function<void()>& body) {
    return captureScriptLog(body);
}

// Starts the engine for the shell's start-up order: dispatcher, global registrar, start.
inline void startScriptEngine() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    korrin::EventDispatcher::init();
    engine->addRegisterCallback(js_register_module_global);
    ASSERT_TRUE(engine->start());
}

class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        startScriptEngine();
        // Every handle the test makes lives in this scope.
        scope.emplace(engine->getIsolate());
    }

    void TearDown() override {
        scope.reset();
        engine->cleanup();
    }

    // Evaluates code that must succeed; its result.
    se::Value eval(const std::string& code) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(code.c_str(), -1, &result, "test.js")) << code;
        return result;
    }

    se::Object* jsb() const { return jsbObject; }

    se::ScriptEngine* engine = nullptr;
    std::optional<v8::HandleScope> scope;
};

}  // namespace korrin::testing
