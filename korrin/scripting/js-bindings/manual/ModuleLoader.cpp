#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/FileUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"

namespace {

const char* const kModuleOpening =
    "(function(currentScriptDir){ window.module = window.module || {}; var exports = window.module.exports = {}; ";
const char* const kModuleClosingBeforeDir = "\nwindow.module.exports = window.module.exports || exports;\n})(";
const char* const kModuleClosingAfterDir = "); ";

const std::string kRequireModuleCall = "requireModule(";
const char* const kRewrittenArgumentTail = ", currentScriptDir)";

// Full path of a module -> its exports (undefined when its evaluation failed
// or left none). Object values are rooted.
std::unordered_map<std::string, se::Value> moduleCache;
// Full paths of the modules whose evaluation is under way.
std::unordered_set<std::string> modulesLoading;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Keeps an export alive while the cache holds it.
se::Value cachedForm(const se::Value& exports) {
    if (exports.isObject()) {
        return se::Value(exports.toObject(), true);
    }
    return exports;
}

bool require(se::CallState& s) {
    const se::ValueArray& args = s.args();
    KR_CHECK(!args.empty() && args[0].isString(), "path is invalid!");
    // A script that does not compile fails like one that throws.
    v8::TryCatch reportedHere(se::ScriptEngine::getInstance()->getIsolate());
    reportedHere.SetVerbose(true);
    return runScriptFile(args[0].toString(), &s.returnValue());
}

bool moduleRequire(se::CallState& s) {
    const se::ValueArray& args = s.args();
    KR_CHECK(!args.empty() && args[0].isString(), "path is invalid!");
    std::string currentScriptDir;
    if (args.size() > 1 && !args[1].isUndefinedOrNull()) {
        KR_CHECK(args[1].isString(), "currentScriptDir is invalid!");
        currentScriptDir = args[1].toString();
    }
    return doModuleRequire(args[0].toString(), &s.returnValue(), currentScriptDir);
}

}  // namespace

namespace korrin {

std::string rewriteModuleRequireCalls(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    size_t copied = 0;       // text before this offset is in `out`
    size_t searchStart = 0;  // end of the last rewritten call
    // Where the scan for the current call's ')' stopped: a ')', a line end or
    // the end of the text. A later call that starts before it stops at the
    // same place, so each character is scanned once even when many calls
    // share one unclosed line.
    size_t stop = std::string::npos;
    size_t found = text.find(kRequireModuleCall);
    while (found != std::string::npos) {
        // The character before the name belongs to the match, so it must not
        // have been taken by the previous one.
        const bool startsCall =
            found == 0 || (found - 1 >= searchStart && !isAsciiLetterOrDigit(text[found - 1]));
        if (startsCall) {
            const size_t argumentsStart = found + kRequireModuleCall.size();
            if (stop == std::string::npos || argumentsStart > stop) {
                stop = argumentsStart;
                while (stop < text.size() && text[stop] != ')' && text[stop] != '\n' && text[stop] != '\r') {
                    ++stop;
                }
            }
            const size_t close = stop;
            if (close < text.size() && text[close] == ')') {
                out.append(text, copied, close - copied);
                out += kRewrittenArgumentTail;
                copied = searchStart = close + 1;
                found = text.find(kRequireModuleCall, searchStart);
                continue;
            }
        }
        found = text.find(kRequireModuleCall, found + 1);
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string toScriptStringLiteral(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 / U+2029 end a line inside older script string literals.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace korrin

bool doModuleRequire(const std::string& path, se::Value* ret, const std::string& prevScriptFileDir) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    const se::ScriptEngine::FileDelegate& delegate = engine->getFileDelegate();
    if (engine->getIsolate() == nullptr || !delegate.isValid()) {
        KR_REPORT_ERROR("doModuleRequire %s: the script engine or its file delegate is not ready\n", path.c_str());
        return false;
    }
    v8::HandleScope scope(engine->getIsolate());

    std::string pathWithSuffix = path;
    if (!endsWith(pathWithSuffix, ".js")) {
        pathWithSuffix += ".js";
    }
    std::string text = delegate.onGetStringFromFile(pathWithSuffix);
    std::string fullPath;
    if (!text.empty() || prevScriptFileDir.empty()) {
        fullPath = delegate.onGetFullPath(pathWithSuffix);
    } else {
        std::string resolved = prevScriptFileDir;
        if (!endsWith(resolved, "/")) {
            resolved += "/";
        }
        resolved += path;
        if (korrin::FileUtils::getInstance()->isDirectoryExist(resolved)) {
            if (!endsWith(resolved, "/")) {
                resolved += "/";
            }
            resolved += "index.js";
        } else if (!endsWith(path, ".js")) {
            resolved += ".js";
        }
        fullPath = delegate.onGetFullPath(resolved);
        text = delegate.onGetStringFromFile(fullPath);
    }

    if (text.empty()) {
        KR_REPORT_ERROR("doModuleRequire %s, buffer is empty!\n", path.c_str());
        return false;
    }

    auto cached = moduleCache.find(fullPath);
    if (cached != moduleCache.end()) {
        if (ret != nullptr) {
            *ret = cached->second;
        }
        return true;
    }
    // A module that requires itself through a cycle would otherwise be
    // evaluated again and again until the stack runs out.
    if (modulesLoading.count(fullPath) != 0) {
        KR_REPORT_ERROR("doModuleRequire %s: circular requireModule of %s, which is still loading\n", path.c_str(),
                        fullPath.c_str());
        return false;
    }

    const std::string currentScriptDir = korrin::FileUtils::getInstance()->getFileDir(fullPath);
    std::string script = kModuleOpening;
    script += korrin::rewriteModuleRequireCalls(text);
    script += kModuleClosingBeforeDir;
    script += korrin::toScriptStringLiteral(currentScriptDir);
    script += kModuleClosingAfterDir;

    modulesLoading.insert(fullPath);
    bool ok = false;
    {
        // A module that does not compile fails like one that throws: reported,
        // and not thrown on into the requiring script.
        v8::TryCatch reportedHere(engine->getIsolate());
        reportedHere.SetVerbose(true);
        ok = engine->evalString(script.c_str(), static_cast<ptrdiff_t>(script.size()), nullptr, fullPath.c_str());
    }
    modulesLoading.erase(fullPath);

    se::Object* global = engine->getGlobalObject();
    se::Value module;
    if (ok && global != nullptr && global->getProperty("module", &module) && module.isObject()) {
        se::Value exports;
        if (module.toObject()->getProperty("exports", &exports)) {
            if (ret != nullptr) {
                *ret = exports;
            }
            moduleCache[fullPath] = cachedForm(exports);
        } else {
            moduleCache[fullPath] = se::Value::Undefined;
        }
        module.toObject()->setProperty("exports", se::Value::Undefined);
    } else {
        moduleCache[fullPath] = se::Value::Undefined;
    }
    return ok;
}

void clearModuleCache() {
    moduleCache.clear();
    modulesLoading.clear();
}

bool registerModuleLoaderFunctions(se::Object* global) {
    se::binding::registerFunctions(global, "global", KR_STATIC_FUNC(require, require),
                                   KR_STATIC_FUNC(requireModule, moduleRequire));
    // The cached exports belong to this engine start; the hook lists are
    // emptied after each clean-up, so every start adds it again.
    se::ScriptEngine::getInstance()->addAfterCleanupHook(clearModuleCache);
    return true;
}

bool copyClassExtendFunction(const char* namespaceName, const char* className) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    se::Object* global = engine->getGlobalObject();
    if (global == nullptr) {
        return false;
    }
    v8::HandleScope scope(engine->getIsolate());
    se::Value namespaceValue;
    if (!global->getProperty(namespaceName, &namespaceValue) || !namespaceValue.isObject()) {
        return false;
    }
    se::Value kr;
    if (!global->getProperty("kr", &kr) || !kr.isObject()) {
        return false;
    }
    se::Value classFactory;
    if (!kr.toObject()->getProperty("Class", &classFactory) || !classFactory.isObject()) {
        return false;
    }
    se::Value extend;
    if (!classFactory.toObject()->getProperty("extend", &extend) || !extend.isObject() ||
        !extend.toObject()->isFunction()) {
        return false;
    }
    se::Value nativeClass;
    if (!namespaceValue.toObject()->getProperty(className, &nativeClass) || !nativeClass.isObject()) {
        return false;
    }
    return nativeClass.toObject()->setProperty("extend", extend);
}
