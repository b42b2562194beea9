/*
 * Balances the wrapper reference that a call holds and makes the two lookups put off until a body
 * asks: receiver to native pointer, then native pointer to wrapper.
 */
#include "korrin/scripting/js-bindings/jswrapper/v8/State.h"

namespace se {

CallState::CallState(Object* thisObject, const ValueArray& args) : _thisObject(thisObject), _args(&args)
{
    if (_thisObject != nullptr) {
        _thisObject->incRef();
    }
}

CallState::~CallState()
{
    if (_thisObject != nullptr) {
        _thisObject->decRef();
    }
}

Object* CallState::thisObject()
{
    if (_thisObject == nullptr && nativeThis() != nullptr) {
        // The lookup returns a reference already counted, which the destructor's decRef gives
        // back, so no incRef belongs here.
        _thisObject = Object::getByNativePtr(_nativeThis);
    }
    return _thisObject;
}

void CallState::resolveReceiver() const
{
    // Cleared first, so a receiver that yields null is not looked up again.
    _receiverPending = false;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    _nativeThis = _receiverClass != nullptr ? getJSPrivateDataOfClassFast(isolate, _receiver, _receiverClass)
                                            : getJSPrivateData(isolate, _receiver);
}

} // namespace se
