// The hand-written part of the Spine module: the skeleton-data functions of the namespace object
// "spine" ("initSkeletonData", "initSkeletonRenderer", "retainSkeletonData",
// "disposeSkeletonData"), which share one parsed skeleton per asset uuid through the engine's
// skeleton data manager, and the glue between the runtime's lifetimes and the scripts':
// - the runtime's memory hooks (spine::KorrinExtension) are installed at the first
//   registration, and every block the runtime frees reaches the dispose callback: a script
//   object of that address loses its native object at once (so a call on it reports "Invalid
//   Native Object" and never reaches freed memory, also when the free happens inside the
//   collector) and is unrooted and released at once, or at the end of the frame while the
//   collector runs;
// - a before-cleanup hook of the script engine deletes the skeleton data manager, so a restart
//   starts with no shared skeleton;
// - atlas pages find their textures among the ones "initSkeletonData" is given, by page name.
//
// Threading: script engine thread (the main thread) only; "initSkeletonData" is not reentrant.
#pragma once

namespace se {
class Object;
}

// Runs after js_register_module_spine_auto; true.
bool js_register_module_spine_manual(se::Object* global);
