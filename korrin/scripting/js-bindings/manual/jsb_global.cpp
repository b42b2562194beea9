#include "korrin/scripting/js-bindings/manual/jsb_global.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "base/AutoreleasePool.h"
#include "base/ThreadPool.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "platform/Application.h"
#include "platform/Log.h"

se::Object* jsbObject = nullptr;
se::Object* glContextObject = nullptr;
std::shared_ptr<korrin::ThreadPool> imageThreadPool;

namespace {

void clearCurrentAutoreleasePool() {
    korrin::PoolManager::getInstance()->getCurrentPool()->clear();
}

// ---- On the global object ----

bool JSB_getPlatform(se::CallState& s) {
    s.returnValue().setInt32(korrin::Application::getInstance()->getPlatform());
    return true;
}

bool JSB_getOS(se::CallState& s) {
    s.returnValue().setString("Windows");
    return true;
}

bool JSB_getOSVersion(se::CallState& s) {
    s.returnValue().setString(korrin::Application::getInstance()->getOSVersion());
    return true;
}

bool JSBCore_getCurrentLanguage(se::CallState& s) {
    static const char* const codes[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg"};
    const auto language = static_cast<int32_t>(korrin::Application::getInstance()->getCurrentLanguage());
    const bool known = language >= 0 && static_cast<size_t>(language) < sizeof(codes) / sizeof(codes[0]);
    s.returnValue().setString(known ? codes[language] : "unknown");
    return true;
}

bool JSB_getCurrentLanguageCode(se::CallState& s) {
    s.returnValue().setString(korrin::Application::getInstance()->getCurrentLanguageCode());
    return true;
}

bool JSB_doNothing(se::CallState&) {
    return true;
}

bool JSB_restartVM(se::CallState&) {
    korrin::Application::getInstance()->restartVM();
    return true;
}

bool JSB_isObjectValid(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ERROR("Invalid number of arguments: %d. Expecting: 1\n", static_cast<int>(args.size()));
        return false;
    }
    s.returnValue().setBoolean(args[0].isObject() && args[0].toObject()->getPrivateData() != nullptr);
    return true;
}

bool JSB_close(se::CallState&) {
    korrin::Application::getInstance()->close();
    return true;
}

// Milliseconds since the engine started, in whole microseconds.
bool JSB_performance_now(se::CallState& s) {
    s.returnValue().setNumber(se::ScriptEngine::getInstance()->getMillisecondsSinceStart());
    return true;
}

// ---- On "jsb" ----

bool JSB_garbageCollect(se::CallState&) {
    se::ScriptEngine::getInstance()->garbageCollect();
    return true;
}

bool jsc_dumpNativePtrToSeObjectMap(se::CallState&) {
    const auto& map = se::NativePtrToSeObjectMap::instance();
    korrin::log(">>> total: %d, Dump (native -> jsobj) map begin", static_cast<int>(map.size()));
    std::vector<std::pair<std::string, void*>> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) {
        se::ScriptClass* cls = entry.second->getClass();
        entries.emplace_back(cls != nullptr ? cls->getName() : std::string("(no class)"), entry.first);
    }
    auto lowerLess = [](const std::pair<std::string, void*>& a, const std::pair<std::string, void*>& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    };
    std::sort(entries.begin(), entries.end(), lowerLess);
    for (const auto& entry : entries) {
        korrin::log("%s: %p", entry.first.c_str(), entry.second);
    }
    korrin::log(">>> total: %d, nonRefMap: %d, Dump (native -> jsobj) map end", static_cast<int>(map.size()),
                static_cast<int>(se::CtorOwnedNativeMap::size()));
    return true;
}

bool js_setDebugViewText(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    int32_t index = 0;
    KR_CHECK(se::Converter<int32_t>::fromValue(args[0], &index), "Convert arg0 index failed!");
    return true;
}

// The first argument as a string; at least one argument is required.
bool firstStringArgument(se::CallState& s, std::string* text) {
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    return se::Converter<std::string>::fromValue(args[0], text);
}

bool JSB_openURL(se::CallState& s) {
    std::string url;
    if (!firstStringArgument(s, &url)) {
        return false;
    }
    korrin::Application::getInstance()->openURL(url);
    return true;
}

bool JSB_copyTextToClipboard(se::CallState& s) {
    std::string text;
    if (!firstStringArgument(s, &text)) {
        return false;
    }
    korrin::Application::getInstance()->copyTextToClipboard(text);
    return true;
}

bool JSB_setPreferredFramesPerSecond(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    int32_t fps = 0;
    KR_CHECK(se::Converter<int32_t>::fromValue(args[0], &fps), "fps is invalid!");
    korrin::Application::getInstance()->setPreferredFramesPerSecond(fps);
    return true;
}

void releaseObject(se::Object** slot) {
    if (*slot != nullptr) {
        (*slot)->decRef();
        *slot = nullptr;
    }
}

}  // namespace

bool getOrCreatePlainObject(const char* name, se::Object* parent, se::Object** out) {
    se::Value existing;
    if (parent->getProperty(name, &existing) && existing.isObject()) {
        *out = existing.toObject();
        (*out)->incRef();
    } else {
        *out = se::Object::createPlainObject();
        parent->setProperty(name, se::Value(*out));
    }
    return true;
}

bool js_register_module_global(se::Object* global) {
    // The image loader's decoding threads live from here to the clean-up.
    imageThreadPool = korrin::ThreadPool::newFixedThreadPool(3);

    // "require" and "requireModule" come first; the loader also adds the hook
    // that empties its module cache at clean-up, before "jsb" is released.
    registerModuleLoaderFunctions(global);

    releaseObject(&jsbObject);
    getOrCreatePlainObject("jsb", global, &jsbObject);

    se::ScriptClass* glContextClass = se::ScriptClass::create("WebGLRenderingContext", global, nullptr, nullptr);
    glContextClass->install();
    releaseObject(&glContextObject);
    glContextObject = se::Object::createObjectWithClass(glContextClass);
    global->setProperty("__gl", se::Value(glContextObject));

    // PENDING: "loadImage" and "saveImageData" (image loader) go after
    // "dumpNativePtrToSeObjectMap"; "showInputBox", "hideInputBox" and
    // "updateInputBoxRect" (text input box) go last.
    se::binding::registerFunctions(jsbObject, "jsb",
                                   KR_STATIC_FUNC(garbageCollect, JSB_garbageCollect),
                                   KR_STATIC_FUNC(dumpNativePtrToSeObjectMap, jsc_dumpNativePtrToSeObjectMap),
                                   KR_STATIC_FUNC(setDebugViewText, js_setDebugViewText),
                                   KR_STATIC_FUNC(openDebugView, JSB_doNothing),
                                   KR_STATIC_FUNC(disableBatchGLCommandsToNative, JSB_doNothing),
                                   KR_STATIC_FUNC(openURL, JSB_openURL),
                                   KR_STATIC_FUNC(copyTextToClipboard, JSB_copyTextToClipboard),
                                   KR_STATIC_FUNC(setPreferredFramesPerSecond, JSB_setPreferredFramesPerSecond));
    se::binding::registerFunctions(global, "global",
                                   KR_STATIC_FUNC(__getPlatform, JSB_getPlatform),
                                   KR_STATIC_FUNC(__getOS, JSB_getOS),
                                   KR_STATIC_FUNC(__getOSVersion, JSB_getOSVersion),
                                   KR_STATIC_FUNC(__getCurrentLanguage, JSBCore_getCurrentLanguage),
                                   KR_STATIC_FUNC(__getCurrentLanguageCode, JSB_getCurrentLanguageCode),
                                   KR_STATIC_FUNC(__getVersion, JSB_doNothing),
                                   KR_STATIC_FUNC(__restartVM, JSB_restartVM),
                                   KR_STATIC_FUNC(__cleanScript, JSB_doNothing),
                                   KR_STATIC_FUNC(__isObjectValid, JSB_isObjectValid),
                                   KR_STATIC_FUNC(close, JSB_close));

    {
        se::RootedObjectHolder performance(se::Object::createPlainObject());
        se::binding::registerFunctions(performance.get(), "performance", KR_STATIC_FUNC(now, JSB_performance_now));
        global->setProperty("performance", se::Value(performance));
    }

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->discardException();

    engine->addBeforeCleanupHook([] {
        imageThreadPool.reset();
        clearCurrentAutoreleasePool();
    });
    engine->addAfterCleanupHook([] {
        clearCurrentAutoreleasePool();
        releaseObject(&jsbObject);
        releaseObject(&glContextObject);
    });
    return true;
}
