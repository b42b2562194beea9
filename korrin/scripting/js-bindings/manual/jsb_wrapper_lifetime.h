// Lifetimes of the script objects that wrap native objects, for bindings whose native objects
// come and go on their own (sockets that call back, singletons that are destroyed, the animation
// runtimes' objects that are freed or pooled): how native code holds a wrapper while it calls the
// scripts, and how a wrapper lets go of a native object that goes away first.
//
// A wrapper's creation reference belongs to its entry in the native-pointer map: the collector's
// finalization, or the engine's clean-up, gives it back through that entry. A wrapper taken out
// of the map without giving the reference back outlives the engine.
//
// Threading: main thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin::bindings {

// The script object of `native`, counted and rooted while the holder lives, so that the
// callback that calls its handlers keeps it even if one of them lets the collector run; an empty
// holder when `native` has none, or while the engine is not running or is being cleaned up (no
// script may run then).
se::RootedObjectHolder scriptObjectOf(void* native);

// The script object of a native object that is going away lets go of it, and so do those of the
// objects inside it (binding::Interior): at once, also inside the collector, no call on them
// reaches the native memory (they report a missing native object), and the address handed out
// again gets a script object of its own. Each gives back its root and the reference of its map
// entry, so that it goes when the scripts let go of it: at once, or at the end of the frame when
// the collector runs (a finalizer freed the native object), but never later than the engine's
// clean-up, which gives back only what it still finds in the map. Nothing when `native` has no
// script object.
void detachWrapperOf(void* native);

}  // namespace korrin::bindings
