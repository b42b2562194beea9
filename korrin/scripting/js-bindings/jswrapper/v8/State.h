// se::CallState: the record every binding body receives.
//
// Made on a wrapper's stack for one call (HelperMacros.h): the receiver's native pointer, its
// wrapper (looked up lazily, one reference held while set), the arguments and the return value
// that the wrapper copies into V8's return slot. The native pointer is not retained. A state made
// from a V8 receiver reads its native pointer only when the body first asks for it: functions
// that never use `this` (static and namespace functions) pay nothing for it.
//
// Threading: script engine thread only.
#pragma once

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Value.h"

namespace se {

class CallState final {
public:
    CallState() = default;
    explicit CallState(void* nativeThis) : _nativeThis(nativeThis) {}
    CallState(void* nativeThis, const ValueArray& args) : _nativeThis(nativeThis), _args(&args) {}
    CallState(Object* thisObject, const ValueArray& args);
    // `receiverClass`: the class the receiver's native object must be of (getJSPrivateDataOfClass);
    // null for any private data.
    CallState(v8::Local<v8::Object> receiver, const ScriptClass* receiverClass, const ValueArray* args)
        : _args(args), _receiver(receiver), _receiverClass(receiverClass), _receiverPending(true)
    {
    }
    ~CallState();
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    void* nativeThis() const
    {
        if (_receiverPending) {
            resolveReceiver();
        }
        return _nativeThis;
    }
    // The receiver's wrapper; looked up once through the native-pointer map when not given.
    Object* thisObject();
    const ValueArray& args() const { return _args ? *_args : EmptyValueArray; }
    Value& returnValue() { return _returnValue; }

private:
    void resolveReceiver() const;

    mutable void* _nativeThis = nullptr;
    Object* _thisObject = nullptr;
    const ValueArray* _args = nullptr;
    Value _returnValue;
    v8::Local<v8::Object> _receiver;
    const ScriptClass* _receiverClass = nullptr;
    mutable bool _receiverPending = false;
};

} // namespace se
