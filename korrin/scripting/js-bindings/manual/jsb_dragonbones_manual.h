// The hand-written part of the "dragonBones" namespace: members that the generated classes do not
// have (the name-keyed maps and lists of the runtime as script objects and arrays, the display
// lookups, a slot's display index, the atlas parser with its optional arguments), and the
// lifetime glue between the runtime's object pool and the script objects.
//
// Design decisions:
// - The runtime's recycle callback drops the script object of every object it pools or destroys:
//   the object leaves the native-pointer map and its script object stops reaching it at once
//   (also inside the collector); the root and the reference go at once, or at the end of the
//   frame while the collector runs. The script objects of the transforms and matrices inside it
//   (a slot's globalTransformMatrix, a bone's global) go with it in the same step.
// - After every engine clean-up (a restart) the shared armature caches are dropped first (their
//   armatures would outlive the pool), then every live runtime object goes back to its pool, the
//   factory and its runtime object are deleted, the pools are emptied, and whatever is still
//   alive is listed as a leak and forgotten.
// - Every member checks its receiver; a slot's display is the child armature's display when it
//   holds one, else null.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
}

// Runs after js_register_module_dragonbones_auto; true.
bool js_register_module_dragonbones_manual(se::Object* global);
