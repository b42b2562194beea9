/*
 * Binds a script typed array by rooting and referencing it, lets go of the old one first, and
 * invalidates the render cache when the binding changes.
 */
#include "renderer/TypedArrayBinding.h"

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "renderer/RenderCache.h"

namespace korrin {
namespace renderer {

void TypedArrayBinding::bind(se::Object* value) {
    if (value == object) return;
    unbind();
    invalidateRenderCache();
    if (!value) return;
    uint8_t* bytes = nullptr;
    size_t byteLength = 0;
    if (!value->getTypedArrayData(&bytes, &byteLength)) return;
    object = value;
    object->root();
    object->incRef();
    data = bytes;
    length = byteLength;
}

void TypedArrayBinding::unbind() {
    if (object) {
        object->unroot();
        object->decRef();
        invalidateRenderCache();
    }
    object = nullptr;
    data = nullptr;
    length = 0;
}

uint8_t* TypedArrayBinding::entry(size_t index, size_t bytesPerEntry) const {
    // Dividing avoids overflow in index * bytesPerEntry and leaves out a partial tail: 10 bytes at
    // 4 per entry allow indices 0 and 1.
    if (!data || bytesPerEntry == 0 || index >= length / bytesPerEntry) return nullptr;
    return data + index * bytesPerEntry;
}

}  // namespace renderer
}  // namespace korrin
