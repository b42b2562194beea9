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
    if (_thisObject == nullptr && _nativeThis != nullptr) {
        _thisObject = Object::getByNativePtr(_nativeThis);
    }
    return _thisObject;
}

} // namespace se
