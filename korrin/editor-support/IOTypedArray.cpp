/*
 * Replaces IOBuffer's heap storage with the bytes of a script typed array. obtain and giveBack are
 * a pair that must take the same route, pool or direct creation, and usePool decides it for both.
 * adopt and resize then aim the base's pointer and capacity at the array held, so the inherited
 * write methods work unchanged.
 */
#include "korrin/editor-support/IOTypedArray.h"

#include "korrin/editor-support/TypedArrayPool.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"

namespace korrin {
namespace middleware {

IOTypedArray::IOTypedArray(int type, uint32_t size, bool pooled) : arrayType(type), usePool(pooled)
{
    se::Object* object = obtain(size);
    // With no usable array the base keeps a null buffer and capacity 0, so a write sets the
    // out-of-range flag instead of touching memory.
    if (!adopt(object)) giveBack(object, 0);
}

IOTypedArray::~IOTypedArray()
{
    giveBack(typedArray, bufferSize);
    typedArray = nullptr;
    buffer = nullptr;  // the base must not free the typed array's bytes
}

se::Object* IOTypedArray::obtain(uint32_t size) const
{
    if (usePool) return TypedArrayPool::getInstance()->pop(arrayType, size);
    // Bounds the V8 local handles made during creation; the root taken below is what keeps the
    // array alive.
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* object =
        se::Object::createTypedArray(static_cast<se::Object::TypedArrayType>(arrayType), nullptr, size);
    if (object) object->root();
    return object;
}

void IOTypedArray::giveBack(se::Object* object, uint32_t size) const
{
    if (!object) return;
    if (usePool) {
        TypedArrayPool::getInstance()->push(arrayType, size, object);
    } else {
        object->unroot();
        object->decRef();
    }
}

bool IOTypedArray::adopt(se::Object* object)
{
    uint8_t* data = nullptr;
    size_t byteLength = 0;
    if (!object || !object->getTypedArrayData(&data, &byteLength)) return false;
    typedArray = object;
    buffer = data;
    bufferSize = static_cast<uint32_t>(byteLength);
    return true;
}

void IOTypedArray::resize(uint32_t newSize, bool needCopy)
{
    if (newSize <= bufferSize) return;
    se::Object* grown = obtain(newSize);
    uint8_t* data = nullptr;
    size_t byteLength = 0;
    // The new array is checked before the old one is given up, and one shorter than the current
    // capacity would be overrun by the copy.
    if (!grown || !grown->getTypedArrayData(&data, &byteLength) || byteLength < bufferSize) {
        giveBack(grown, static_cast<uint32_t>(byteLength));
        return;  // the old array stays; later writes report out of range
    }
    if (needCopy && buffer) std::memcpy(data, buffer, bufferSize);
    giveBack(typedArray, bufferSize);
    typedArray = grown;
    buffer = data;
    bufferSize = static_cast<uint32_t>(byteLength);
    outRange = false;
}

}  // namespace middleware
}  // namespace korrin
