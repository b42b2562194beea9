// Test helper for the script wrapper (values, objects, classes, binding shapes): an initialised
// script engine with no modules registered, a handle scope for the test body, forced collections,
// capture of the script log and counting lines in it.
//
// Each test case runs in its own process (one V8 per process), so the fixture only cleans the
// engine up. Objects a test wants collected must be made inside an inner v8::HandleScope (or by
// a script), since the fixture's scope keeps every handle made directly in the test body alive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin::testing {

struct ScriptLog {
    std::string out;
    std::string err;
};

// Runs `body` with standard output and standard error captured.
inline ScriptLog captureScriptLog(const std::function<void()>& body)
{
    fflush(stdout);
    fflush(stderr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    body();
    fflush(stdout);
    fflush(stderr);
    ScriptLog log;
    log.out = ::testing::internal::GetCapturedStdout();
    log.err = ::testing::internal::GetCapturedStderr();
    return log;
}

// How often `part` occurs in `text` (a report line in a captured log, say).
inline size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class ScriptWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = se::ScriptEngine::getInstance();
        ASSERT_TRUE(engine->init());
        scope.emplace(engine->getIsolate());
    }

    void TearDown() override
    {
        scope.reset();
        engine->cleanup();
    }

    // Evaluates code that must succeed; its result.
    se::Value eval(const std::string& code)
    {
        se::Value result;
        EXPECT_TRUE(engine->evalString(code.c_str(), -1, &result, "test.js")) << code;
        return result;
    }

    // A full, forced collection: weak callbacks and their second passes run before it returns.
    void collectGarbage() { engine->getIsolate()->LowMemoryNotification(); }

    se::Object* global() const { return engine->getGlobalObject(); }

    se::ScriptEngine* engine = nullptr;
    std::optional<v8::HandleScope> scope;
};

} // namespace korrin::testing
