// The middleware layer for the scripts: the namespace object "middleware" of
// the global object with the classes MiddlewareManager (the shared manager
// and managers of the scripts' own) and Texture2D (a script-owned texture as
// the skeleton and armature displays see it). The particle binding adds its
// class to the same namespace.
//
// Design decisions:
// - "middleware.Texture2D" and "gfx.Texture2D" are different native classes
//   of one script name; the class registry tells them apart by their full
//   native types.
// - A manager made by the scripts is deleted when its object is collected;
//   the shared one only by "destroyInstance", which also detaches its script
//   object (later calls on it report an invalid native object).
// - "setTexParamCallback" ties its function to the object it was called on,
//   so the function lives as long as that object.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

extern se::ScriptClass* js_korrin_middleware_MiddlewareManager_class;
extern se::Object* js_korrin_middleware_MiddlewareManager_proto;
extern se::ScriptClass* js_korrin_middleware_Texture2D_class;
extern se::Object* js_korrin_middleware_Texture2D_proto;

bool js_register_editor_support_MiddlewareManager(se::Object* ns);
bool js_register_editor_support_Texture2D(se::Object* ns);
// Both classes on global.middleware (made when missing).
bool js_register_module_middleware(se::Object* global);
