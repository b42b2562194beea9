// jsb.AudioEngine and jsb.AudioProfile driven from scripts: the functions'
// forms and reports, profiles as script objects, and the script callbacks,
// which stay alive exactly as long as native code can still call them.
#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioTestSupport.h"
#include "korrin/scripting/js-bindings/auto/jsb_korrin_audioengine_auto.h"
#include "support/ScriptWrapperEnv.h"

namespace {

using korrin::testing::audioFixture;
using korrin::testing::captureScriptLog;

// Rows and tests talk to the engine through the script globals "effect", "music" and "A", which
// SetUp() makes anew for each test, so ids counted from 0 in one test do not depend on another.
class AudioEngineBindingTest : public korrin::testing::ScriptWrapperTest {
protected:
    void SetUp() override {
        ScriptWrapperTest::SetUp();
        // A failed registration ends SetUp() here, and gtest then skips the test body, so no
        // script runs against a missing "jsb.AudioEngine".
        ASSERT_TRUE(js_register_module_audioengine(global()));
        eval("var effect = '" + audioFixture("effect.ogg") + "'; var music = '" + audioFixture("music.ogg") + "';"
             "var A = jsb.AudioEngine;");
    }
    // The inner handle scope drops the handles of the evaluation as soon as the text is made. The
    // pump loops call this again and again, and a handle left behind would keep an object alive
    // that a collection test expects to be gone.
    std::string text(const std::string& code) {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }
    // Collects garbage, weak references included.
    void collectEverything() {
        // A WeakRef target stays alive for the job that created or dereferenced the reference.
        // Clearing that list first lets the collection below free it.
        engine->getIsolate()->ClearKeptObjects();
        collectGarbage();
    }

    // As a member it is built before SetUp() and destroyed after TearDown(), so audio is there for
    // the whole life of a test's script world.
    korrin::testing::AudioEngineEnv audio{"binding", "null"};
};

struct ScriptCase {
    const char* script;
    const char* expected;
};

// The rows build on one another. The three play2d rows give the ids 0, 1 and 2, which later rows
// name. Volume 2 is cut to 1, and a limit of 40 is refused while 8 is taken, so the maximum goes
// from 32 to 8.
TEST_F(AudioEngineBindingTest, functions_reach_the_engine_in_each_accepted_form) {
    const ScriptCase cases[] = {
        {"Object.getOwnPropertyNames(A).filter(n => typeof A[n] == 'function').length", "29"},
        {"A.play2d(effect)", "0"},
        {"A.getState(0) + ':' + A.isLoop(0) + ':' + A.getVolume(0)", "0:false:1"},
        {"A.play2d(effect, true, 0.5)", "1"},
        {"A.isLoop(1) + ':' + A.getVolume(1)", "true:0.5"},
        {"A.setVolume(1, 2); A.getVolume(1)", "1"},
        {"A.setLoop(1, false); A.isLoop(1)", "false"},
        {"A.play2d(effect, false, 1, null)", "2"},
        {"A.getPlayingAudioCount()", "3"},
        {"A.stop(2); A.getState(2)", "-1"},
        {"A.getMaxAudioInstance() + ':' + A.setMaxAudioInstance(40) + ':' + A.setMaxAudioInstance(8)", "32:false:true"},
        {"A.getMaxAudioInstance()", "8"},
        {"A.isEnabled()", "true"},
        {"A.lazyInit()", "true"},
        {"A.getProfile('none') + ':' + A.getProfile(0) + ':' + A.getProfile(true)", "null:null:null"},
        {"A.getDefaultProfile() === A.getDefaultProfile()", "true"},
        {"A.stopAll(); A.getPlayingAudioCount()", "0"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        // The log only explains a failure here; a row that reports something but gives the right
        // value still passes.
        const auto log = captureScriptLog([&] { result = text(c.script); });
        EXPECT_EQ(result, c.expected) << c.script << "\n" << log.err;
    }
}

// Functions with one form name the count they expect, the highest one when arguments are optional:
// play2d() asks for 4. getProfile and preload name just the count given, and the line end in the
// expected text pins that. getProfile({}) has a valid count, yet no form takes an object, so it
// ends in the count message too.
TEST_F(AudioEngineBindingTest, wrong_forms_report_and_play_nothing) {
    struct Case {
        const char* script;
        const char* report;
    } cases[] = {
        {"A.play2d(effect, false, 1, null, 5)", "wrong number of arguments: 5, was expecting 4"},
        {"A.play2d()", "wrong number of arguments: 0, was expecting 4"},
        {"A.play2d(effect, false, 1, {})", "Error processing arguments"},
        {"A.play2d(effect, false, 'loud')", "Error processing arguments"},
        {"A.getProfile({})", "wrong number of arguments: 1\n"},
        {"A.getProfile(undefined)", "wrong number of arguments: 1\n"},
        {"A.getProfile()", "wrong number of arguments: 0\n"},
        {"A.preload()", "wrong number of arguments: 0\n"},
        {"A.setFinishCallback(0)", "wrong number of arguments: 1, was expecting 2"},
        {"A.setFinishCallback('x', function() {})", "Error processing arguments"},
        {"A.setVolume(0)", "wrong number of arguments: 1, was expecting 2"},
    };
    for (const auto& c : cases) {
        std::string result;
        const auto log = captureScriptLog([&] { result = text(c.script); });
        EXPECT_EQ(result, "undefined") << c.script;
        EXPECT_NE(log.err.find(c.report), std::string::npos) << c.script << "\n" << log.err;
    }
    // The native count shows that no refused play2d started a sound before its arguments were
    // rejected.
    EXPECT_EQ(korrin::AudioEngine::getPlayingAudioCount(), 0);
}

// Playing with p makes the engine keep its own record named "ui", which is why record is not p.
// With maxInstances at 1 the second play gives -1. A write to record is seen by the next
// getProfile('ui'), so that object stands for the engine's record and not for a copy.
TEST_F(AudioEngineBindingTest, profiles_are_script_objects_with_checked_fields) {
    const ScriptCase cases[] = {
        {"var p = new jsb.AudioProfile(); p.name + ':' + p.maxInstances + ':' + p.minDelay", ":0:0"},
        {"p.name = 'ui'; p.maxInstances = 1; p.minDelay = 0.25; p.name + ':' + p.maxInstances + ':' + p.minDelay",
         "ui:1:0.25"},
        {"p.maxInstances = 'many'; p.maxInstances", "1"},
        {"var first = A.play2d(effect, true, 1, p); first", "0"},
        {"A.play2d(effect, true, 1, p)", "-1"},
        {"var record = A.getProfile('ui'); record.name + ':' + (record === A.getProfile(first))", "ui:true"},
        {"record === p", "false"},
        {"record.maxInstances = 5; A.getProfile('ui').maxInstances", "5"},
    };
    for (const ScriptCase& c : cases) {
        std::string result;
        const auto log = captureScriptLog([&] { result = text(c.script); });
        EXPECT_EQ(result, c.expected) << c.script << "\n" << log.err;
    }
    // An assignment expression yields its right side whatever the setter does, so the log is the
    // only sign of the refusal.
    const auto log = captureScriptLog([&] { text("p.maxInstances = {}"); });
    EXPECT_NE(log.err.find("Error processing new value"), std::string::npos) << log.err;
}

// The script still holds d when end() deletes the record behind it. Reading d.name must then
// report and give undefined instead of reaching freed memory.
TEST_F(AudioEngineBindingTest, the_default_profile_object_is_detached_when_the_engine_ends) {
    std::string result;
    const auto log = captureScriptLog([&] { result = text("var d = A.getDefaultProfile(); A.end(); d.name"); });
    EXPECT_EQ(result, "undefined");
    EXPECT_NE(log.err.find("Invalid Native Object"), std::string::npos) << log.err;
    EXPECT_EQ(text("A.getDefaultProfile().maxInstances"), "0") << "a new record after the restart";
}

TEST_F(AudioEngineBindingTest, finish_callback_gets_the_id_and_path_and_runs_with_the_instance_gone) {
    eval("var seen = null; var id = A.play2d(effect);"
         "A.setFinishCallback(id, function(audioId, path) { seen = [audioId, path, A.getState(audioId)].join(); });");
    // "seen" starts as null and reads as "null" until the callback fills it. The sound does not
    // loop, so it ends by itself.
    ASSERT_TRUE(audio.pumpUntil([&] { return text("seen") != "null"; }));
    EXPECT_EQ(text("seen"), "0," + audioFixture("effect.ogg") + ",-1");
}

// The missing file answers before the real one, although it was asked for second. The value 42 is
// dropped as a callback but the load still goes on.
TEST_F(AudioEngineBindingTest, preload_calls_back_and_a_non_function_is_ignored) {
    eval("var loaded = []; A.preload(effect, function(ok) { loaded.push('effect ' + ok); });"
         "A.preload('missing.ogg', function(ok) { loaded.push('missing ' + ok); });"
         "A.preload(music, 42); A.preload(music);");
    // A length of 2 counts just the two functions; the music loads have nothing to push.
    ASSERT_TRUE(audio.pumpUntil([&] { return text("loaded.length") == "2"; }));
    EXPECT_EQ(text("loaded.join()"), "missing false,effect true");
    EXPECT_TRUE(audio.pumpUntil([&] { return korrin::AudioEngine::getDurationFromFile(audioFixture("music.ogg")) > 0; }))
        << "loaded without a callback";
}

// Each name stands for one way a callback can become uncallable: it ran, its sound was stopped, it
// was replaced, or its sound never existed. "stillNeeded" is the counter-check, since its looping
// sound can still end later.
TEST_F(AudioEngineBindingTest, callbacks_are_released_once_native_code_cannot_call_them_any_more) {
    // keep() stores a WeakRef and passes the function straight on, so no script variable holds it
    // strongly.
    eval("var refs = {};"
         "function keep(name, f) { refs[name] = new WeakRef(f); return f; }"
         "A.preload(effect, keep('preloadRan', function() {}));"
         "var stopped = A.play2d(effect, true); A.setFinishCallback(stopped, keep('soundStopped', function() {}));"
         "var replaced = A.play2d(effect, true); A.setFinishCallback(replaced, keep('replaced', function() {}));"
         "A.setFinishCallback(replaced, null);"
         "var ended = A.play2d(effect); A.setFinishCallback(ended, keep('finishRan', function() {}));"
         "A.setFinishCallback(12345, keep('noSuchSound', function() {}));"
         "var pending = A.play2d(effect, true); A.setFinishCallback(pending, keep('stillNeeded', function() {}));");
    // Id 2 is "ended", the one sound here that does not loop. Its state turns to ERROR once the
    // instance is gone.
    ASSERT_TRUE(audio.pumpUntil([&] { return korrin::AudioEngine::getState(2) == korrin::AudioEngine::AudioState::ERROR; }));
    // Id 0 is "stopped". The stop comes from native code, so the release may not depend on the
    // script's own stop call.
    korrin::AudioEngine::stop(0);
    audio.pumpFor(0.1);
    collectEverything();
    const ScriptCase cases[] = {
        {"refs.preloadRan.deref()", "undefined"},
        {"refs.soundStopped.deref()", "undefined"},
        {"refs.replaced.deref()", "undefined"},
        {"refs.finishRan.deref()", "undefined"},
        {"refs.noSuchSound.deref()", "undefined"},
        {"typeof refs.stillNeeded.deref()", "function"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(AudioEngineBindingTest, a_restart_of_the_script_engine_lets_go_of_callbacks_still_held) {
    eval("var called = 0; var looping = A.play2d(effect, true);"
         "A.setFinishCallback(looping, function() { ++called; });"
         "A.preload(music, function() { ++called; });");
    // The handle scope belongs to the old isolate, so it must close before cleanup() and be opened
    // again on the new one.
    scope.reset();
    engine->cleanup();
    ASSERT_TRUE(engine->init());
    scope.emplace(engine->getIsolate());
    ASSERT_TRUE(js_register_module_audioengine(global()));
    eval("var called = 0;");
    // The load answer arrives in the new script world: the old function is gone.
    ASSERT_TRUE(audio.pumpUntil([] { return korrin::AudioEngine::getDurationFromFile(audioFixture("music.ogg")) > 0; }));
    audio.pumpFor(0.05);
    // The looping sound outlived the restart. Without its loop it ends, which is the moment its
    // old finish callback would be called.
    korrin::AudioEngine::setLoop(0, false);
    ASSERT_TRUE(audio.gone(0));
    EXPECT_EQ(text("called"), "0");
    korrin::AudioEngine::end();
}

}  // namespace
