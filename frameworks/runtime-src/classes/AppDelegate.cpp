#include "AppDelegate.h"

#include "base/AutoreleasePool.h"
#include "base/Scheduler.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "korrin/scripting/js-bindings/manual/jsb_websocket.h"
#include "platform/Device.h"
#include "platform/Log.h"

namespace {

constexpr const char* kWindowTitle = "Korrin";
// main.js runs this long after the adapter script.
constexpr float kMainScriptDelaySeconds = 1.0f;

void printUncaughtException(const char* location, const char* message, const char* stack) {
    korrin::log("\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n",
                location ? location : "", message ? message : "", stack ? stack : "");
}

void clearCurrentPool() { korrin::PoolManager::getInstance()->getCurrentPool()->clear(); }

// The binding modules, in the order they rely on each other: the global
// module first (it creates "jsb", on which every later one builds).
void registerAllBindingModules(se::ScriptEngine* engine) {
    engine->addBeforeInitHook([] { ClassTypeRegistry::init(); });
    engine->addBeforeCleanupHook([engine] {
        engine->garbageCollect();
        clearCurrentPool();
        engine->garbageCollect();
        clearCurrentPool();
    });
    engine->addRegisterCallback(js_register_module_global);
    engine->addRegisterCallback(js_register_websocket);
    engine->addAfterCleanupHook([] {
        clearCurrentPool();
        ClassTypeRegistry::destroy();
    });
}

}  // namespace

AppDelegate::AppDelegate() : korrin::Application(kWindowTitle, 1920, 1080) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::onStartup() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();

    setScriptDecryptionKey(korrin::loadScriptKeySetting(korrin::getGameFolder()));
    installScriptFileDelegate();
    engine->setExceptionCallback(printUncaughtException);
    registerAllBindingModules(engine);
    engine->start();

    runScriptFile("jsb-adapter/jsb-builtin.js", nullptr);
    getScheduler()->schedule([](float) { runScriptFile("main.js", nullptr); }, this, 0.0f, 0,
                             kMainScriptDelaySeconds, false, "run main.js");

    engine->addAfterCleanupHook([] { ClassTypeRegistry::destroy(); });
    return true;
}

void AppDelegate::onPause() { korrin::EventDispatcher::dispatchOnPauseEvent(); }

void AppDelegate::onResume() { korrin::EventDispatcher::dispatchOnResumeEvent(); }
