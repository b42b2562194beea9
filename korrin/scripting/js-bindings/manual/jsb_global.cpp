/*
 * Gives scripts their hand-written functions on the global object and on "jsb", and loads,
 * converts and saves images for them. js_register_module_global sets up the thread pool, the
 * shared objects and the function tables, and adds the hooks that take the shared state down at
 * clean-up. An image request goes from loadImageFromPath, directly or through a download, to a
 * decode step. That step reads the pixels on a pool thread, lets createImageInfo widen them to
 * RGBA where needed, and returns to the main thread to call the script. Input box events take a
 * separate path, through sendTextInputEvent.
 */
#include "korrin/scripting/js-bindings/manual/jsb_global.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "base/AutoreleasePool.h"
#include "base/Data.h"
#include "base/FileUtils.h"
#include "base/IntegerConversion.h"
#include "base/Scheduler.h"
#include "base/ThreadPool.h"
#include "base/base64.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Class.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTable.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/HelperMacros.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/MappingUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"
#include "korrin/scripting/js-bindings/manual/ModuleLoader.h"
#include "network/Downloader.h"
#include "platform/Application.h"
#include "platform/InputBox.h"
#include "platform/Configuration.h"
#include "platform/Image.h"
#include "platform/Log.h"

// Holds one counted reference, taken by getOrCreatePlainObject and given up by releaseObject. It
// is null before the first registration and again after the engine's clean-up, so code that uses
// it has to run between the two.
se::Object* jsbObject = nullptr;
se::Object* glContextObject = nullptr;
// Also tells whether images can be loaded at all: the clean-up hook resets it, and a decode step
// that finds it null returns without decoding or calling the script.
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
    // Indexed by the numeric value of the application's language, so the order is part of the
    // contract: inserting a code in the middle shifts the answer for each language after it. Value
    // 0 gives "en" and 4 gives "de".
    static const char* const codes[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg"};
    const auto language = static_cast<int32_t>(korrin::Application::getInstance()->getCurrentLanguage());
    // The table has 19 entries, so values 0 to 18 are looked up and a negative or larger one
    // becomes "unknown" instead of reading past the end. The bound comes from sizeof and follows
    // the table when a code is added.
    const bool known = language >= 0 && static_cast<size_t>(language) < sizeof(codes) / sizeof(codes[0]);
    s.returnValue().setString(known ? codes[language] : "unknown");
    return true;
}

bool JSB_getCurrentLanguageCode(se::CallState& s) {
    s.returnValue().setString(korrin::Application::getInstance()->getCurrentLanguageCode());
    return true;
}

// Registered under several script names that have no work to do here, so that scripts calling them
// find a function and get no error. It sets no return value.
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
    // The private data links a script object to its native one. A null link makes the answer
    // false, and so does an argument that is not an object; neither is treated as an error. Only a
    // wrong argument count is.
    s.returnValue().setBoolean(args[0].isObject() && args[0].toObject()->getPrivateData() != nullptr);
    return true;
}

bool JSB_close(se::CallState&) {
    korrin::Application::getInstance()->close();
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
        // An object can be in the map without a script class, so the name needs a fallback before
        // the entry can be sorted and printed.
        se::ScriptClass* cls = entry.second->getClass();
        entries.emplace_back(cls != nullptr ? cls->getName() : std::string("(no class)"), entry.first);
    }
    // Compares without regard to case, so "camera" comes before "Texture" although plain byte
    // order would put the capital first. The characters are taken as unsigned because std::tolower
    // is undefined for negative values other than EOF, which a plain char may hold for non-ASCII
    // bytes.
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
    // Shared by the functions that need just one string. Further arguments are ignored, and false
    // means either that there was no argument or that the first could not be converted; callers
    // then return false without touching the application.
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

// ---- Image loading and saving (on "jsb") ----

constexpr uint32_t kGLAlpha = 0x1906;
// The GL constants in this group carry OpenGL's own values, so they can be compared directly with
// the format and type in an image's PixelFormatInfo and handed to scripts unchanged.
constexpr uint32_t kGLRGB = 0x1907;
constexpr uint32_t kGLRGBA = 0x1908;
constexpr uint32_t kGLLuminance = 0x1909;
constexpr uint32_t kGLLuminanceAlpha = 0x190A;
constexpr uint32_t kGLUnsignedByte = 0x1401;
// A pixel type, not a format: RGB with this type takes 2 bytes per pixel, while RGB with another
// type is read as 3. createImageInfo therefore has to look at both fields.
constexpr uint32_t kGLUnsignedShort565 = 0x8363;

// Runs one load's decode and delivery; exactly one input is set.
using DecodeStep = std::function<void(const std::string& fullPath, unsigned char* imageData, int32_t imageBytes,
                                      const std::string& errorMsg)>;

// Decode steps waiting for their download, keyed by task identifier. loadImageFromPath adds an
// entry and runDownloadStep removes it when the task ends, whether with data or with an error.
std::map<std::string, DecodeStep> imageDownloadCallbacks;
// Supplies the number in each download's identifier and is raised after each use, so two requests
// for the same address still get separate entries. The first is "jsb_loadimage_1000000".
uint64_t imageDownloadCounter = 1000000;

// Takes over the bytes, which must come from malloc or be null: with no matching entry they are
// freed here, otherwise the step frees them. A failed download passes null, 0 and an error text,
// so that the request still ends with a call to the script.
void runDownloadStep(const korrin::network::DownloadTask& task, unsigned char* bytes, int32_t count,
                     const std::string& errorMsg) {
    auto found = imageDownloadCallbacks.find(task.identifier);
    if (found == imageDownloadCallbacks.end()) {
        KR_REPORT_ERROR("Getting image from (%s), callback not found!!\n", task.requestURL.c_str());
        free(bytes);
        return;
    }
    // The step is moved out and its entry erased before it runs. A second report for the same
    // identifier then finds nothing and cannot run the step twice.
    DecodeStep step = std::move(found->second);
    imageDownloadCallbacks.erase(found);
    step("", bytes, count, errorMsg);
}

// Lives for the process: created with the default hints on first use.
korrin::network::Downloader* getImageDownloader() {
    static std::shared_ptr<korrin::network::Downloader> downloader;
    if (downloader == nullptr) {
        downloader = std::make_shared<korrin::network::Downloader>();
        downloader->onDataTaskSuccess = [](const korrin::network::DownloadTask& task,
                                           std::vector<unsigned char>& data) {
            // The step takes its byte count as int32_t, so a larger answer is refused here instead
            // of being cut by the cast further down.
            if (data.empty() || data.size() > INT32_MAX) {
                // An empty answer still ends the request: the script hears of it.
                KR_REPORT_ERROR("Getting image from (%s) failed!\n", task.requestURL.c_str());
                runDownloadStep(task, nullptr, 0, "Getting image from (" + task.requestURL + ") failed: no data.");
                return;
            }
            // The vector belongs to the downloader, while the step needs bytes it can keep until
            // the pool thread has decoded them and then release with free. Hence a malloc copy,
            // not new[] and not a pointer into the vector.
            auto* bytes = static_cast<unsigned char*>(malloc(data.size()));
            if (bytes == nullptr) {
                runDownloadStep(task, nullptr, 0, "Out of memory.");
                return;
            }
            std::memcpy(bytes, data.data(), data.size());
            runDownloadStep(task, bytes, static_cast<int32_t>(data.size()), "");
        };
        downloader->onTaskError = [](const korrin::network::DownloadTask& task, int, int,
                                     const std::string& errorText) {
            KR_REPORT_ERROR("Getting image from (%s) failed!\n", task.requestURL.c_str());
            runDownloadStep(task, nullptr, 0, errorText);
        };
    }
    return downloader.get();
}

// A copy of the bytes of a typed array or an ArrayBuffer.
bool bytesOfValue(const se::Value& value, korrin::Data* out) {
    if (!value.isObject()) {
        return false;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    se::Object* object = value.toObject();
    // The kind is tested before the data is asked for, and the two kinds are tried in turn. On
    // success both fill the same pointer and length, so the code below need not know which one it
    // was.
    const bool found = (object->isTypedArray() && object->getTypedArrayData(&bytes, &length)) ||
                       (object->isArrayBuffer() && object->getArrayBufferData(&bytes, &length));
    // The copy below takes an int32_t length, so a longer array is refused before the cast could
    // change its size.
    if (!found || length > INT32_MAX) {
        return false;
    }
    out->copy(bytes, static_cast<int32_t>(length));
    return true;
}

void setNumberProperty(se::Object* object, const char* name, double number) {
    se::Value value;
    value.setNumber(number);
    object->setProperty(name, value);
}

void setBooleanProperty(se::Object* object, const char* name, bool flag) {
    se::Value value;
    value.setBoolean(flag);
    object->setProperty(name, value);
}

// The script's view of a decoded image, in the property order the scripts see.
se::Object* imageInfoToObject(const ImageInfo& info, const korrin::Image& image) {
    // Builds the object handed to the script's callback. The caller gets one reference and must
    // drop it with decRef. The image is needed beside the info because ImageInfo holds only the
    // number of mipmaps, while their offsets and lengths are read from the image.
    se::Object* result = se::Object::createPlainObject();
    se::RootedObjectHolder holder(result);
    result->incRef();  // one reference for the caller, beyond the holder's
    if (info.data != nullptr && info.length > 0) {
        // Creating the array gives this function a reference of its own. Once the property holds
        // the array, that reference is dropped, or the array would never be collected. The mipmap
        // array and its entries below follow the same pattern.
        se::Object* data = se::Object::createUint8TypedArray(info.data, info.length);
        result->setProperty("data", se::Value(data));
        data->decRef();
    } else {
        result->setProperty("data", se::Value::Null);
    }
    setNumberProperty(result, "width", info.width);
    setNumberProperty(result, "height", info.height);
    setBooleanProperty(result, "premultiplyAlpha", info.premultiplyAlpha);
    setNumberProperty(result, "bpp", info.bpp);
    setBooleanProperty(result, "hasAlpha", info.hasAlpha);
    setBooleanProperty(result, "compressed", info.compressed);
    setNumberProperty(result, "numberOfMipmaps", info.numberOfMipmaps);
    // Without mipmaps the "mipmaps" property is not set at all, so scripts should go by
    // "numberOfMipmaps" and not expect an empty array.
    if (info.numberOfMipmaps > 0) {
        se::Object* mipmaps = se::Object::createArrayObject(info.numberOfMipmaps);
        result->setProperty("mipmaps", se::Value(mipmaps));
        for (int level = 0; level < info.numberOfMipmaps; ++level) {
            se::Object* entry = se::Object::createPlainObject();
            setNumberProperty(entry, "offset", image.getMipmaps()[level].offset);
            setNumberProperty(entry, "length", image.getMipmaps()[level].len);
            mipmaps->setArrayElement(static_cast<uint32_t>(level), se::Value(entry));
            entry->decRef();
        }
        mipmaps->decRef();
    }
    setNumberProperty(result, "glFormat", info.glFormat);
    setNumberProperty(result, "glInternalFormat", info.glInternalFormat);
    setNumberProperty(result, "glType", info.glType);
    return result;
}

// Main thread, at the end of the scheduler's update.
void deliverImage(bool ok, const std::shared_ptr<ImageInfo>& info, const std::shared_ptr<korrin::Image>& image,
                  const std::string& source, const std::string& errorMsg, const se::Value& callback) {
    // This runs from the scheduler and not from inside a script call, so no handle scope is open
    // yet. V8 needs one for the local handles that the object creation and the call below make.
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::ValueArray args;
    // The callback gets an image object on success, an object with "errorMsg" when there is an
    // error text, and no argument when decoding failed without one. A script has to be ready for
    // all three.
    if (ok) {
        se::Object* result = imageInfoToObject(*info, *image);
        args.push_back(se::Value(result));
        result->decRef();
    } else {
        KR_REPORT_ERROR("initWithImageFile: %s failed!\n", source.c_str());
    }
    if (!errorMsg.empty()) {
        se::Object* error = se::Object::createPlainObject();
        error->setProperty("errorMsg", se::Value(errorMsg));
        args.push_back(se::Value(error));
        error->decRef();
    }
    if (callback.isObject() && callback.toObject()->isFunction()) {
        callback.toObject()->call(args, nullptr);
    }
}

// The decode-and-deliver step of one request (main thread).
DecodeStep makeDecodeStep(const std::string& source, const std::shared_ptr<se::Value>& callback) {
    // Returns the step without running it, so that a download can store it and run it later, while
    // file and base64 sources run it at once. The step takes ownership of imageData, which must be
    // null or come from malloc.
    return [source, callback](const std::string& fullPath, unsigned char* imageData, int32_t imageBytes,
                              const std::string& errorMsg) {
        // Wrapped before the early return below, so the bytes are freed on each path. The pool
        // task captures the pointer and keeps them alive until decoding is over. A null pointer,
        // as for a file, is fine because free accepts it.
        std::shared_ptr<unsigned char> bytes(imageData, free);
        // A local copy keeps the pool alive until the task is pushed, even if the global pointer
        // is reset meanwhile.
        std::shared_ptr<korrin::ThreadPool> pool = imageThreadPool;
        if (pool == nullptr) {
            return;  // between a clean-up and the next start: nobody to deliver to
        }
        // Held weakly so that a waiting task does not prolong the scheduler's life. If the
        // scheduler is gone when decoding ends, lock gives null and the result is dropped.
        std::weak_ptr<korrin::Scheduler> scheduler = korrin::Application::getInstance() != nullptr
                                                         ? korrin::Application::getInstance()->getScheduler()
                                                         : nullptr;
        // The script value is made and destroyed on the main thread only: the
        // pool thread carries a plain pointer to it, and the completion owns it.
        // (A task dropped unrun at a clean-up leaves it behind, unused.)
        se::Value* callbackValue = new se::Value(*callback);
        // Read before the task is queued and compared again in the completion. An engine restart
        // in between changes the start time, and the completion then leaves the old callback
        // alone.
        const int64_t engineStart = se::ScriptEngine::getInstance()->getStartTime();
        // The capture is by value throughout. Path, source and error text are references or locals
        // of a call that has returned by the time the pool thread runs, so capturing by reference
        // would leave them dangling.
        pool->pushTask([=](int) {
            // The image is reference-counted and has to be given up with release, not delete,
            // hence the custom deleter.
            std::shared_ptr<korrin::Image> image(new korrin::Image(), [](korrin::Image* i) { i->release(); });
            bool ok = false;
            // An error text, as from a failed download, skips decoding: there is nothing to
            // decode, and the task only carries the text on to the callback. Otherwise a non-empty
            // path selects the file, and an empty one the bytes in memory.
            if (errorMsg.empty()) {
                ok = !fullPath.empty() ? image->initWithImageFile(fullPath)
                                       : image->initWithImageData(bytes.get(), imageBytes);
            }
            // Made on the pool thread so that widening a large image does not hold up the main
            // thread. It stays null when decoding failed, and deliverImage reads it only when ok
            // is true.
            std::shared_ptr<ImageInfo> info(ok ? createImageInfo(image.get()) : nullptr);
            if (auto target = scheduler.lock()) {
                // The completion captures the image as well as the info, because info->data may
                // point into the image's own pixels; releasing the image first would leave it
                // dangling.
                target->performFunctionInMainThread([=] {
                    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
                    if (!engine->isValid() || engine->getStartTime() != engineStart) {
                        return;  // the script world that asked is gone, and its objects with it
                    }
                    // Ownership is taken only after the check above, so the script value is
                    // destroyed on the main thread and only while the engine it belongs to is
                    // still running.
                    std::unique_ptr<se::Value> owned(callbackValue);
                    deliverImage(ok, info, image, source, errorMsg, *owned);
                });
            }
        });
    };
}

bool js_loadImage(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 2);
        return false;
    }
    std::string source;
    se::Converter<std::string>::fromValue(args[0], &source);
    KR_CHECK(args[1].isObject() && args[1].toObject()->isFunction(), se::binding::kErrorProcessingArguments);
    // Returns whether the load could be started, not whether the image was good: a decoding
    // failure comes later, through the callback.
    return loadImageFromPath(source, args[1]);
}

bool js_saveImageData(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    korrin::Data data;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string path;
    // Each conversion stands before "&& ok", so all four run even after one has failed, and a
    // single check covers them. With "ok &&" in front, the first failure would skip the rest.
    bool ok = bytesOfValue(args[0], &data);
    ok = se::Converter<uint32_t>::fromValue(args[1], &width) && ok;
    ok = se::Converter<uint32_t>::fromValue(args[2], &height) && ok;
    ok = se::Converter<std::string>::fromValue(args[3], &path) && ok;
    KR_CHECK(ok, "js_saveImageData : Error processing arguments");

    auto* image = new korrin::Image();
    // initWithRawData refuses data shorter than width x height x 4.
    const bool saved = width <= INT32_MAX && height <= INT32_MAX &&
                       image->initWithRawData(data.getBytes(), data.getSize(), static_cast<int>(width),
                                              static_cast<int>(height), 8, false) &&
                       image->saveToFile(path, false);
    image->release();
    s.returnValue().setBoolean(saved);
    return saved;
}

// ---- The text input box ----

// jsb.onTextInput, looked up at the first event after each engine start; rooted while cached.
se::Value textInputCallback;

// The input box calls this for its events. It is installed once per registration and may be called
// while no engine is running, so the validity check has to come before the isolate is used.
void sendTextInputEvent(const char* eventName, const std::string& text) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) {
        return;
    }
    v8::HandleScope scope(engine->getIsolate());
    // Undefined means "not found yet". While "jsb" has no onTextInput object, each event looks
    // again; once one is cached, a function the script assigns later is not noticed until the next
    // clean-up.
    if (textInputCallback.isUndefined()) {
        se::Value jsb;
        if (engine->getGlobalObject()->getProperty("jsb", &jsb) && jsb.isObject()) {
            se::Value callback;
            jsb.toObject()->getProperty("onTextInput", &callback);
            if (callback.isObject()) {
                textInputCallback.setObject(callback.toObject(), true);
                // A restarted script world is asked again.
                engine->addBeforeCleanupHook([] { textInputCallback.setUndefined(); });
            }
        }
    }
    if (textInputCallback.isObject() && textInputCallback.toObject()->isFunction()) {
        textInputCallback.toObject()->call({se::Value(eventName), se::Value(text)}, nullptr);
    }
}

// One option of "showInputBox": absent is fine unless required; present must be of the kind.
enum class Presence { Required, Optional };

// An absent option leaves the field at ShowInfo's default and passes only when optional. A present
// one of the wrong kind fails even when optional, and read is not called for it. The kind test is
// a member pointer such as &V::isNumber, so one template serves strings, numbers and booleans.
template <class Read>
bool readOption(se::Object* options, const char* name, Presence presence, bool (se::Value::*isKind)() const,
                Read read) {
    se::Value value;
    if (!options->getProperty(name, &value)) {
        return presence == Presence::Optional;
    }
    if (!(value.*isKind)()) {
        return false;
    }
    read(value);
    return true;
}

bool JSB_showInputBox(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 1);
        return false;
    }
    // A non-object has none of the required options.
    KR_CHECK(args[0].isObject(), "defaultValue is invalid!");
    se::Object* options = args[0].toObject();
    korrin::InputBox::ShowInfo info;
    const auto toInt = [](const se::Value& v) { return korrin::truncateToInteger<int32_t>(v.toNumber()); };
    using V = se::Value;
    KR_CHECK(readOption(options, "defaultValue", Presence::Required, &V::isString,
                        [&](const V& v) { info.defaultValue = v.toString(); }),
             "defaultValue is invalid!");
    KR_CHECK(readOption(options, "maxLength", Presence::Required, &V::isNumber,
                        [&](const V& v) { info.maxLength = toInt(v); }),
             "maxLength is invalid!");
    KR_CHECK(readOption(options, "multiple", Presence::Required, &V::isBoolean,
                        [&](const V& v) { info.isMultiline = v.toBoolean(); }),
             "multiple is invalid!");
    KR_CHECK(readOption(options, "confirmHold", Presence::Optional, &V::isBoolean,
                        [&](const V& v) { info.confirmHold = v.toBoolean(); }),
             "confirmHold is invalid!");
    KR_CHECK(readOption(options, "confirmType", Presence::Optional, &V::isString,
                        [&](const V& v) { info.confirmType = v.toString(); }),
             "confirmType is invalid!");
    KR_CHECK(readOption(options, "inputType", Presence::Optional, &V::isString,
                        [&](const V& v) { info.inputType = v.toString(); }),
             "inputType is invalid!");
    KR_CHECK(readOption(options, "originX", Presence::Optional, &V::isNumber, [&](const V& v) { info.x = toInt(v); }),
             "originX is invalid!");
    KR_CHECK(readOption(options, "originY", Presence::Optional, &V::isNumber, [&](const V& v) { info.y = toInt(v); }),
             "originY is invalid!");
    KR_CHECK(readOption(options, "width", Presence::Optional, &V::isNumber,
                        [&](const V& v) { info.width = toInt(v); }),
             "width is invalid!");
    KR_CHECK(readOption(options, "height", Presence::Optional, &V::isNumber,
                        [&](const V& v) { info.height = toInt(v); }),
             "height is invalid!");
    // Comes after all the options have been read, so the box is given a complete ShowInfo and not
    // one filled halfway.
    korrin::InputBox::show(info);
    return true;
}

bool JSB_hideInputBox(se::CallState&) {
    korrin::InputBox::hide();
    return true;
}

bool JSB_updateInputBoxRect(se::CallState& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 4) {
        KR_REPORT_ARGUMENT_COUNT(args.size(), 4);
        return false;
    }
    static const char* const reasons[] = {"x is invalid!", "y is invalid!", "width is invalid!", "height is invalid!"};
    int32_t rect[4];
    // The index ties each argument to its reason, so the order of the reasons must stay x, y,
    // width, height. The rectangle is handed over as a whole after the loop.
    for (size_t i = 0; i < 4; ++i) {
        KR_CHECK(args[i].isNumber(), reasons[i]);
        rect[i] = korrin::truncateToInteger<int32_t>(args[i].toNumber());
    }
    korrin::InputBox::updateRect(rect[0], rect[1], rect[2], rect[3]);
    return true;
}

// Clears the slot after dropping the reference, which makes a second call harmless. This matters
// because both the clean-up hook and the next registration release the same slots.
void releaseObject(se::Object** slot) {
    if (*slot != nullptr) {
        (*slot)->decRef();
        *slot = nullptr;
    }
}

}  // namespace

// Milliseconds since the engine started, in whole microseconds. Called many times a frame, it
// answers V8 directly: no argument to convert (any are ignored), nothing that can fail.
void JSB_performance_now(const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetReturnValue().Set(se::ScriptEngine::getInstance()->getMillisecondsSinceStart());
}

// The caller owns one reference to the result in both cases: an existing object gets an extra one
// before the local value lets go of it, and a new object keeps the one it was created with. A
// property that exists but is not an object, such as a number, is replaced.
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
    // The texture readers ask the driver's capabilities on those threads, so
    // they are gathered here, on the main thread with the context current.
    korrin::Configuration::getInstance();
    imageThreadPool = korrin::ThreadPool::newFixedThreadPool(3);

    // "require" and "requireModule" come first; the loader also adds the hook
    // that empties its module cache at clean-up, before "jsb" is released.
    registerModuleLoaderFunctions(global);

    // Registration may run again for a new engine start. A reference still held from an earlier
    // one is dropped first, because the assignment that follows would otherwise lose it.
    releaseObject(&jsbObject);
    getOrCreatePlainObject("jsb", global, &jsbObject);

    se::ScriptClass* glContextClass = se::ScriptClass::create("WebGLRenderingContext", global, nullptr, nullptr);
    // The class is installed before the object is made from it, so "__gl" is created from a
    // finished class.
    glContextClass->install();
    releaseObject(&glContextObject);
    glContextObject = se::Object::createObjectWithClass(glContextClass);
    global->setProperty("__gl", se::Value(glContextObject));

    se::binding::registerFunctions(jsbObject, "jsb",
                                   KR_STATIC_FUNC(garbageCollect, JSB_garbageCollect),
                                   KR_STATIC_FUNC(dumpNativePtrToSeObjectMap, jsc_dumpNativePtrToSeObjectMap),
                                   KR_STATIC_FUNC(loadImage, js_loadImage),
                                   KR_STATIC_FUNC(saveImageData, js_saveImageData),
                                   KR_STATIC_FUNC(setDebugViewText, js_setDebugViewText),
                                   KR_STATIC_FUNC(openDebugView, JSB_doNothing),
                                   KR_STATIC_FUNC(disableBatchGLCommandsToNative, JSB_doNothing),
                                   KR_STATIC_FUNC(openURL, JSB_openURL),
                                   KR_STATIC_FUNC(copyTextToClipboard, JSB_copyTextToClipboard),
                                   KR_STATIC_FUNC(setPreferredFramesPerSecond, JSB_setPreferredFramesPerSecond),
                                   KR_STATIC_FUNC(showInputBox, JSB_showInputBox),
                                   KR_STATIC_FUNC(hideInputBox, JSB_hideInputBox),
                                   KR_STATIC_FUNC(updateInputBoxRect, JSB_updateInputBoxRect));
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
        // The holder gives up its reference at the end of the block; from then on the property on
        // the global object keeps "performance" alive.
        se::RootedObjectHolder performance(se::Object::createPlainObject());
        se::binding::registerFunctions(performance.get(), "performance", KR_STATIC_FUNC(now, JSB_performance_now));
        global->setProperty("performance", se::Value(performance));
    }

    korrin::InputBox::setEventSink(sendTextInputEvent);

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->discardException();

    // Runs while the script objects still exist. With the pool pointer gone, a decode step that
    // starts from now on returns early and queues no work for an engine that is shutting down.
    engine->addBeforeCleanupHook([] {
        imageThreadPool.reset();
        clearCurrentAutoreleasePool();
    });
    // The two objects are released only after the clean-up, so hooks that run before it can still
    // use "jsb". The autorelease pool is cleared a second time for whatever the clean-up itself
    // put there.
    engine->addAfterCleanupHook([] {
        clearCurrentAutoreleasePool();
        releaseObject(&jsbObject);
        releaseObject(&glContextObject);
    });
    return true;
}

ImageInfo::~ImageInfo() {
    // The data is either a buffer that createImageInfo allocated with new[] or a pointer into the
    // image. Only the first may be deleted here; the image frees its own pixels.
    if (freeData) {
        delete[] data;
    }
}

// The caller owns the returned object. Compressed and RGBA images are passed on as they are, with
// data pointing into the image, so the image must outlive the info. Other formats get a new RGBA
// buffer that belongs to the info.
ImageInfo* createImageInfo(korrin::Image* image) {
    auto* info = new ImageInfo();
    const korrin::Image::PixelFormatInfo& format = image->getPixelFormatInfo();
    info->length = static_cast<uint32_t>(image->getDataLen());
    info->width = static_cast<uint32_t>(image->getWidth());
    info->height = static_cast<uint32_t>(image->getHeight());
    info->data = image->getData();
    info->glFormat = format.format;
    info->glInternalFormat = format.internalFormat;
    info->glType = format.type;
    info->bpp = static_cast<uint8_t>(format.bpp);
    info->numberOfMipmaps = static_cast<uint8_t>(image->getNumberOfMipmaps());
    info->hasAlpha = format.alpha;
    info->premultiplyAlpha = image->isPremultipliedAlpha();
    info->compressed = format.compressed;
    if (info->compressed || info->glFormat == kGLRGBA) {
        return info;
    }

    // Widen to 8-bit RGBA. The source must hold every pixel it is read as.
    const size_t pixels = static_cast<size_t>(info->width) * info->height;
    const size_t sourceBytes = static_cast<size_t>(image->getDataLen());
    const unsigned char* in = image->getData();
    const bool rgb565 = info->glFormat == kGLRGB && info->glType == kGLUnsignedShort565;
    // Stays 0 for a format the loop below cannot read, and the check after the switch turns that
    // into "no output".
    size_t bytesPerPixel = 0;
    switch (info->glFormat) {
        case kGLAlpha:
        case kGLLuminance: bytesPerPixel = 1; break;
        case kGLLuminanceAlpha: bytesPerPixel = 2; break;
        case kGLRGB: bytesPerPixel = rgb565 ? 2 : 3; break;
        default: break;
    }
    uint8_t* out = nullptr;
    // Guards the loop against reading or writing out of bounds. For a 100 x 50 RGB565 image there
    // are 5000 pixels, so the source must have at least 10000 bytes and the output takes 20000.
    // The pixel limit keeps the output size within a signed 32-bit number. If a test fails, data
    // ends up null and length 0, and the script receives an object whose "data" is null.
    if (bytesPerPixel == 0 || in == nullptr || pixels > INT32_MAX / 4 || sourceBytes < pixels * bytesPerPixel) {
        korrin::log("unknown image format");
    } else {
        out = new (std::nothrow) uint8_t[pixels * 4];
    }
    if (out != nullptr) {
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* px = out + i * 4;
            switch (info->glFormat) {
                case kGLAlpha:
                case kGLLuminance: px[0] = px[1] = px[2] = in[i]; px[3] = 255; break;
                case kGLLuminanceAlpha: px[0] = px[1] = px[2] = in[i * 2]; px[3] = in[i * 2 + 1]; break;
                // Only RGB gets here, since other unlisted formats have left out null.
                default:
                    if (rgb565) {
                        // Little-endian 5-6-5, each channel widened by repeating its top bits.
                        const unsigned value = in[i * 2] | in[i * 2 + 1] << 8;
                        // Red is in the top 5 bits, green in the middle 6 and blue in the low 5.
                        // The bytes 0x00 0xF8 give the value 0xF800, which is r = 31, g = 0, b =
                        // 0.
                        const unsigned r = value >> 11, g = (value >> 5) & 0x3F, b = value & 0x1F;
                        // Repeating the top bits spreads the range fully: 31 becomes 248 | 7 = 255
                        // and 0 stays 0, whereas the shift alone would stop at 248. Green has 6
                        // bits and so shifts by 2 and 4: 32 becomes 128 | 2 = 130.
                        px[0] = static_cast<uint8_t>(r << 3 | r >> 2);
                        px[1] = static_cast<uint8_t>(g << 2 | g >> 4);
                        px[2] = static_cast<uint8_t>(b << 3 | b >> 2);
                    } else {
                        px[0] = in[i * 3];
                        px[1] = in[i * 3 + 1];
                        px[2] = in[i * 3 + 2];
                    }
                    px[3] = 255;
                    break;
            }
        }
    }
    info->data = out;
    info->length = out != nullptr ? static_cast<uint32_t>(pixels * 4) : 0;
    info->hasAlpha = true;
    info->bpp = 32;
    info->glFormat = info->glInternalFormat = kGLRGBA;
    if (rgb565) {
        info->glType = kGLUnsignedByte;  // the widened bytes are no longer packed
    }
    // Set even when out is null, since delete[] on a null pointer does nothing.
    info->freeData = true;
    return info;
}

// True means the request was accepted, and the callback then brings the outcome. False means it
// was refused at once, for undecodable base64 or a file that was not found, and the callback is
// not called. An empty source is no error: the callback runs immediately, without arguments.
bool loadImageFromPath(const std::string& source, const se::Value& callback) {
    if (source.empty()) {
        if (callback.isObject() && callback.toObject()->isFunction()) {
            callback.toObject()->call(se::ValueArray(), nullptr);
        }
        return true;
    }
    auto callbackHolder = std::make_shared<se::Value>(callback);
    DecodeStep step = makeDecodeStep(source, callbackHolder);

    // rfind with position 0 matches only at the very start, so an address inside a longer path
    // does not count. The test is case-sensitive, and anything that matches neither this nor the
    // base64 form is treated as a file name.
    if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
        const std::string identifier = "jsb_loadimage_" + std::to_string(imageDownloadCounter++);
        // Entered before the task starts: an immediate refusal finds its step.
        imageDownloadCallbacks.emplace(identifier, step);
        getImageDownloader()->createDownloadDataTask(source, identifier);
        return true;
    }
    const size_t base64 = source.find("base64,");
    if (source.rfind("data:", 0) == 0 && base64 != std::string::npos) {
        // Skips the 7 characters of "base64,". In "data:image/png;base64,AAAA" the marker is found
        // at 15, so the encoded part starts at 22 and is "AAAA", which decodes to 3 bytes.
        const std::string encoded = source.substr(base64 + 7);
        unsigned char* decoded = nullptr;
        const uint32_t count = korrin::base64Decode(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                    static_cast<uint32_t>(encoded.size()), &decoded);
        if (count > 0 && decoded != nullptr && count <= INT32_MAX) {
            // Hands the decoded buffer over to the step, which frees it; only the failure path
            // below has to free it here.
            step("", decoded, static_cast<int32_t>(count), "");
            return true;
        }
        free(decoded);
        KR_REPORT_ERROR("Decode base64 image data failed!\n");
        return false;
    }
    korrin::FileUtils* files = korrin::FileUtils::getInstance();
    const std::string fullPath = source.rfind("file://", 0) == 0 ? files->fullPathForFilename(source.substr(7))
                                                                 : files->fullPathForFilename(source);
    if (fullPath.empty()) {
        KR_REPORT_ERROR("File (%s) doesn't exist!\n", source.c_str());
        return false;
    }
    step(fullPath, nullptr, 0, "");
    return true;
}
