// Test helper for bindings whose events arrive through the scheduler's
// main-thread queue (network clients): the script wrapper fixture plus a
// scheduler that the test pumps until a script expression holds.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/Scheduler.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {

class ScriptPumpTest : public ScriptWrapperTest {
protected:
    // The text of the result, evaluated in its own handle scope.
    std::string evalText(const std::string& code)
    {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }
    // Runs the main-thread queue until the script expression is true; false on time-out.
    bool pumpUntil(const std::string& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (evalText(condition) != "true") {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            scheduler->update(0.005f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void pumpFor(std::chrono::milliseconds duration) { pumpUntil("false", duration); }

    std::shared_ptr<Scheduler> scheduler = std::make_shared<Scheduler>();
};

}  // namespace korrin::testing
