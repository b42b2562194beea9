// FileUtils of the generated engine module: the file system of the scripts (search paths, reads,
// writes, directories, the writable path) over the korrin::FileUtils singleton, as one class
// table. The module registrar (jsb_korrin_auto) registers it last on "jsb".
//
// Threading: main thread only (inside the engine's start and script calls).
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

// FileUtils' prototype and class, set by its registration and cleared at every clean-up. The
// manual bindings extend the same prototype.
extern se::Object* js_korrin_FileUtils_proto;
extern se::ScriptClass* js_korrin_FileUtils_class;

// Registers the class "FileUtils" on `ns` (the "jsb" object); true on success.
bool js_register_engine_FileUtils(se::Object* ns);
