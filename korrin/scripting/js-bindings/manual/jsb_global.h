// The first binding-module registrar: the scripts' environment beyond the
// language itself. At every engine start it creates the namespace object
// "jsb" (on which later modules and the event dispatcher build), the WebGL
// context object "__gl", "performance.now", restart/close and the other
// global functions, and adds the two clean-up hooks that undo its work.
//
// ClassTypeRegistry (the process-wide map from a native class's run-time type
// name to its script class) lives with the class registrations in the script
// wrapper and is included from here.
//
// Threading: main thread only (inside the engine's start, clean-up and
// script calls).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include <v8.h>

#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTypeRegistry.h"

namespace se {
class Object;
class ScriptClass;
class Value;
}  // namespace se

namespace korrin {
class Image;
class ThreadPool;
}

// The "jsb" object, one reference held; null between a clean-up and the next
// registrar run.
extern se::Object* jsbObject;
// The global "__gl" object, one reference held; null outside a started engine.
extern se::Object* glContextObject;

// The image loader's decoding pool (3 threads), from the registrar to the
// next clean-up.
extern std::shared_ptr<korrin::ThreadPool> imageThreadPool;

bool js_register_module_global(se::Object* global);

// "now" of "performance": a raw V8 callback (a frame calls it many times).
void JSB_performance_now(const v8::FunctionCallbackInfo<v8::Value>& info);

// ---- Script image loading ("loadImage" and "saveImageData" on "jsb") ----
//
// loadImage(source, callback) finds or fetches the bytes on the main thread
// (a file name, "file://" + path, "data:...base64," + data, or an http(s)
// address through the process-wide image downloader), decodes them on
// imageThreadPool, and calls back on the main thread with {data, width,
// height, premultiplyAlpha, bpp, hasAlpha, compressed, numberOfMipmaps,
// [mipmaps], glFormat, glInternalFormat, glType}; on failure with no
// argument, or {errorMsg} when the failure has a text. Plain pixels reach the
// scripts as 8-bit RGBA (compressed data and RGBA formats as they are).

// What the scripts learn of a decoded image. Deleting it frees `data` when
// freeData is set (a converted buffer).
struct ImageInfo {
    ~ImageInfo();
    uint32_t length = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* data = nullptr;
    uint32_t glFormat = 0x1908;          // GL_RGBA
    uint32_t glInternalFormat = 0x1908;  // GL_RGBA
    uint32_t glType = 0x1401;            // GL_UNSIGNED_BYTE
    uint8_t bpp = 0;
    uint8_t numberOfMipmaps = 0;
    bool hasAlpha = false;
    bool premultiplyAlpha = false;
    bool compressed = false;
    bool freeData = false;
};

// The info of a decoded image; plain formats other than RGBA are widened to
// RGBA8 in a buffer of its own (data null when the format cannot be).
ImageInfo* createImageInfo(korrin::Image* image);

// False when the request was refused at once (missing file, bad data URL).
bool loadImageFromPath(const std::string& source, const se::Value& callback);

// out = parent[name] with a reference added when it holds an object,
// otherwise a new plain object stored there. Always true.
bool getOrCreatePlainObject(const char* name, se::Object* parent, se::Object** out);


