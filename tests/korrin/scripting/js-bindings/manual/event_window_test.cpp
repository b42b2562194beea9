// The event dispatcher behind a real window (on a private Xvfb): a test delegate
// starts the script engine at the run loop's first pass, a key pressed through
// the X server (XTEST, by xdotool) reaches jsb.onKeyDown with keyCode 65 for A,
// "gameTick" runs every frame, and "__restartVM" runs the start-up block
// again in a fresh script world with fresh handlers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Scheduler.h"
#include "platform/Application.h"
#include "support/PrivateDisplay.h"
#include "support/ScriptTestEnv.h"
#include "support/ThreadTestSupport.h"

using korrin::testing::eventually;
using korrin::testing::PrivateDisplay;

namespace {

std::atomic<int> startups{0};
std::atomic<int> ticksOfGeneration{0};
std::mutex keysMutex;
std::vector<std::string> keys;

// reportKey(keyCode, generation): the handler's report to the test.
void reportKey(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
    const int keyCode = info[0]->Int32Value(context).FromMaybe(-1);
    const int generation = info[1]->Int32Value(context).FromMaybe(-1);
    std::lock_guard<std::mutex> lock(keysMutex);
    keys.push_back(std::to_string(keyCode) + "@" + std::to_string(generation));
}

void reportTick(const v8::FunctionCallbackInfo<v8::Value>&) {
    ++ticksOfGeneration;
}

const char* const kStartupScript = R"(
var generation = (typeof generation === 'undefined') ? 1 : generation + 1;
var ticks = 0;
function gameTick(ms) { ticks++; reportTick(); }
jsb.onKeyDown = function (e) {
    reportKey(e.keyCode, generation);
    if (startupCount === 1) __restartVM(); else close();
};
)";

class ScriptedApplication : public korrin::Application {
public:
    ScriptedApplication() : korrin::Application("event window test", 800, 600) {}

    bool onStartup() override {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback(js_register_module_global);
        if (!engine->start()) {
            return false;
        }
        v8::HandleScope scope(engine->getIsolate());
        se::Object* global = engine->getGlobalObject();
        global->defineFunction("reportKey", reportKey);
        global->defineFunction("reportTick", reportTick);
        global->setProperty("startupCount", se::Value(startups.load() + 1));
        ticksOfGeneration = 0;
        const bool ok = engine->evalString(kStartupScript, -1, nullptr, "startup.js");
        ++startups;
        return ok;
    }
};

size_t keyCount() {
    std::lock_guard<std::mutex> lock(keysMutex);
    return keys.size();
}

// Focuses this process's window and types A through the X server.
void pressA() {
    const std::string pid = std::to_string(getpid());
    const std::string command = "w=$(xdotool search --sync --pid " + pid + " | head -n1) && "
                                "xdotool windowfocus --sync \"$w\" && xdotool key --clearmodifiers a";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

TEST(EventWindow, key_a_reaches_onKeyDown_as_65_before_and_after_a_restart) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null && command -v Xvfb >/dev/null"), 0)
        << "Xvfb and xdotool are needed to type into a real window";
    PrivateDisplay display;
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";

    ScriptedApplication application;
    std::atomic<bool> driverDone{false};
    std::thread driver([&] {
        // First start: ticks arrive frame after frame, then a real key press.
        EXPECT_TRUE(eventually([] { return startups == 1 && ticksOfGeneration >= 5; }));
        pressA();
        EXPECT_TRUE(eventually([] { return keyCount() == 1; }));
        // The handler restarted the scripts: a second start-up, ticking again.
        EXPECT_TRUE(eventually([] { return startups == 2 && ticksOfGeneration >= 5; }));
        pressA();
        if (!eventually([] { return keyCount() == 2; })) {
            ADD_FAILURE() << "the second key press never arrived";
        }
        driverDone = true;
        // Whatever happened, the loop must end: close through the main-thread queue.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        application.getScheduler()->performFunctionInMainThread([] { korrin::Application::getInstance()->close(); });
    });
    const int status = application.run();
    driver.join();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(startups.load(), 2);
    std::lock_guard<std::mutex> lock(keysMutex);
    EXPECT_EQ(keys, (std::vector<std::string>{"65@1", "65@1"}))
        << "keyCode 65 both times, each from a fresh world whose generation starts at 1";
}
