// The script class XMLHttpRequest: a constructor, seven functions and ten
// accessors over the native korrin::network::XMLHttpRequest, whose seven
// event callbacks call the script object's handler properties ("onload",
// "onloadend", ...). While a transfer is in flight (from "onloadstart" to
// "onloadend") the script object is rooted, so it cannot be collected under
// its own request.
//
// Design decisions:
// - An object whose transfer is still running when the script engine is
//   cleaned up is marked discarded (a before-cleanup hook): its callbacks
//   call no handler any more and let go of the script object.
// - Rooting is paired per object: an "onloadend" without a preceding
//   "onloadstart" (abort on an object that has loaded) unroots nothing.
//
// Threading: script engine thread only.
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

extern se::ScriptClass* __jsb_XMLHttpRequest_class;

// Registers the class on the global object; one of the binding modules
// that every start of the script engine publishes.
bool js_register_module_xmlhttprequest(se::Object* global);
