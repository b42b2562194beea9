// Base of every GL object wrapper of the device layer (buffers, programs,
// render targets, frame buffers): a reference-counted holder of one GL name.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>
#include <cstddef>
#include <cstdint>

#include "base/Ref.h"

namespace korrin {
namespace renderer {

class GraphicsHandle : public Ref {
public:
    GraphicsHandle() = default;
    ~GraphicsHandle() override = default;

    // The GL name; 0 when there is none (not created yet, or destroyed).
    GLuint getHandle() const { return glID; }

protected:
    // Uploads `length` bytes at `offset` into the buffer bound on `target`.
    // With `recreateStore` the store is (re)made with `storeBytes`; data
    // shorter than the store is never read past its end: the store is made
    // empty and only the bytes that exist are copied in.
    static void uploadBufferData(GLenum target, bool recreateStore, uint32_t storeBytes, GLenum usage,
                                 uint32_t offset, const void* data, size_t length);

    GLuint glID = 0;
};

}  // namespace renderer
}  // namespace korrin
