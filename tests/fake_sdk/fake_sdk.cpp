// A fake of the publisher SDK library for the shell's tests: the same five
// functions the program looks up. Each call appends one line to the file named
// by FAKE_SDK_RECORD: the function's name and its arguments, separated by '|'.
// FAKE_SDK_MODE chooses how results come back:
//   "now" (default)  the success callback at once, on the caller's thread;
//   "thread"         the success callback 50 ms later, from a thread of its own;
//   "fail"           the failure callback at once.
// FAKE_SDK_LOGIN_JSON is the login result handed to the login callback.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void record(const std::string& line) {
    const std::string path = env("FAKE_SDK_RECORD");
    if (path.empty()) return;
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

template <class Callback>
void answer(Callback callback) {
    const std::string mode = env("FAKE_SDK_MODE", "now");
    if (mode == "thread") {
        std::thread([callback] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            callback();
        }).detach();
    } else {
        callback();
    }
}

}  // namespace

extern "C" {

void setPlatformAndMode(int platform, int mode) {
    record("setPlatformAndMode|" + std::to_string(platform) + "|" + std::to_string(mode));
}

void gameInit(const char* packageId, const char* packageName, const char* appName, const char* appId,
              const char* appSecret, const char* promoteId, void (*ok)(), void (*fail)()) {
    record(std::string("gameInit|") + packageId + "|" + packageName + "|" + appName + "|" + appId + "|" +
           appSecret + "|" + promoteId);
    const bool failing = env("FAKE_SDK_MODE") == "fail";
    answer([ok, fail, failing] { failing ? fail() : ok(); });
}

void gameLogin(void* window, void (*ok)(const char*), void (*fail)()) {
    record(std::string("gameLogin|") + (window ? "window" : "null"));
    const bool failing = env("FAKE_SDK_MODE") == "fail";
    const std::string json = env("FAKE_SDK_LOGIN_JSON", "{}");
    answer([ok, fail, failing, json] { failing ? fail() : ok(json.c_str()); });
}

void gamePay(void* window, int zero, const char* id, const char* serverId, const char* serverName, const char* roleId,
             const char* roleName, const char* name, const char* desc, const char* orderId, const char* price,
             const char* extra, void (*fail)(const char*)) {
    record(std::string("gamePay|") + std::to_string(zero) + "|" + id + "|" + serverId + "|" + serverName + "|" +
           roleId + "|" + roleName + "|" + name + "|" + desc + "|" + orderId + "|" + price + "|" + extra);
    if (env("FAKE_SDK_MODE") == "fail") answer([fail] { fail("declined"); });
}

void gameSubmitInfo(int type, const char* serverId, const char* serverName, const char* roleId, const char* roleName,
                    const char* roleLevel) {
    record("gameSubmitInfo|" + std::to_string(type) + "|" + serverId + "|" + serverName + "|" + roleId + "|" +
           roleName + "|" + roleLevel);
}

}  // extern "C"
