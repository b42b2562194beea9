// Lifetimes of the script objects that wrap native objects, for bindings whose native objects
// come and go on their own (sockets that call back, singletons that are destroyed): how native
// code holds a wrapper while it calls the scripts, and how a wrapper lets go of a native object
// that goes away first.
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

// The script object of a native object that is going away lets go of it: later calls on it
// report a missing native object, and it gives back its root and the reference of its map entry,
// so that it goes when the scripts let go of it. Nothing when `native` has no script object.
void detachWrapperOf(void* native);

}  // namespace korrin::bindings
