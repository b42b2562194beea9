// Test helper: a started script engine with the core binding modules the shell registers after the
// global one (the generated and manual engine modules, the platform module), and the two
// child-reference functions that the adapter script gives "jsb".
#pragma once

#include <string>

#include "korrin/scripting/js-bindings/auto/jsb_korrin_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_korrin_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_platform_linux.h"
#include "support/ScriptTestEnv.h"

namespace korrin::testing {

inline void startEngineWithCoreModules() {
    startScriptEngine({js_register_module_engine_auto, js_register_module_engine_manual, js_register_module_platform});
}

// As the adapter script does: children live in a list on their owner.
constexpr const char* kNativeRefScript =
    "jsb.registerNativeRef = function (owner, child) {"
    "  (owner.__nativeRefs || (owner.__nativeRefs = [])).push(child); };"
    "jsb.unregisterNativeRef = function (owner, child) {"
    "  var refs = owner.__nativeRefs || []; var i = refs.indexOf(child); if (i >= 0) refs.splice(i, 1); };";

// A script and the text of its result, one row of a case table.
struct ScriptCase {
    const char* script;
    const char* expected;
};

class CoreModulesTest : public ScriptWrapperTest {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        begin();
    }

    // The registrars of a start; a test that needs others overrides this.
    virtual void startEngine() { startEngineWithCoreModules(); }

    // Runs code in its own handle scope; the text of its result.
    std::string evalToText(const std::string& code) {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }

    // The same with the log captured.
    ScriptLog evalCaptured(const std::string& code, std::string* result) {
        return captureScriptLog([&] { *result = evalToText(code); });
    }

    // Stops and starts the engine again, as a restart does.
    void restartEngine() {
        scope.reset();
        engine->cleanup();
        begin();
    }

private:
    void begin() {
        startEngine();
        scope.emplace(engine->getIsolate());
        eval(kNativeRefScript);
    }
};

}  // namespace korrin::testing
