// A GL renderbuffer (colour, depth or stencil storage) that a frame buffer
// can attach. Creating or resizing it leaves the previous renderbuffer
// binding in place.
//
// Threading: main thread only.
#pragma once

#include "renderer/RenderTarget.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;

class RenderBuffer : public RenderTarget {
public:
    RenderBuffer() = default;
    ~RenderBuffer() override;

    bool init(DeviceGraphics* device, GLenum format, uint16_t width, uint16_t height);
    bool update(uint16_t width, uint16_t height);

    GLenum getFormat() const { return format; }
    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }

private:
    void allocateStorage();

    DeviceGraphics* device = nullptr;
    GLenum format = GL_RGBA4;
    uint16_t width = 0;
    uint16_t height = 0;
};

}  // namespace renderer
}  // namespace korrin
