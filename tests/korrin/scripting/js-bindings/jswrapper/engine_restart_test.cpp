// Script engine restarts and shut-down: V8 is initialised once per process,
// a restart (cleanup, then start) rebuilds the script world from scratch
// without keeping anything of the previous one.
#include <gtest/gtest.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "support/ScriptTestEnv.h"

using korrin::testing::captureScriptLog;

namespace {

// Each round starts the engine, fills it with native-backed objects and script handlers, compares
// the object counts with the first round and cleans up again. The counter liveNatives goes up and
// down with the Native objects, so it shows whether clean-up ran their finalizers. The second test
// covers the final step, after which a new engine instance must refuse to start.
int liveNatives = 0;
struct Native {
    Native() { ++liveNatives; }
    ~Native() { --liveNatives; }
};
void finalizeNative(void* p) { delete static_cast<Native*>(p); }

// What one start builds: the registrar, event objects, a few native-backed objects.
void runOneGeneration(se::ScriptEngine* engine, int generation) {
    korrin::testing::startScriptEngine();
    // Covers the V8 handles made in this function and closes on return, before the caller cleans
    // up the engine.
    v8::HandleScope scope(engine->getIsolate());
    // Sent before the script below sets jsb.onResize. Only the second dispatch can therefore fill
    // jsb.last.
    korrin::EventDispatcher::dispatchResizeEvent(generation, generation);
    for (int i = 0; i < 3; ++i) {
        se::Object* object = se::Object::createPlainObject();
        // The object's finalizer deletes the Native, so nothing else may delete it.
        object->setFinalizeCallback(finalizeNative);
        object->setPrivateData(new Native());
        // The creation reference now belongs to the native-pointer map entry.
        engine->getGlobalObject()->setProperty(("native" + std::to_string(i)).c_str(), se::Value(object));
    }
    std::string script = "var gen = " + std::to_string(generation) +
                         "; jsb.onResize = function (e) { jsb.last = e.width; };"
                         "function gameTick() {} var junk = []; for (var i = 0; i < 100; i++) junk.push({i: i});";
    ASSERT_TRUE(engine->evalString(script.c_str()));
    korrin::EventDispatcher::dispatchResizeEvent(generation, generation);
    korrin::EventDispatcher::dispatchTickEvent(0);
}

}  // namespace

TEST(EngineRestart, fifty_restarts_leave_no_native_objects_or_wrappers_behind) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    int objectsAfterFirst = -1;
    for (int generation = 0; generation < 50; ++generation) {
        runOneGeneration(engine, generation);
        const int objects = se::Object::getAllObjectsCount();
        if (generation == 0) {
            // The first round sets the baseline; a wrapper left over from any restart would make a
            // later count higher.
            objectsAfterFirst = objects;
        }
        EXPECT_EQ(objects, objectsAfterFirst) << "generation " << generation;
        EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 3u) << "generation " << generation;
        EXPECT_EQ(liveNatives, 3) << "generation " << generation;
        {
            // The inner block ends this scope before cleanup takes the isolate down.
            v8::HandleScope scope(engine->getIsolate());
            se::Value gen;
            // In round 7 this gives 7 only if that round's resize handler ran; without a numeric
            // jsb.last it gives -1 and the check fails.
            ASSERT_TRUE(engine->evalString("typeof jsb.last === 'number' ? gen : -1", -1, &gen));
            EXPECT_EQ(gen.toNumber(), generation) << "fresh script state with its own handlers";
        }
        captureScriptLog([&] { engine->cleanup(); });
        EXPECT_EQ(liveNatives, 0) << "clean-up finalizes every native object still recorded";
        EXPECT_EQ(jsbObject, nullptr);
    }
    se::ScriptEngine::destroyInstance();
}

TEST(EngineRestart, destroy_instance_disposes_v8_for_good) {
    korrin::testing::startScriptEngine();
    se::ScriptEngine::destroyInstance();

    // Something still asking for the engine afterwards gets one that cannot start.
    se::ScriptEngine* late = se::ScriptEngine::getInstance();
    // Without a callback start would return false anyway, and the test would not show the refusal
    // it is about.
    late->addRegisterCallback(js_register_module_global);
    bool started = true;
    auto output = captureScriptLog([&] { started = late->start(); });
    EXPECT_FALSE(started);
    EXPECT_FALSE(late->isValid());
    EXPECT_NE(output.err.find("cannot start again"), std::string::npos) << output.err;
    EXPECT_FALSE(late->evalString("1"));
    // With no running engine the dispatch has to return without touching any script state.
    korrin::EventDispatcher::dispatchTickEvent(0);
    // The late instance never became valid, and destroying it must work all the same.
    se::ScriptEngine::destroyInstance();
}
