/*
 * Fills the buffer bound on a target, either patching its store or remaking it first.
 */
#include "renderer/GraphicsHandle.h"

namespace korrin {
namespace renderer {

void GraphicsHandle::uploadBufferData(GLenum target, bool recreateStore, uint32_t storeBytes, GLenum usage,
                                      uint32_t offset, const void* data, size_t length) {
    // Nothing is clipped on this path: the caller must keep offset plus length within the store.
    if (!recreateStore) {
        glBufferSubData(target, GLintptr(offset), GLsizeiptr(length), data);
    } else if (offset == 0 && length >= storeBytes) {
        glBufferData(target, GLsizeiptr(storeBytes), data, usage);
    } else {
        glBufferData(target, GLsizeiptr(storeBytes), nullptr, usage);
        if (offset < storeBytes) {
            // Clips to the room left: a 100-byte store, offset 80 and 50 bytes of data copy 20.
            size_t copied = length < storeBytes - offset ? length : storeBytes - offset;
            glBufferSubData(target, GLintptr(offset), GLsizeiptr(copied), data);
        }
    }
}

}  // namespace renderer
}  // namespace korrin
