// The bridge between the game's scripts and the publisher SDK library: a fixed
// table of 16 operations reached through jsbExtend.callStaticMethod, the SDK
// settings file "BrixSdkConfigs.json" in the game folder, and the calls into the
// library with the callbacks that bring its results back to the scripts.
//
// Design decisions:
// - The library is our stand-in for the publisher's closed library (see
//   platform/linux/SdkLibrary.h); each function is looked up at each call, and a
//   missing library or function makes the operation answer "err" with a log line.
// - The login result reaches window.SDKLoginSuccess as one string literal
//   with every quote, backslash, control character and line separator escaped,
//   so SDK values can never become script code; ';' and line breaks inside a
//   value are dropped so that a value cannot forge later "key:value" fields.
// - Callbacks that arrive on another thread copy their data and run on the main
//   thread through the scheduler; the bridge's flags are atomic.
// - Settings values (the app secret above all) are never logged or shown.
//
// Threading: dispatch on the main thread; the library's callbacks on any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace korrin {
namespace sdk {

extern const char* const kSettingsFileName;  // "BrixSdkConfigs.json"

// The parameter text of "sdkPay" and the role reports: items separated by ';',
// the key up to the item's first ':', the value from there to the end of the
// item or the first line break. A key given twice keeps its last value.
std::map<std::string, std::string> parseParameterText(const std::string& params);

// The result text R of a successful login, built from the library's JSON text.
std::string formatLoginResult(const std::string& json);

class SdkBridge {
public:
    static SdkBridge& getInstance();

    // The operation named funcName with a copy of params; "err" for a name
    // outside the table.
    std::string dispatch(const std::string& funcName, const std::string& params);

    bool isInitInProgress() const { return initInProgress; }
    bool isInitOk() const { return initOk; }

    // Forgets the settings text and the flags (tests).
    void resetForTesting();

private:
    SdkBridge() = default;

    // The settings text, read from the game folder on first need; "" (with the
    // "config file lose" message) while the file cannot be opened.
    std::string settingsText();

    std::string getBundleName();
    std::string sdkInit();
    std::string sdkLogin();
    std::string sdkPay(const std::string& params);
    std::string reportRole(int type, const std::string& params);

    static void onInitSuccess();
    static void onInitFailure();
    static void onLoginSuccess(const char* json);
    static void onLoginFailure();
    static void onPayFailure(const char* text);
    // Runs `work` now when called on the main thread, else queues it there.
    static void onMainThread(std::function<void()> work);

    std::mutex settingsMutex;
    std::string settings;
    std::atomic<bool> initInProgress{false};
    std::atomic<bool> initOk{false};
    std::atomic<bool> boxEnter{false};
    std::thread::id mainThread;
};

// The dispatch function that the start-up hands to setSdkDispatcher.
std::string dispatchSdkOperation(const std::string& funcName, const std::string& params);

}  // namespace sdk
}  // namespace korrin
