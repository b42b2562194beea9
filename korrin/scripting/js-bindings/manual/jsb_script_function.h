// A script function held by native code as a callback: the function value (a
// rooting copy, so it cannot be collected while the callback exists) and the
// receiver it is called on (counted, not rooted, so the receiver stays
// collectable). Setting one attaches the function to its receiver, tying their
// lifetimes on the script side as well.
//
// Threading: main thread only (made by bindings, called from native callbacks
// that arrive there).
#pragma once

#include <memory>

#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin::bindings {

class ScriptFunction {
public:
    // The function carried by `argument`, held for `receiver`; null when the
    // argument is not a function (which clears a callback).
    static std::shared_ptr<ScriptFunction> from(se::Object* receiver, const se::Value& argument);
    // As `from`, but the function lives only as long as the receiver: it is held through the
    // attachment alone, so a function that closes over its receiver does not keep it from being
    // collected. Without a receiver, or when the attachment fails (no "jsb.registerNativeRef"),
    // the function is rooted as `from` does.
    static std::shared_ptr<ScriptFunction> tiedTo(se::Object* receiver, const se::Value& argument);

    // Calls the function with the receiver as `this`; false (reported by the
    // engine) when it threw.
    bool call(const se::ValueArray& args, se::Value* result = nullptr) const;
    se::Object* receiver() const { return receiverValue.isObject() ? receiverValue.toObject() : nullptr; }

private:
    se::Value receiverValue;
    se::Value function;
};

}  // namespace korrin::bindings
