// Script engine: evaluation, exception reports, "__errorHandler", promise
// rejections, thread refusal, start-up callbacks and script files.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/ScriptTestEnv.h"

using korrin::testing::captureScriptLog;
using korrin::testing::ScriptEngineTest;

namespace {

// The fixture copies each native exception report into a record, so the tests can compare
// location, message and stack after the callback's C strings are gone. Most of the tests built on
// it evaluate a script under log capture, then check the return value, the text on standard error
// and these records. The EngineStart tests use the engine instance directly, because they decide
// themselves when it starts and is cleaned up.
struct ExceptionRecord {
    std::string location;
    std::string message;
    std::string stack;
};


// Adds a recorder for native exception reports to the started engine, so a test can check how many
// reports came and in which order.
class EngineEvalTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the next statement already uses the engine.
        ScriptEngineTest::SetUp();
        engine->setExceptionCallback([this](const char* location, const char* message, const char* stack) {
            // The strings are built straight from the pointers, so a report must not pass null for
            // any of the three.
            exceptions.push_back({location, message, stack});
        });
    }
    std::vector<ExceptionRecord> exceptions;
};

}  // namespace

TEST_F(EngineEvalTest, eval_results_convert_into_the_result_value) {
    EXPECT_EQ(eval("1+1").toNumber(), 2.0);
    EXPECT_EQ(eval("'a' + 'b'").toString(), "ab");
    EXPECT_TRUE(eval("null").isNull());

    // Preset to 7 because success alone does not show whether the result was written.
    se::Value untouched(7.0);
    ASSERT_TRUE(engine->evalString("undefined", -1, &untouched, "u.js"));
    EXPECT_EQ(untouched.toNumber(), 7.0) << "an undefined result leaves the value as it was";
}

TEST_F(EngineEvalTest, eval_uses_only_the_given_length_and_stops_at_a_nul) {
    const char text[] = "40+2; garbage that would not compile";
    se::Value result;
    ASSERT_TRUE(engine->evalString(text, 4, &result, "len.js"));
    // The length 4 covers exactly "40+2", so the parser never meets the semicolon or the words
    // after it.
    EXPECT_EQ(result.toNumber(), 42.0) << "only the first 4 bytes are script";

    const char withNul[] = "1+2\0garbage that would not compile";
    // sizeof counts the embedded NUL and the closing one, so minus 1 passes the whole text. strlen
    // would give 3 and leave the NUL case untested.
    ASSERT_TRUE(engine->evalString(withNul, sizeof(withNul) - 1, &result, "nul.js"));
    EXPECT_EQ(result.toNumber(), 3.0) << "the text ends at its first NUL";
}

// One throw has to show up in four places: standard error, the native callback, the callback set
// with setJSExceptionCallback and the script's __errorHandler.
TEST_F(EngineEvalTest, uncaught_error_gives_false_the_report_and_both_callbacks) {
    std::vector<std::string> jsSeen;
    engine->setJSExceptionCallback([&](const char*, const char* message, const char*) { jsSeen.push_back(message); });
    // The handler stores its arguments in a script array, which is read back as JSON at the end of
    // the test.
    eval("var handled = []; function __errorHandler(file, line, msg, stack) { handled.push([file, line, msg, stack]); }");

    bool ok = true;
    auto output = captureScriptLog([&] { ok = engine->evalString("throw new Error('x')", -1, nullptr, "boom.js"); });
    EXPECT_FALSE(ok);
    EXPECT_NE(output.err.find("ScriptEngine::evalString catch exception:\n"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("ERROR: Uncaught Error: x, location: "), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("\nSTACK:\n[0]anonymous@boom.js:1"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("ScriptEngine::evalString script boom.js, failed!\n"), std::string::npos) << output.err;
    // The positions fix the order of the log: the catch line, then the report, then the failure
    // line.
    EXPECT_LT(output.err.find("catch exception"), output.err.find("ERROR: Uncaught Error"));
    EXPECT_LT(output.err.find("ERROR: Uncaught Error"), output.err.find("failed!"));

    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].message, "Uncaught Error: x");
    EXPECT_EQ(exceptions[0].location, "(see stack)") << "line offset 0 with a stack";
    EXPECT_EQ(exceptions[0].stack, "[0]anonymous@boom.js:1");
    EXPECT_EQ(jsSeen, std::vector<std::string>{"Uncaught Error: x"}) << "the script-set callback runs after the native one";

    EXPECT_EQ(eval("JSON.stringify(handled)").toString(),
              R"([["boom.js",0,"Uncaught Error: x","[0]anonymous@boom.js:1"]])");
}

// An exception inside __errorHandler raises a second report. Without a guard that report would
// call the handler again, and so on without end.
TEST_F(EngineEvalTest, error_handler_that_throws_is_reported_once_and_does_not_recurse) {
    eval("var calls = 0; function __errorHandler() { calls++; throw new Error('handler broke'); }");
    auto output = captureScriptLog([&] { EXPECT_FALSE(engine->evalString("throw new Error('first')", -1, nullptr, "a.js")); });

    EXPECT_NE(output.err.find("ERROR: Uncaught Error: first"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("ERROR: Uncaught Error: handler broke"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("ERROR: __errorHandler has exception\n"), std::string::npos) << output.err;
    EXPECT_LT(output.err.find("handler broke"), output.err.find("__errorHandler has exception"));
    // Two exceptions were reported but the handler ran once, so the nested one did not enter it
    // again.
    EXPECT_EQ(eval("calls").toNumber(), 1.0);
    ASSERT_EQ(exceptions.size(), 2u) << "outer and nested report both reach the callback";
    EXPECT_EQ(exceptions[1].message, "Uncaught Error: handler broke");

    // The guard is released afterwards: the next exception reaches the handler again.
    captureScriptLog([&] { engine->evalString("throw 1", -1, nullptr, "b.js"); });
    // This handler throws on each run, so a count of 2 means one new call for the new exception
    // and none for its own.
    EXPECT_EQ(eval("calls").toNumber(), 2.0);
}

TEST_F(EngineEvalTest, file_names_null_and_quick_scripts_are_reported_as_the_table_says) {
    eval("var names = []; function __errorHandler(file) { names.push(file); }");
    auto output = captureScriptLog([&] {
        engine->evalString("throw 1", -1, nullptr, nullptr);
        engine->evalString("throw 2", -1, nullptr, "D:/proj/temp/quick-scripts/assets/a.js");
    });
    // A null name becomes "(no filename)". For the second script everything up to and including
    // "quick-scripts/" is dropped, which leaves "assets/a.js".
    EXPECT_EQ(eval("names.join('|')").toString(), "(no filename)|assets/a.js");
    EXPECT_NE(output.err.find("script (no filename), failed!"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("script D:/proj/temp/quick-scripts/assets/a.js, failed!"), std::string::npos)
        << "the failure line prints the name as passed";
    EXPECT_NE(output.err.find("@assets/a.js:1"), std::string::npos) << "the stack shows the shortened name";
}

TEST_F(EngineEvalTest, syntax_error_is_reported_by_the_listener_then_the_failure_line) {
    auto output = captureScriptLog([&] { EXPECT_FALSE(engine->evalString("var = ;", -1, nullptr, "bad.js")); });
    // Only the start of the message is matched, since the rest of a syntax error's text is V8's
    // own wording.
    EXPECT_NE(output.err.find("ERROR: Uncaught SyntaxError"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("ScriptEngine::evalString script bad.js, failed!"), std::string::npos) << output.err;
    EXPECT_EQ(output.err.find("catch exception"), std::string::npos) << "compilation failures are not 'caught'";
    ASSERT_EQ(exceptions.size(), 1u);
}

TEST_F(EngineEvalTest, stack_text_names_anonymous_frames_and_has_no_trailing_break) {
    captureScriptLog([&] {
        engine->evalString("function inner() { throw new Error('deep'); }\n(function () { inner(); })();", -1,
                           nullptr, "stack.js");
    });
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].stack, "[0]inner@stack.js:1\n[1]anonymous@stack.js:2\n[2]anonymous@stack.js:2");
}

TEST_F(EngineEvalTest, exception_thrown_from_a_native_call_reaches_the_listener) {
    // gameTick-style: native code calls a script function that throws, with no try-catch around it.
    se::Value fn = eval("(function () { throw new TypeError('from callback'); })");
    ASSERT_TRUE(fn.isObject());
    // The failure comes back as false from call, with no arguments passed and no result asked for.
    auto output = captureScriptLog([&] { EXPECT_FALSE(fn.toObject()->call(se::EmptyValueArray, nullptr)); });
    EXPECT_NE(output.err.find("ERROR: Uncaught TypeError: from callback"), std::string::npos) << output.err;
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].message, "Uncaught TypeError: from callback");
}

// The promise is rejected while it has no handler, which gives the first report. Adding a handler
// in the second script gives another one, so a single rejection leads to two records.
TEST_F(EngineEvalTest, rejected_promises_reach_the_callbacks_with_their_event_names) {
    auto output = captureScriptLog([&] {
        eval("var p = Promise.reject(new Error('nope'));");
        eval("p.catch(function () {});");
    });
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_EQ(exceptions[0].location, "");
    EXPECT_EQ(exceptions[0].message, "unhandledRejectedPromise");
    // rfind with position 0 tests for a prefix, so the frames after "stacktrace:" are left open.
    EXPECT_EQ(exceptions[0].stack.rfind("Error: nope\nstacktrace: \n", 0), 0u) << exceptions[0].stack;
    EXPECT_EQ(exceptions[1].message, "handlerAddedAfterPromiseRejected");
    EXPECT_EQ(exceptions[1].stack.rfind("stacktrace: \n", 0), 0u) << "no value travels with a late handler";
    EXPECT_EQ(output.err.find("nope"), std::string::npos) << "rejections are not logged";
}

TEST_F(EngineEvalTest, rejection_value_that_cannot_become_a_string_gets_a_fixed_text) {
    // Converting this value runs its toString, which throws. The rejection must still be reported,
    // and exactly once.
    captureScriptLog([&] { eval("Promise.reject({ toString: function () { throw 1; } });"); });
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_EQ(exceptions[0].stack.rfind("[rejection value cannot be converted to a string]\n", 0), 0u)
        << exceptions[0].stack;
}

TEST_F(EngineEvalTest, evaluation_from_another_thread_is_refused_without_running) {
    // Starts as true, so the false checked below can only come from the call on the other thread.
    // The join makes it safe to read here.
    bool ok = true;
    se::Value result(5.0);
    std::thread other([&] { ok = engine->evalString("ranOnOtherThread = true; 1", -1, nullptr, "t.js"); });
    other.join();
    EXPECT_FALSE(ok);
    // typeof gives "undefined" for a name that was never assigned, where reading the name directly
    // would throw.
    EXPECT_TRUE(eval("typeof ranOnOtherThread").toString() == "undefined");
}

TEST_F(EngineEvalTest, global_environment_has_window_engine_type_and_gc_functions) {
    EXPECT_TRUE(eval("window === this").toBoolean());
    EXPECT_EQ(eval("scriptEngineType").toString(), "V8");
    EXPECT_EQ(eval("typeof __jsb_gc__").toString(), "function");
    auto output = captureScriptLog([&] { eval("forceGC()"); });
    // Both sizes are matched as digits only, as they depend on what the engine holds at that
    // moment.
    EXPECT_TRUE(std::regex_search(output.out, std::regex(R"(GC begin \.\.\., \(js->native map\) size: \d+, all objects: \d+\n)")))
        << output.out;
    EXPECT_NE(output.out.find("GC end ..., (js->native map) size: "), std::string::npos) << output.out;
}

TEST_F(EngineEvalTest, run_script_reads_through_the_file_delegate) {
    se::ScriptEngine::FileDelegate delegate;
    // An empty stub: the script text in this test comes from the string reader below.
    delegate.onGetDataFromFile = [](const std::string&, const std::function<void(const unsigned char*, unsigned int)>&) {};
    // An unknown path gives an empty string, which runScript reports as an empty buffer and
    // answers with false.
    delegate.onGetStringFromFile = [](const std::string& path) { return path == "main.js" ? std::string("6*7") : ""; };
    delegate.onCheckFileExist = [](const std::string& path) { return path == "main.js"; };
    delegate.onGetFullPath = [](const std::string& path) { return path; };
    engine->setFileDelegate(delegate);

    se::Value result;
    EXPECT_TRUE(engine->runScript("main.js", &result));
    EXPECT_EQ(result.toNumber(), 42.0);
    auto output = captureScriptLog([&] { EXPECT_FALSE(engine->runScript("missing.js")); });
    EXPECT_NE(output.err.find("ScriptEngine::runScript script missing.js, buffer is empty!\n"), std::string::npos);
}

TEST_F(EngineEvalTest, current_stack_trace_is_empty_outside_scripts_and_after_cleanup) {
    EXPECT_EQ(engine->getCurrentStackTrace(), "");
    // The fixture's scope is released while the engine is still up, and only then is the engine
    // cleaned up.
    scope.reset();
    engine->cleanup();
    EXPECT_EQ(engine->getCurrentStackTrace(), "");
    EXPECT_FALSE(engine->evalString("1", -1, nullptr, "after.js")) << "a cleaned-up engine runs nothing";
}

namespace {
// Shared by the three plain functions below, which cannot capture a local vector as the hook
// lambdas do.
std::vector<int> callbackOrder;
bool first(se::Object*) { callbackOrder.push_back(1); return true; }
// The false here is what ends the start, so third must not run.
bool second(se::Object*) { callbackOrder.push_back(2); return false; }
bool third(se::Object*) { callbackOrder.push_back(3); return true; }
}  // namespace

TEST(EngineStart, stops_at_the_first_failing_register_callback_and_empties_the_list) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addRegisterCallback(first);
    engine->addRegisterCallback(second);
    engine->addRegisterCallback(third);
    EXPECT_FALSE(engine->start());
    // A failed registration makes start return false but leaves the engine valid, so the two
    // results have to be checked separately.
    EXPECT_TRUE(engine->isValid());
    EXPECT_EQ(callbackOrder, (std::vector<int>{1, 2}));

    callbackOrder.clear();
    // The callback that was never reached is dropped as well; otherwise a 3 would appear in
    // callbackOrder.
    EXPECT_FALSE(engine->start()) << "no callbacks left: false although valid";
    EXPECT_TRUE(engine->isValid());
    EXPECT_TRUE(callbackOrder.empty());
    // The engine is still valid after both failed starts, so it has to be taken down here.
    engine->cleanup();
}

TEST(EngineStart, hooks_run_once_in_order_and_are_forgotten) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    std::vector<std::string> seen;
    // std::to_string turns the bool into "0" or "1", so each entry records the hook's place in the
    // order and the engine's state at that point.
    engine->addBeforeInitHook([&] { seen.push_back("beforeInit valid=" + std::to_string(engine->isValid())); });
    engine->addAfterInitHook([&] { seen.push_back("afterInit valid=" + std::to_string(engine->isValid())); });
    engine->addBeforeCleanupHook([&] { seen.push_back("beforeCleanup inCleanup=" + std::to_string(engine->isInCleanup())); });
    engine->addAfterCleanupHook([&] { seen.push_back("afterCleanup valid=" + std::to_string(engine->isValid())); });
    engine->addRegisterCallback(first);
    ASSERT_TRUE(engine->start());
    engine->cleanup();
    EXPECT_EQ(seen, (std::vector<std::string>{"beforeInit valid=0", "afterInit valid=1", "beforeCleanup inCleanup=1",
                                              "afterCleanup valid=0"}));
    seen.clear();
    // Needed again because the first start emptied the list, and a start without callbacks returns
    // false. The hooks are left out on purpose, so seen must stay empty.
    engine->addRegisterCallback(first);
    ASSERT_TRUE(engine->start());
    engine->cleanup();
    EXPECT_TRUE(seen.empty());
    // The flag seen as 1 inside the clean-up hook must be back to false once cleanup has returned.
    EXPECT_FALSE(engine->isInCleanup());
}

TEST(EngineStart, cleanup_of_an_engine_never_started_does_nothing) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    auto output = captureScriptLog([&] { engine->cleanup(); });
    // Silence on both streams shows that cleanup returned before any logging.
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    EXPECT_FALSE(engine->isValid());
}

TEST(EngineStart, debugger_settings_are_stored_only) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    EXPECT_FALSE(engine->isDebuggerEnabled());
    engine->enableDebugger("0.0.0.0", 0);
    // A zero as the second argument leaves the debugger disabled, even with an address given.
    EXPECT_FALSE(engine->isDebuggerEnabled());
    engine->enableDebugger("0.0.0.0", 6086);
    EXPECT_TRUE(engine->isDebuggerEnabled());
}
