/*
 * Opens one shared library and looks up functions in it by name. The first loadSdkLibrary call
 * settles libraryHandle, which is not closed here and which sdkLibrarySymbol reads without a lock,
 * so loading has to come first.
 */
#include "platform/linux/SdkLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/Settings.h"
#include "platform/Device.h"
#include "platform/Log.h"

namespace korrin {

const char* const kSdkLibraryEnvironmentVariable = "KORRIN_SDK_LIBRARY";
const char* const kSdkLibrarySettingName = "sdk_library";
const char* const kDefaultSdkLibraryName = "libVelquayDLL.so";

namespace {

std::once_flag loadOnce;
void* libraryHandle = nullptr;

}  // namespace

bool loadSdkLibrary(const std::string& gameFolder) {
    // A failed attempt uses up the flag as well: later calls return false without trying again,
    // even with another gameFolder.
    std::call_once(loadOnce, [&] {
        std::string name = loadSetting(gameFolder, kSdkLibraryEnvironmentVariable, kSdkLibrarySettingName);
        if (name.empty()) name = kDefaultSdkLibraryName;
        if (name.find('/') != std::string::npos) {
            log("E/SDK: library name must be a file name in the program's folder: %s", name.c_str());
            return;
        }
        const std::string path = getExecutableFolder() + name;
        libraryHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (libraryHandle == nullptr) {
            // dlerror clears the pending error when it is called, so its result is read once and
            // kept.
            const char* reason = dlerror();
            log("W/SDK: no SDK library (%s): the SDK operations answer \"err\"", reason ? reason : path.c_str());
        }
    });
    return libraryHandle != nullptr;
}

void* sdkLibrarySymbol(const char* name) {
    if (libraryHandle == nullptr) return nullptr;
    return dlsym(libraryHandle, name);
}

void showSdkMessage(const char* text, const char* caption) { log("E/SDK: %s: %s", caption, text); }

}  // namespace korrin
