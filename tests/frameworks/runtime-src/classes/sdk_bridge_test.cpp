// The SDK bridge against the fake publisher library (tests/fake_sdk), which
// records every call in a file: the operation table, the parameter text, the
// settings file in the game folder, and results coming back to the script
// from the caller's thread and from the library's own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/FileUtils.h"
#include "base/Scheduler.h"
#include "frameworks/runtime-src/classes/SdkBridge.h"
#include "frameworks/runtime-src/classes/jsbinterface.h"
#include "korrin/scripting/js-bindings/manual/jsb_global.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/linux/SdkLibrary.h"
#include "support/CodecFixtures.h"
#include "support/FileTestSupport.h"
#include "support/ScriptTestEnv.h"

namespace korrin::testing {
namespace {

using sdk::formatLoginResult;
using sdk::parseParameterText;
using sdk::SdkBridge;

// An item ends at ';' and its key at the first ':'. An item without a colon is dropped, one with
// nothing after the colon keeps its key with an empty value, and a repeated key takes the later
// value. So "noColon;;x:" leaves just x, and "a:1;a:2" gives a the value 2.
TEST(SdkParameterText, items_keys_and_values_as_the_shell_reads_them) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> expected;
    };
    // In the line break case, "b:2" still belongs to the item of a and is lost with the rest of
    // it. Parsing goes on after the next ';', so c is found and b never becomes a key.
    const Case cases[] = {
        {"name:Gems;price:6;orderId:A-1", {{"name", "Gems"}, {"price", "6"}, {"orderId", "A-1"}}},
        {"url:http://x:80/y", {{"url", "http://x:80/y"}}},  // the key ends at the first ':'
        {"a:1;a:2", {{"a", "2"}}},
        {"a:1\nb:2;c:3", {{"a", "1"}, {"c", "3"}}},  // a line break ends the value
        {"noColon;;x:", {{"x", ""}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseParameterText(c.text), c.expected) << c.text;
}

// The ten fields come out in one fixed order whatever the input. A field the JSON does not supply
// stays empty, so an array or text that is no JSON at all gives ten empty fields instead of an
// error.
TEST(SdkLoginResult, fields_from_the_library_json) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The JSON type matters: the number -12 is taken as user id while the string "5" leaves the
    // field empty, and the boolean true becomes 1 while the string "true" does not. Escapes are
    // decoded before formatting, so a nickname arrives with its plain quote and backslash.
    const Case cases[] = {
        {R"({"appId": "7", "user_child_id": -12, "isBox": true})",
         "channel_id:7;channel_name:;channel_userid:;code:;msg:;tallo_nickname:;tallo_token:;tallo_userid:-12;"
         "tallo_username:;isPcBox:1"},
        {R"({"nickname": "a\"b\\c", "token": "t", "username": "u", "isBox": "true", "user_child_id": "5"})",
         "channel_id:;channel_name:;channel_userid:;code:;msg:;tallo_nickname:a\"b\\c;tallo_token:t;tallo_userid:;"
         "tallo_username:u;isPcBox:"},
        // ';' and line breaks would forge later fields: they are dropped.
        {R"({"nickname": "x;isPcBox:1\n", "token": "a\rb"})",
         "channel_id:;channel_name:;channel_userid:;code:;msg:;tallo_nickname:xisPcBox:1;tallo_token:ab;"
         "tallo_userid:;tallo_username:;isPcBox:"},
        {"[1,2]", "channel_id:;channel_name:;channel_userid:;code:;msg:;tallo_nickname:;tallo_token:;tallo_userid:;"
                  "tallo_username:;isPcBox:"},
        {"not json", "channel_id:;channel_name:;channel_userid:;code:;msg:;tallo_nickname:;tallo_token:;"
                     "tallo_userid:;tallo_username:;isPcBox:"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatLoginResult(c.json), c.expected) << c.json;
}

// The first six values are handed to gameInit in this order, as the recorded line of the table
// test shows. The last one is what getBundleName answers once the settings have been read. A file
// with just some of the keys is refused as a whole.
const char* const kSettings = R"({"BrixSdkPackageId": "p1", "BrixSdkPackageName": "pkg", "BrixSdkAppName": "Game",
  "BrixSdkAppId": "42", "BrixSdkAppSecret": "s3cr3t-value", "BrixSdkPromoteId": "pr", "BrixSdkBundleName": "com.game"})";

// An application (for its scheduler; no window is made), the engine with the
// global module and jsbExtend, the bridge as dispatcher, the fake library, and a
// game folder for the settings file.
class SdkBridgeTest : public ::testing::Test {
protected:
    // The environment has to be set before the library is loaded, and the two register callbacks
    // added before the engine starts, since the start is what runs them. The script stubs come
    // last because they need a running engine and an open handle scope.
    void SetUp() override {
        setenv("FAKE_SDK_RECORD", folder.file("calls.txt").c_str(), 1);
        // The tests change the mode after the library is loaded and expect the next call to follow
        // it. The environment outlives a test, so the default is written again here for each one.
        setenv("FAKE_SDK_MODE", "now", 1);
        setenv(kSdkLibraryEnvironmentVariable, "libkorrin_fake_sdk.so", 1);
        ASSERT_TRUE(setGameFolder(folder.path()));
        ASSERT_TRUE(loadSdkLibrary(folder.path()));
        application = std::make_unique<Application>("test", 64, 64);
        engine = se::ScriptEngine::getInstance();
        EventDispatcher::init();
        engine->addRegisterCallback(js_register_module_global);
        engine->addRegisterCallback(js_register_jsbExtend);
        ASSERT_TRUE(engine->start());
        setSdkDispatcher(sdk::dispatchSdkOperation);
        // The bridge is one instance for the whole process. Without the reset, a successful init
        // in one test would make the next sdkInit answer "err".
        SdkBridge::getInstance().resetForTesting();
        // The scope stays open for the whole test because V8 needs one for the local handles that
        // the evaluations create. It sits in an optional so that TearDown can choose when to close
        // it.
        scope.emplace(engine->getIsolate());
        // The stubs keep the whole argument list of a login, so a test can check how many
        // arguments came as well as their text. Because window is the global object, later scripts
        // can write logins or fails without a prefix.
        eval("var window = this; window.logins = []; window.fails = 0; window.recharge = 0;"
             "window.SDKLoginSuccess = function() { logins.push(Array.prototype.slice.call(arguments)); };"
             "window.SDKLoginFail = function() { fails++; };"
             "window.SDKRechargeFail = function() { recharge++; };");
    }
    void TearDown() override {
        // The handle scope has to be closed while its isolate is still alive, so this comes before
        // the engine is cleaned up.
        scope.reset();
        engine->cleanup();
    }

    // A script error is reported together with its code, but the test goes on: a fatal assertion
    // cannot be used in a function that returns a value.
    se::Value eval(const std::string& code) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(code.c_str(), -1, &result, "test.js")) << code;
        return result;
    }
    // Goes the way a game script goes: through jsbExtend to the dispatcher set in SetUp. An answer
    // of another type is replaced by a marker text, so a boolean false cannot pass for the string
    // "false" that the operations return.
    std::string call(const std::string& name, const std::string& params = "") {
        se::Value result = eval("jsbExtend.callStaticMethod(" + quoted(name) + ", " + quoted(params) + ")");
        return result.isString() ? result.toString() : "(not a string)";
    }
    // Builds a script string literal. Quotes and backslashes get a backslash, and a line break is
    // written as an escape because a raw one would end the literal with a syntax error.
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    }
    // Reads the record afresh on each call, so lines can be compared before and after an
    // operation. Each line, the last one included, must end in a line break: for "a\nb\n" the
    // start moves from 0 to 2 to 4, which is the size, and the loop ends.
    std::vector<std::string> recorded() {
        std::vector<std::string> lines;
        std::string text = readText(folder.file("calls.txt"));
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // Runs the main-thread queue until `done` or `milliseconds` have passed.
    template <class Predicate>
    bool pumpUntil(Predicate done, int milliseconds = 2000) {
        // Each round sleeps 10 ms and then runs the scheduler, so 2000 ms are at most 200 rounds.
        // The condition is tested before the first sleep, and once more at the end so that a
        // result from the last round still counts.
        for (int i = 0; i < milliseconds / 10 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            application->getScheduler()->update(0.01f);
        }
        return done();
    }
    int32_t loginCount() { return eval("logins.length").toInt32(); }

    TempFolder folder;
    std::unique_ptr<Application> application;
    se::ScriptEngine* engine = nullptr;
    std::optional<v8::HandleScope> scope;
};

// The rows are one sequence and share the state of the bridge: isSDKInitSuccess answers "false"
// before the sdkInit row and "true" after it, and a second sdkInit is turned down. Moving a row
// can change the expected answers.
TEST_F(SdkBridgeTest, operations_answer_as_the_table_says_and_reach_the_library) {
    writeText(folder.file(sdk::kSettingsFileName), kSettings);
    struct Case {
        const char* name;
        const char* params;
        const char* answer;
        const char* recordedLine;  // "" when the library is not called
    };
    // Parameters the script leaves out reach the library as empty fields. In the payment row the
    // id 9, server s1, role Hero, item Gems, order A-1 and price 6 each land in their own place
    // with gaps between them. The three report operations share one library call and differ in its
    // first number, 1 to 3.
    const Case cases[] = {
        {"getAppVersion", "", "SOME_APP_VERSION", ""},
        {"getBundleName", "", "com.game", ""},
        {"isSDKInitSuccess", "", "false", ""},
        {"isNetSDKInitSuccess", "", "true", ""},
        {"sdkInit", "", "ok", "gameInit|p1|pkg|Game|42|s3cr3t-value|pr"},
        {"isSDKInitSuccess", "", "true", ""},
        {"sdkInit", "", "err", ""},  // once initialised, never again
        {"sdkLogout", "", "ok", ""},
        {"sdkPay", "name:Gems;price:6;orderId:A-1;id:9;serverId:s1;roleName:Hero",
         "ok", "gamePay|0|9|s1|||Hero|Gems||A-1|6|"},
        {"sdkReportCreateRole", "serverId:1;serverName:One;roleId:r;roleName:n;roleLevel:3", "ok",
         "gameSubmitInfo|1|1|One|r|n|3"},
        {"sdkReportRoleLevelup", "roleLevel:4", "ok", "gameSubmitInfo|2|||||4"},
        {"sdkReportRoleLogin", "", "ok", "gameSubmitInfo|3|||||"},
        {"sdkExitGame", "", "ok", ""},
        {"showSDKFloatView", "", "ok", ""},
        {"hideSDKFloatView", "", "ok", ""},
        {"sdkShowGameCenter", "", "ok", ""},
        {"sdkIsBoxEnter", "", "false", ""},
        {"noSuchOperation", "", "err", ""},
    };
    for (const Case& c : cases) {
        const size_t before = recorded().size();
        EXPECT_EQ(call(c.name, c.params), c.answer) << c.name;
        const std::vector<std::string> lines = recorded();
        // An empty expected line means that the record must not grow. Otherwise just the newest
        // line is compared.
        if (c.recordedLine[0] == '\0') {
            EXPECT_EQ(lines.size(), before) << c.name << " must not call the library";
        } else {
            ASSERT_FALSE(lines.empty()) << c.name;
            EXPECT_EQ(lines.back(), c.recordedLine) << c.name;
        }
    }
    // The platform and mode must have been set ahead of gameInit, whose line is the first one the
    // table expects.
    EXPECT_EQ(recorded().front(), "setPlatformAndMode|1|2");
}

TEST_F(SdkBridgeTest, the_app_secret_is_never_logged) {
    writeText(folder.file(sdk::kSettingsFileName), kSettings);
    // The init has to answer "ok", as this shows that the settings were read and used before both
    // output streams are searched.
    ScriptLog log = captureScriptLog([&] { EXPECT_EQ(call("sdkInit"), "ok"); });
    EXPECT_EQ(log.out.find("s3cr3t"), std::string::npos) << log.out;
    EXPECT_EQ(log.err.find("s3cr3t"), std::string::npos) << log.err;
}

// A failed read is not remembered: the same bridge looks for the file again on the next sdkInit.
// Until then the bundle name is a built-in fallback.
TEST_F(SdkBridgeTest, settings_created_after_a_failed_init_are_picked_up) {
    ScriptLog log = captureScriptLog([&] {
        EXPECT_EQ(call("getBundleName"), "pcBundleNameDebug");
        EXPECT_EQ(call("sdkInit"), "err");
    });
    EXPECT_NE(log.out.find("config file lose"), std::string::npos) << log.out;
    EXPECT_NE(log.out.find("config file error"), std::string::npos) << log.out;
    writeText(folder.file(sdk::kSettingsFileName), kSettings);
    EXPECT_EQ(call("sdkInit"), "ok");
    EXPECT_EQ(call("getBundleName"), "com.game");
}

TEST_F(SdkBridgeTest, settings_without_every_key_are_a_config_error) {
    writeText(folder.file(sdk::kSettingsFileName), R"({"BrixSdkPackageId": "p1"})");
    ScriptLog log = captureScriptLog([&] { EXPECT_EQ(call("sdkInit"), "err"); });
    EXPECT_NE(log.out.find("config file error"), std::string::npos) << log.out;
    EXPECT_EQ(call("getBundleName"), "pcBundleNameDebug");
}

// The answer "ok" means that the init was handed to the library, not that it succeeded. The
// outcome comes through the callback, which here logs the failure and leaves the bridge neither
// initialised nor busy.
TEST_F(SdkBridgeTest, a_failed_init_clears_both_flags_and_says_so) {
    writeText(folder.file(sdk::kSettingsFileName), kSettings);
    setenv("FAKE_SDK_MODE", "fail", 1);
    ScriptLog log = captureScriptLog([&] { EXPECT_EQ(call("sdkInit"), "ok"); });
    EXPECT_NE(log.out.find("SDKInitFail"), std::string::npos) << log.out;
    EXPECT_EQ(call("isSDKInitSuccess"), "false");
    EXPECT_FALSE(SdkBridge::getInstance().isInitInProgress());
}

// Nicknames the library may hand back; each must reach the script as exactly
// one call whose one argument carries the text unchanged (';' and line breaks
// dropped, as they would start a new field).
TEST_F(SdkBridgeTest, login_results_reach_the_script_as_one_string_from_either_thread) {
    struct Case {
        const char* nickname;  // as JSON text
        std::string kept;      // as it must arrive
    };
    // The NUL case gives its length of 8, as a plain C string would stop after "nul". The
    // separator case splits its literal after \xA8, because the following 'a' would otherwise be
    // read as one more hex digit.
    const Case cases[] = {
        {R"(plain)", "plain"},
        {R"(quote\" back\\slash)", "quote\" back\\slash"},
        {R"(line\nbreak;semi)", "linebreaksemi"},
        {R"(nul\u0000here)", std::string("nul\0here", 8)},
        {R"(sep\u2028arator'); window.hacked = 1; //)", "sep\xE2\x80\xA8" "arator') window.hacked = 1 //"},
        {R"(\ud83d\ude00 é)", "\xF0\x9F\x98\x80 \xC3\xA9"},
    };
    // With "now" the library answers inside the call, with "thread" from a thread of its own. Both
    // must end in the same single script call.
    for (const char* mode : {"now", "thread"}) {
        setenv("FAKE_SDK_MODE", mode, 1);
        for (const Case& c : cases) {
            const std::string json = std::string(R"({"appId": "7", "nickname": ")") + c.nickname + "\"}";
            setenv("FAKE_SDK_LOGIN_JSON", json.c_str(), 1);
            eval("logins = []");
            // The direct answer is "err" even when the login succeeds. The real result arrives
            // through SDKLoginSuccess.
            EXPECT_EQ(call("sdkLogin"), "err");
            ASSERT_TRUE(pumpUntil([&] { return loginCount() > 0; })) << mode << " " << c.nickname;
            // A condition that stays false turns this into a plain wait of 15 rounds, in which a
            // second delivery would show up.
            pumpUntil([] { return false; }, 150);  // nothing more may come
            EXPECT_EQ(loginCount(), 1) << mode << " " << c.nickname;
            EXPECT_EQ(eval("logins[0].length").toInt32(), 1);
            const std::string received = eval("logins[0][0]").toString();
            // With appId 7 the fields before the nickname take 13 + 14 + 16 + 6 + 5 = 54
            // characters, so the ';' in front of it is at index 53. A match there also proves that
            // nothing was shifted or inserted earlier.
            EXPECT_EQ(received.find(";tallo_nickname:" + c.kept + ";tallo_token:"), 53u) << mode << " " << received;
            EXPECT_TRUE(eval("window.BRIXSDK === 1").toBoolean());
            EXPECT_TRUE(eval("window.hacked === undefined").toBoolean());
        }
    }
    EXPECT_EQ(recorded().back(), "gameLogin|null");  // no window in this test
}

// The counters are read straight after each call without running the scheduler, so in this mode
// the script functions must have been called before the operation returns. A failed payment still
// answers "ok".
TEST_F(SdkBridgeTest, login_and_payment_failures_call_their_script_functions) {
    setenv("FAKE_SDK_MODE", "fail", 1);
    EXPECT_EQ(call("sdkLogin"), "err");
    EXPECT_EQ(eval("fails").toInt32(), 1);
    EXPECT_EQ(call("sdkPay", "name:x"), "ok");
    EXPECT_EQ(eval("recharge").toInt32(), 1);
}

// The settings file is in place, so the "err" answers come from the absent library and not from
// the configuration. The failed sdkInit must not leave the bridge waiting for a result. No engine
// or application is needed, as the bridge is called directly.
TEST(SdkBridgeWithoutLibrary, operations_that_need_the_library_answer_err) {
    TempFolder folder;
    writeText(folder.file(sdk::kSettingsFileName), kSettings);
    ASSERT_TRUE(setGameFolder(folder.path()));
    setenv(kSdkLibraryEnvironmentVariable, "libno-such-sdk.so", 1);
    EXPECT_FALSE(loadSdkLibrary(folder.path()));
    SdkBridge& bridge = SdkBridge::getInstance();
    EXPECT_EQ(bridge.dispatch("sdkInit", ""), "err");
    EXPECT_FALSE(bridge.isInitInProgress());
    EXPECT_EQ(bridge.dispatch("sdkPay", "name:x"), "err");
    EXPECT_EQ(bridge.dispatch("sdkReportRoleLogin", ""), "err");
    EXPECT_EQ(bridge.dispatch("getAppVersion", ""), "SOME_APP_VERSION");
}

TEST(SdkBridgeWithoutLibrary, a_library_path_outside_the_program_folder_is_refused) {
    setenv(kSdkLibraryEnvironmentVariable, "/tmp/evil.so", 1);
    EXPECT_FALSE(loadSdkLibrary("/tmp"));
}

}  // namespace
}  // namespace korrin::testing
