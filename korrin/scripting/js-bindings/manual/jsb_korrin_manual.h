// The hand-written completion of the generated engine module, installed by one registrar right
// after it at every engine start: PlistParser.getInstance and parse (property-list text to an
// object), "localStorage" on "sys", Device.getDeviceMotionValue, FileUtils'
// listFilesRecursively, the 2D canvas's state accessors and pixel callback, and jsb.onError.
//
// Design decisions:
// - The store behind "localStorage" is "jsb.sqlite" under the writable path; a before-cleanup hook
//   closes it, so every start reopens it.
// - jsb.onError holds one reference on its handler, given back when a later call replaces it and
//   at the engine's clean-up, which also uninstalls the handler: an engine restart starts without
//   one.
// - The canvas callback holds the script function (kept alive by the canvas's script object
//   through attachChild) and finds the canvas's script object when it is called, so it never
//   keeps the canvas object alive.
//
// Threading: main thread only.
#pragma once

namespace se {
class Object;
}

bool js_register_module_engine_manual(se::Object* global);
