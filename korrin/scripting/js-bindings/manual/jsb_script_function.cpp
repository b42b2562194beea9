/*
 * Wraps a script function with its receiver so that native code can call it later. The two
 * factories differ in what keeps the function alive, a root or the attachment to the receiver, and
 * call works the same for both.
 */
#include "korrin/scripting/js-bindings/manual/jsb_script_function.h"

namespace korrin::bindings {

std::shared_ptr<ScriptFunction> ScriptFunction::from(se::Object* receiver, const se::Value& argument) {
    if (!argument.isObject() || !argument.toObject()->isFunction()) return nullptr;
    auto held = std::make_shared<ScriptFunction>();
    if (receiver != nullptr) {
        held->receiverValue.setObject(receiver, false);
        receiver->attachChild(argument.toObject());
    }
    held->function = argument;
    return held;
}

std::shared_ptr<ScriptFunction> ScriptFunction::tiedTo(se::Object* receiver, const se::Value& argument) {
    if (!argument.isObject() || !argument.toObject()->isFunction()) return nullptr;
    auto held = std::make_shared<ScriptFunction>();
    const bool attached = receiver != nullptr && receiver->attachChild(argument.toObject());
    if (receiver != nullptr) held->receiverValue.setObject(receiver, false);
    // The second argument asks for rooting: a successful attachment gives false, while a missing
    // receiver or failed attachment gives true.
    held->function.setObject(argument.toObject(), !attached);
    return held;
}

bool ScriptFunction::call(const se::ValueArray& args, se::Value* result) const {
    // Clears an exception left by earlier script code before this call starts.
    se::ScriptEngine::getInstance()->discardException();
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    return function.toObject()->call(args, receiver(), result);
}

}  // namespace korrin::bindings
