/*
 * Brings up the script side of the game in a fixed order: the engine gets its key, bindings and
 * callbacks first, then starts, and script files run last. Each start-up also advances a counter
 * in the local store before the first script file runs, so stale hot-update folders are already
 * gone when main.js is reached. A replaceable hook runs between the adapter script and the entry
 * script.
 */
#include "AppDelegate.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "SdkBridge.h"
#include "base/FileUtils.h"
#include "jsb_module_register.h"
#include "jsbinterface.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/EventDispatcher.h"
#include "korrin/scripting/js-bindings/manual/LocalStorage.h"
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/linux/Codeset.h"

namespace {

// Kept in the locale's code page, as the window system receives it there.
const char* const kWindowTitle = "Korrin";
const char* const kLaunchCounterKey = "OVNativeLaunchTime";
constexpr long kLaunchCounterLimit = 4;
const char* const kHotUpdateFolder = "remote-asset";
const char* const kDefaultStartupScript = "window.ZipPackage = 'channel';";
constexpr std::chrono::seconds kPauseBeforeEntryScript{1};

void printUncaughtException(const char* location, const char* message, const char* stack) {
    // Passing null to %s is undefined, so absent parts are printed as empty text.
    korrin::log("\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n",
                location ? location : "", message ? message : "", stack ? stack : "");
}

}  // namespace

AppDelegate::AppDelegate(int width, int height)
    : korrin::Application(korrin::ansiToUtf8(kWindowTitle), width, height) {
    // This default lasts until setStartupHook replaces it; an empty hook skips both the script and
    // the pause after it.
    startupHook = [] { se::ScriptEngine::getInstance()->evalString(kDefaultStartupScript); };
}

AppDelegate::~AppDelegate() { startupHook = nullptr; }

void AppDelegate::setStartupHook(StartupHook hook) { startupHook = std::move(hook); }

bool AppDelegate::onStartup() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    setScriptDecryptionKey(korrin::loadScriptKeySetting(korrin::getGameFolder()));
    installScriptFileDelegate();
    engine->setExceptionCallback(printUncaughtException);
    registerAllBindingModules();
    engine->addRegisterCallback(js_register_jsbExtend);
    setSdkDispatcher(korrin::sdk::dispatchSdkOperation);
    engine->start();

    updateLaunchCounter();

    {
        // V8 needs an open handle scope for the local handles made while the scripts run; the
        // braces close it before onStartup returns.
        v8::HandleScope scope(v8::Isolate::GetCurrent());
        runScriptFile("jsb-adapter/jsb-builtin.js", nullptr);
        if (startupHook) {
            startupHook();
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + kPauseBeforeEntryScript);
        }
        runScriptFile("main.js", nullptr);
    }

    engine->addAfterCleanupHook([] { ClassTypeRegistry::destroy(); });
    return true;
}

void AppDelegate::updateLaunchCounter() {
    std::string stored;
    long count = 0;
    if (localStorageGetItem(kLaunchCounterKey, &stored)) {
        // A missing entry leaves the count at 0, and text that does not begin with a number also
        // reads as 0.
        count = std::strtol(stored.c_str(), nullptr, 10);
    }
    // From an empty store, five start-ups write 1 to 5; the sixth reads 5, which is above 4,
    // removes the folders and writes 0.
    if (count > kLaunchCounterLimit) {
        removeHotUpdateFolders();
        localStorageSetItem(kLaunchCounterKey, "0");
    } else {
        localStorageSetItem(kLaunchCounterKey, std::to_string(count + 1));
    }
}

void AppDelegate::removeHotUpdateFolders() {
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    // The parts are joined without a separator, so the writable path must end with '/': "/data/"
    // gives "/data/remote-asset" and "/data/remote-asset_temp".
    const std::string storage = files->getWritablePath() + kHotUpdateFolder;
    for (const std::string& folder : {storage, storage + "_temp"}) {
        if (files->isDirectoryExist(folder)) files->removeDirectory(folder);
    }
}

void AppDelegate::onPause() { korrin::EventDispatcher::dispatchOnPauseEvent(); }

void AppDelegate::onResume() { korrin::EventDispatcher::dispatchOnResumeEvent(); }
