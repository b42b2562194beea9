/*
 * Turns an operation name and a parameter text from the scripts into calls of a C library, and the
 * library's callbacks back into script calls. dispatch looks the name up in a table whose entries
 * answer at once or go to a member function, which finds the library function and hands it C
 * strings. Initialisation is tracked by two flags that sdkInit checks and the init callbacks
 * settle. Login and payment callbacks go through onMainThread, which relies on the thread id that
 * dispatch records. The settings text is read once and then shared by sdkInit and getBundleName.
 */
#include "SdkBridge.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include <rapidjson/document.h>

#include <GLFW/glfw3.h>

// GLFW's X11 query (its native header would pull in the X extension headers).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "platform/Log.h"
#include "platform/linux/Codeset.h"
#include "platform/linux/SdkLibrary.h"

namespace korrin {
namespace sdk {

const char* const kSettingsFileName = "BrixSdkConfigs.json";

namespace {

// The library's functions, as this program calls them.
using SuccessCallback = void (*)();
using FailureCallback = void (*)();
using LoginSuccessCallback = void (*)(const char* json);
using TextCallback = void (*)(const char* text);
using SetPlatformAndMode = void (*)(int platform, int mode);
using GameInit = void (*)(const char* packageId, const char* packageName, const char* appName, const char* appId,
                          const char* appSecret, const char* promoteId, SuccessCallback, FailureCallback);
using GameLogin = void (*)(void* window, LoginSuccessCallback, FailureCallback);
using GamePay = void (*)(void* window, int zero, const char* id, const char* serverId, const char* serverName,
                         const char* roleId, const char* roleName, const char* name, const char* desc,
                         const char* orderId, const char* price, const char* extra, TextCallback);
using GameSubmitInfo = void (*)(int type, const char* serverId, const char* serverName, const char* roleId,
                                const char* roleName, const char* roleLevel);

template <class Function>
Function librarySymbol(const char* name) {
    // The cast is unchecked, so Function must match the library's real signature. A missing symbol
    // comes back as a null function pointer, which callers test before the call.
    void* symbol = sdkLibrarySymbol(name);
    if (symbol == nullptr) log("E/SDK: the SDK library has no function %s", name);
    return reinterpret_cast<Function>(symbol);
}

// The settings keys, in the order of the library's initialisation arguments;
// the bundle name must be present too.
const char* const kInitKeys[] = {"BrixSdkPackageId", "BrixSdkPackageName", "BrixSdkAppName",
                                 "BrixSdkAppId",     "BrixSdkAppSecret",   "BrixSdkPromoteId"};
const char* const kBundleNameKey = "BrixSdkBundleName";

void* windowHandle() {
    Application* application = Application::getInstance();
    GLView* view = application && application->hasView() ? application->getView() : nullptr;
    GLFWwindow* window = view ? view->getWindow() : nullptr;
    // An X11 window is an integer id, not an address: the id itself is carried in the pointer
    // value and must not be dereferenced. Null stands for no application, view or window.
    return window ? reinterpret_cast<void*>(static_cast<uintptr_t>(glfwGetX11Window(window))) : nullptr;
}

const std::string& valueOf(const std::map<std::string, std::string>& values, const char* key) {
    // The function returns a reference, so the fallback has to outlive the call; a temporary
    // string would dangle. Callers take c_str() of the result, which stays valid as long as their
    // map does.
    static const std::string empty;
    auto found = values.find(key);
    return found == values.end() ? empty : found->second;
}

// A value placed into the login result: without ';' and line breaks, which
// would start a new field.
std::string fieldValue(std::string value) {
    // Colons are kept, so "a;code:1" becomes "acode:1": still one value, with no separator left to
    // start another field.
    std::string kept;
    kept.reserve(value.size());
    for (char c : value) {
        if (c != ';' && c != '\n' && c != '\r') kept += c;
    }
    return kept;
}

void evaluate(const char* script) { se::ScriptEngine::getInstance()->evalString(script); }

// A double-quoted script string literal holding exactly `text`: quotes,
// backslashes, every control character (NUL included) and the two line
// separators U+2028/U+2029 are written as escapes.
std::string quotedScriptString(const std::string& text) {
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20
        // test below; the unsigned value keeps them out of the escapes.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            quoted += escape;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. The escape replaces all
            // three bytes: two are skipped here and the third by the loop's own ++i.
            quoted += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

}  // namespace

std::map<std::string, std::string> parseParameterText(const std::string& params) {
    std::map<std::string, std::string> values;
    size_t itemStart = 0;
    // The bound includes size() so that the last item is handled the same way with or without a
    // final ';'. For "a:1" the item ends at 3, itemStart becomes 4 and the loop stops; itemStart
    // grows on each pass, so the loop always ends.
    while (itemStart <= params.size()) {
        size_t itemEnd = params.find(';', itemStart);
        if (itemEnd == std::string::npos) itemEnd = params.size();
        const std::string item = params.substr(itemStart, itemEnd - itemStart);
        itemStart = itemEnd + 1;
        const size_t colon = item.find(':');
        // Items without a colon are dropped, which also covers the empty ones from ";;" or a
        // trailing ';'.
        if (colon == std::string::npos) continue;
        // Only the first colon splits, so "name:a:b" gives the key "name" and the value "a:b".
        std::string value = item.substr(colon + 1);
        const size_t lineBreak = value.find_first_of("\r\n");
        if (lineBreak != std::string::npos) value.resize(lineBreak);
        values[item.substr(0, colon)] = value;
    }
    return values;
}

std::string formatLoginResult(const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    // RapidJSON asserts when FindMember is called on something that is not an object, so each
    // lookup below depends on this flag. Unreadable JSON still gives the full list of fields, with
    // empty values.
    const bool isObject = !document.HasParseError() && document.IsObject();
    auto text = [&](const char* key) -> std::string {
        if (!isObject) return std::string();
        auto member = document.FindMember(key);
        if (member == document.MemberEnd() || !member->value.IsString()) return std::string();
        // Using the stored length keeps text after an embedded NUL, which a plain C string would
        // cut off.
        return fieldValue(std::string(member->value.GetString(), member->value.GetStringLength()));
    };
    std::string userId;
    if (isObject) {
        auto member = document.FindMember("user_child_id");
        // Only an integer is accepted: 42 gives "42", while the string "42" or the number 4.5
        // leaves the field empty.
        if (member != document.MemberEnd() && member->value.IsInt64()) {
            userId = std::to_string(member->value.GetInt64());
        }
    }
    std::string isBox;
    if (isObject) {
        auto member = document.FindMember("isBox");
        // Only the JSON value true counts; the number 1 or the string "true" leaves the field
        // empty.
        if (member != document.MemberEnd() && member->value.IsTrue()) isBox = "1";
    }
    return "channel_id:" + text("appId") + ";channel_name:;channel_userid:;code:;msg:;tallo_nickname:" +
           text("nickname") + ";tallo_token:" + text("token") + ";tallo_userid:" + userId + ";tallo_username:" +
           text("username") + ";isPcBox:" + isBox;
}

SdkBridge& SdkBridge::getInstance() {
    static SdkBridge* bridge = new SdkBridge();  // its callbacks may still come during exit
    return *bridge;
}

std::string dispatchSdkOperation(const std::string& funcName, const std::string& params) {
    return SdkBridge::getInstance().dispatch(funcName, params);
}

std::string SdkBridge::dispatch(const std::string& funcName, const std::string& params) {
    // Callbacks compare their own thread with this id, so dispatch must be called on the main
    // thread; from elsewhere, script code would later run on the wrong one.
    mainThread = std::this_thread::get_id();
    using Operation = std::string (*)(SdkBridge&, const std::string&);
    // Built once, at the first dispatch. The lambdas capture nothing, so they convert to plain
    // function pointers and get the bridge as an argument. A new operation needs just an entry
    // here; the role reports share one function and differ by the type number.
    static const std::map<std::string, Operation> operations = {
        {"getAppVersion", [](SdkBridge&, const std::string&) -> std::string { return "SOME_APP_VERSION"; }},
        {"getBundleName", [](SdkBridge& b, const std::string&) { return b.getBundleName(); }},
        {"sdkInit", [](SdkBridge& b, const std::string&) { return b.sdkInit(); }},
        {"isSDKInitSuccess",
         [](SdkBridge& b, const std::string&) -> std::string { return b.initOk ? "true" : "false"; }},
        {"isNetSDKInitSuccess", [](SdkBridge&, const std::string&) -> std::string { return "true"; }},
        {"sdkLogin", [](SdkBridge& b, const std::string&) { return b.sdkLogin(); }},
        {"sdkLogout",
         [](SdkBridge&, const std::string&) -> std::string {
             std::printf("sdkLogout\n");
             std::fflush(stdout);
             return "ok";
         }},
        {"sdkPay", [](SdkBridge& b, const std::string& p) { return b.sdkPay(p); }},
        {"sdkExitGame", [](SdkBridge&, const std::string&) -> std::string { return "ok"; }},
        {"sdkReportCreateRole", [](SdkBridge& b, const std::string& p) { return b.reportRole(1, p); }},
        {"sdkReportRoleLogin", [](SdkBridge& b, const std::string& p) { return b.reportRole(3, p); }},
        {"sdkReportRoleLevelup", [](SdkBridge& b, const std::string& p) { return b.reportRole(2, p); }},
        {"showSDKFloatView", [](SdkBridge&, const std::string&) -> std::string { return "ok"; }},
        {"hideSDKFloatView", [](SdkBridge&, const std::string&) -> std::string { return "ok"; }},
        {"sdkShowGameCenter", [](SdkBridge&, const std::string&) -> std::string { return "ok"; }},
        {"sdkIsBoxEnter",
         [](SdkBridge& b, const std::string&) -> std::string { return b.boxEnter ? "true" : "false"; }},
    };
    auto found = operations.find(funcName);
    if (found == operations.end()) return "err";
    return found->second(*this, params);
}

std::string SdkBridge::settingsText() {
    // The lock covers both the check and the fill of the cached text, and the caller gets a copy
    // that it can parse without the lock.
    std::lock_guard<std::mutex> lock(settingsMutex);
    // Empty means not read yet, so a missing file is looked for again at each call, and the
    // message is shown each time. Once text has been read, later changes to the file are not seen.
    if (settings.empty()) {
        std::string folder = getGameFolder();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        const std::string path = folder + kSettingsFileName;
        FileUtils* files = FileUtils::getInstance();
        if (files->isFileExist(path)) {
            settings = files->getStringFromFile(path);
        } else {
            showSdkMessage("config file lose", "Error");
        }
    }
    return settings;
}

std::string SdkBridge::getBundleName() {
    const std::string text = settingsText();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    // Unusable settings and a missing or non-string name lead to the same fixed fallback name, so
    // the scripts get a name in each case.
    if (document.HasParseError() || !document.IsObject()) return "pcBundleNameDebug";
    auto member = document.FindMember(kBundleNameKey);
    if (member == document.MemberEnd() || !member->value.IsString()) return "pcBundleNameDebug";
    return ansiToUtf8(std::string(member->value.GetString(), member->value.GetStringLength()));
}

std::string SdkBridge::sdkInit() {
    // exchange sets the flag and tells whether it was already set, so of two overlapping calls
    // only one goes on. After a success the first test answers and the flag is left alone. Every
    // failing return below has to clear the flag, or later attempts would be refused.
    if (initOk || initInProgress.exchange(true)) return "err";
    auto setPlatformAndMode = librarySymbol<SetPlatformAndMode>("setPlatformAndMode");
    auto gameInit = librarySymbol<GameInit>("gameInit");
    if (setPlatformAndMode == nullptr || gameInit == nullptr) {
        initInProgress = false;
        return "err";
    }
    setPlatformAndMode(1, 2);

    const std::string text = settingsText();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    bool complete = !document.HasParseError() && document.IsObject();
    std::string values[6];
    // Stops at the first key that is missing or not a string. The index ties kInitKeys to the
    // argument order of gameInit, so both must change together.
    for (int i = 0; complete && i < 6; ++i) {
        auto member = document.FindMember(kInitKeys[i]);
        complete = member != document.MemberEnd() && member->value.IsString();
        if (complete) values[i] = ansiToUtf8(std::string(member->value.GetString(), member->value.GetStringLength()));
    }
    // Only the presence of the bundle name is checked; its value is not passed to the library.
    complete = complete && document.HasMember(kBundleNameKey);
    if (!complete) {
        showSdkMessage("config file error", "Error");
        // The next "sdkInit" tries again (a settings file that was missing is
        // read anew then).
        initInProgress = false;
        return "err";
    }
    // initInProgress stays set from here until one of the two callbacks clears it. The "ok" below
    // therefore means that initialisation was requested; scripts learn the outcome through
    // "isSDKInitSuccess".
    gameInit(values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(), values[4].c_str(),
             values[5].c_str(), onInitSuccess, onInitFailure);
    return "ok";
}

std::string SdkBridge::sdkLogin() {
    std::printf("sdkLogin\n");
    std::fflush(stdout);
    if (auto gameLogin = librarySymbol<GameLogin>("gameLogin")) {
        // The outcome reaches the scripts through the two callbacks, not through the returned
        // text.
        gameLogin(windowHandle(), onLoginSuccess, onLoginFailure);
    }
    return "err";
}

std::string SdkBridge::sdkPay(const std::string& params) {
    auto gamePay = librarySymbol<GamePay>("gamePay");
    if (gamePay == nullptr) return "err";
    // The pointers made by v point into this map or to the shared empty string, so the map must
    // live until gamePay returns. A key absent from params is passed as "", never as null.
    const auto values = parseParameterText(params);
    auto v = [&](const char* key) { return valueOf(values, key).c_str(); };
    gamePay(windowHandle(), 0, v("id"), v("serverId"), v("serverName"), v("roleId"), v("roleName"), v("name"),
            v("desc"), v("orderId"), v("price"), v("extra"), onPayFailure);
    return "ok";
}

std::string SdkBridge::reportRole(int type, const std::string& params) {
    auto gameSubmitInfo = librarySymbol<GameSubmitInfo>("gameSubmitInfo");
    if (gameSubmitInfo == nullptr) return "err";
    const auto values = parseParameterText(params);
    auto v = [&](const char* key) { return valueOf(values, key).c_str(); };
    // No callback is passed, so "ok" says only that the report was handed to the library.
    gameSubmitInfo(type, v("serverId"), v("serverName"), v("roleId"), v("roleName"), v("roleLevel"));
    return "ok";
}

void SdkBridge::onMainThread(std::function<void()> work) {
    Application* application = Application::getInstance();
    // Before the first dispatch the stored id matches no running thread, so work is queued.
    // Without an application there is no scheduler to queue on, and work runs on the calling
    // thread.
    if (std::this_thread::get_id() == getInstance().mainThread || application == nullptr) {
        work();
    } else {
        // The work may run after the callback has returned, so it must own its data and not hold
        // the library's pointers.
        application->getScheduler()->performFunctionInMainThread(work);
    }
}

void SdkBridge::onInitSuccess() {
    // The init callbacks only settle atomic flags and run no script, so they do not go through
    // onMainThread.
    getInstance().initInProgress = false;
    getInstance().initOk = true;
}

void SdkBridge::onInitFailure() {
    // Clearing this flag while initOk is false lets a later "sdkInit" try again.
    getInstance().initInProgress = false;
    getInstance().initOk = false;
    showSdkMessage("SDKInitFail", "error");
}

void SdkBridge::onLoginSuccess(const char* json) {
    // The library's text is turned into an owned string before anything is queued. A null pointer
    // counts as empty text and gives a result with empty fields.
    std::string result = formatLoginResult(json ? json : "");
    onMainThread([result] {
        // Set before the call below, so that the script's login handler already finds it.
        evaluate("window.BRIXSDK = 1;");
        const std::string call = "window.SDKLoginSuccess(" + quotedScriptString(result) + ");";
        se::ScriptEngine::getInstance()->evalString(call.c_str(), static_cast<ptrdiff_t>(call.size()));
    });
}

void SdkBridge::onLoginFailure() {
    onMainThread([] { evaluate("window.SDKLoginFail();"); });
}

void SdkBridge::onPayFailure(const char*) {
    // The library's text is ignored: whatever it says, the scripts are told that the payment
    // failed.
    onMainThread([] { evaluate("window.SDKRechargeFail();"); });
}

void SdkBridge::resetForTesting() {
    // Settings are guarded by the mutex and the flags are atomic. The recorded main thread is
    // kept, and the next need for settings reads the file again.
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings.clear();
    initInProgress = false;
    initOk = false;
    boxEnter = false;
}

}  // namespace sdk
}  // namespace korrin
