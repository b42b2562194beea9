/*
 * Feeds script source to the engine through free functions bundled into one FileDelegate. Requests
 * for text, bytes or a full path try the compiled name first; if it exists, both readers go
 * through readCompiledScript, which decrypts and, for a gzip payload, inflates into a buffer it
 * owns. Otherwise FileUtils serves the name as given. The readers share the file-level key, so
 * setScriptDecryptionKey has to run before the first compiled script is requested.
 */
#include "korrin/scripting/js-bindings/manual/ScriptFileLoader.h"

#include <cstdlib>
#include <memory>

#include "base/Data.h"
#include "base/FileUtils.h"
#include "platform/Settings.h"
#include "base/ZipUtils.h"
#include "base/xxtea.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "platform/Log.h"

// A const at namespace scope is local to its source file by default; the extern declaration in the
// included header is what lets other files link to this one.
const char* const kCompiledScriptSuffix = ".jsc";

namespace korrin {
const char* const kScriptSettingsFileName = "korrin.settings";
const char* const kScriptKeySettingName = "script_key";
const char* const kScriptKeyEnvironmentVariable = "KORRIN_SCRIPT_KEY";
}  // namespace korrin

namespace {

// Outlives engine restarts, since only setScriptDecryptionKey changes it.
std::string scriptDecryptionKey;

// The decrypted and inflated buffers are malloc'd, so they must go back through free; the default
// delete[] of unique_ptr would not match.
struct FreeDeleter {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// A script's bytes, from a malloc'd buffer or from a plain read.
struct ScriptBytes {
    // Bounded by size and not by a terminator, so readers must pass both on together.
    MallocBuffer buffer;
    uint32_t size = 0;
};

// Only the last extension goes: "data.v2.js" gives "data.v2.jsc", and "main" without one gives
// "main.jsc".
std::string compiledNameOf(const std::string& path) {
    return removeFileExt(path) + kCompiledScriptSuffix;
}

// Fills compiledName in both outcomes; a true result means it can be read at once.
bool compiledFormExists(const std::string& path, std::string* compiledName) {
    *compiledName = compiledNameOf(path);
    return korrin::FileUtils::getInstance()->isFileExist(*compiledName);
}

// Reads, decrypts and (for a gzip payload) inflates a compiled script. False
// with the decryption report when either step gives nothing.
bool readCompiledScript(const std::string& compiledName, ScriptBytes* out) {
    korrin::Data file = korrin::FileUtils::getInstance()->getDataFromFile(compiledName);
    uint32_t decryptedLength = 0;
    MallocBuffer decrypted(xxtea_decrypt(file.getBytes(), static_cast<uint32_t>(file.getSize()),
                                         reinterpret_cast<const unsigned char*>(scriptDecryptionKey.data()),
                                         static_cast<uint32_t>(scriptDecryptionKey.size()), &decryptedLength));
    if (!decrypted) {
        KR_REPORT_ERROR("Can't decrypt code for %s\n", compiledName.c_str());
        return false;
    }
    // The payload is never longer than the file it came from, which FileUtils
    // keeps below 2 GB, so it fits the inflater's signed length.
    const auto payloadLength = static_cast<int32_t>(decryptedLength);
    // The content decides, not the name, so packed and unpacked payloads can share the suffix.
    if (korrin::ZipUtils::isGZipBuffer(decrypted.get(), payloadLength)) {
        unsigned char* inflated = nullptr;
        const int32_t inflatedLength = korrin::ZipUtils::inflateMemory(decrypted.get(), payloadLength, &inflated);
        if (inflated == nullptr) {
            KR_REPORT_ERROR("Can't decrypt code for %s\n", compiledName.c_str());
            return false;
        }
        // Takes ownership of the inflated bytes; the decrypted ones are freed when the function
        // returns.
        out->buffer.reset(inflated);
        out->size = static_cast<uint32_t>(inflatedLength);
        return true;
    }
    out->buffer = std::move(decrypted);
    out->size = decryptedLength;
    return true;
}

std::string onGetStringFromFile(const std::string& path) {
    std::string compiledName;
    if (compiledFormExists(path, &compiledName)) {
        ScriptBytes script;
        if (!readCompiledScript(compiledName, &script)) {
            return "";
        }
        // Built with an explicit length, so a zero byte inside the script does not cut it short.
        return std::string(reinterpret_cast<const char*>(script.buffer.get()), script.size);
    }
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    if (files->isFileExist(path)) {
        return files->getStringFromFile(path);
    }
    KR_REPORT_ERROR("ScriptEngine::onGetStringFromFile %s not found, possible missing file.\n", path.c_str());
    return "";
}

void onGetDataFromFile(const std::string& path,
                       const std::function<void(const unsigned char* bytes, unsigned int size)>& callback) {
    std::string compiledName;
    if (compiledFormExists(path, &compiledName)) {
        ScriptBytes script;
        // On failure the callback is not called at all. The plain path below calls it even when
        // the file gave no data, with whatever pointer and size Data holds.
        if (readCompiledScript(compiledName, &script)) {
            callback(script.buffer.get(), script.size);
        }
        return;
    }
    korrin::Data data = korrin::FileUtils::getInstance()->getDataFromFile(path);
    callback(data.getBytes(), static_cast<unsigned int>(data.getSize()));
}

std::string onGetFullPath(const std::string& path) {
    std::string compiledName;
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    if (compiledFormExists(path, &compiledName)) {
        // The returned path names the compiled file, not the name asked for.
        return files->fullPathForFilename(compiledName);
    }
    return files->fullPathForFilename(path);
}

bool onCheckFileExist(const std::string& path) {
    return korrin::FileUtils::getInstance()->isFileExist(path);
}

// Never destroyed, so that a call during process exit still finds it.
const se::ScriptEngine::FileDelegate& scriptFileDelegate() {
    // The initialisers are positional. onGetStringFromFile and onGetFullPath have the same
    // signature, so swapping them would still compile.
    static const auto* delegate =
        new se::ScriptEngine::FileDelegate{onGetDataFromFile, onGetStringFromFile, onCheckFileExist, onGetFullPath};
    return *delegate;
}

}  // namespace

void setScriptDecryptionKey(const std::string& key) {
    scriptDecryptionKey = key;
}

void installScriptFileDelegate() {
    se::ScriptEngine::getInstance()->setFileDelegate(scriptFileDelegate());
}

const se::ScriptEngine::FileDelegate& getScriptFileDelegate() {
    return scriptFileDelegate();
}

bool runScriptFile(const std::string& path, se::Value* rval) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Checked first because a HandleScope can only be opened on an existing isolate.
    if (engine->getIsolate() == nullptr) {
        KR_REPORT_ERROR("runScriptFile %s: the script engine is not running\n", path.c_str());
        return false;
    }
    // Local handles made during the run are released when this scope ends.
    v8::HandleScope scope(engine->getIsolate());
    return engine->runScript(path, rval);
}

std::string removeFileExt(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return path;
    }
    return path.substr(0, dot);
}

namespace korrin {

std::string loadScriptKeySetting(const std::string& gameFolder) {
    const std::string key = loadSetting(gameFolder, kScriptKeyEnvironmentVariable, kScriptKeySettingName);
    // Once per process: the start-up asks again at every engine restart.
    static bool warned = false;
    if (key.empty() && !warned) {
        warned = true;
        korrin::log("No script key set (%s, or %s=... in %s): compiled %s scripts can't be read, plain scripts only.\n",
                    kScriptKeyEnvironmentVariable, kScriptKeySettingName, kScriptSettingsFileName,
                    kCompiledScriptSuffix);
    }
    return key;
}

}  // namespace korrin
