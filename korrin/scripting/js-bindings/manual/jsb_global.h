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

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "korrin/scripting/js-bindings/jswrapper/v8/ClassTypeRegistry.h"

namespace se {
class Object;
class ScriptClass;
}  // namespace se

namespace korrin {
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

// out = parent[name] with a reference added when it holds an object,
// otherwise a new plain object stored there. Always true.
bool getOrCreatePlainObject(const char* name, se::Object* parent, se::Object** out);


