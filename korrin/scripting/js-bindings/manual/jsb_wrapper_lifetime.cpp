#include "korrin/scripting/js-bindings/manual/jsb_wrapper_lifetime.h"

namespace korrin::bindings {

se::RootedObjectHolder scriptObjectOf(void* native) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid() || engine->isInCleanup()) return se::RootedObjectHolder(nullptr);
    return se::RootedObjectHolder(se::Object::getByNativePtr(native));
}

void detachWrapperOf(void* native) {
    if (!se::NativePtrToSeObjectMap::exists()) return;
    auto found = se::NativePtrToSeObjectMap::find(native);
    if (found == se::NativePtrToSeObjectMap::end()) return;
    se::Object* wrapper = found->second;
    wrapper->clearPrivateData(true);
    while (wrapper->isRooted()) wrapper->unroot();
    wrapper->decRef();
}

}  // namespace korrin::bindings
