/*
 * Cuts the tie between a native object and its script wrapper from the native side.
 * detachWrapperOf runs detachOne for the object itself and then for each interior address that
 * InteriorObjectMap::take yields. detachOne removes the map entry, clears the wrapper's private
 * data and passes the wrapper to releaseWrapper, now or through CleanupTask.
 */
#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

#include "korrin/editor-support/CleanupTask.h"

namespace korrin::bindings {

namespace {

// Once the engine is gone this touches no script object: its clean-up disposed the handle.
void releaseWrapper(se::Object* wrapper) {
    while (wrapper->isRooted()) wrapper->unroot();
    // Gives back the creation reference that the erased map entry stood for, so it must run once
    // per entry.
    wrapper->decRef();
}

void detachOne(void* native) {
    auto found = se::NativePtrToSeObjectMap::find(native);
    if (found == se::NativePtrToSeObjectMap::end()) return;
    se::Object* wrapper = found->second;
    se::NativePtrToSeObjectMap::erase(found);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (engine->isValid()) {
        v8::HandleScope scope(engine->getIsolate());
        wrapper->clearPrivateData(false);
    }
    if (engine->isGarbageCollecting() && !engine->isInCleanup()) {
        korrin::middleware::CleanupTask::schedule([wrapper] { releaseWrapper(wrapper); });
    } else {
        releaseWrapper(wrapper);
    }
}

}  // namespace

se::RootedObjectHolder scriptObjectOf(void* native) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid() || engine->isInCleanup()) return se::RootedObjectHolder(nullptr);
    return se::RootedObjectHolder(se::Object::getByNativePtr(native));
}

void detachWrapperOf(void* native) {
    if (!se::NativePtrToSeObjectMap::exists()) return;
    detachOne(native);
    for (void* interior : se::InteriorObjectMap::take(native)) detachOne(interior);
}

}  // namespace korrin::bindings
