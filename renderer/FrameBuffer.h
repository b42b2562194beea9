// A GL framebuffer object with its colour, depth, stencil and depth-stencil
// targets (each retained). The attachments are made by the device when it
// binds the frame buffer (DeviceGraphics::setFrameBuffer).
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/GraphicsHandle.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;
class RenderTarget;

class FrameBuffer : public GraphicsHandle {
public:
    FrameBuffer() = default;
    ~FrameBuffer() override;

    bool init(DeviceGraphics* device, uint16_t width, uint16_t height);
    // Releases every target and deletes the GL framebuffer.
    void destroy();

    void setColorBuffers(const std::vector<RenderTarget*>& renderTargets);
    void setColorBuffer(RenderTarget* renderTarget, size_t index);
    void setDepthBuffer(RenderTarget* renderTarget);
    void setStencilBuffer(RenderTarget* renderTarget);
    void setDepthStencilBuffer(RenderTarget* renderTarget);

    const std::vector<RenderTarget*>& getColorBuffers() const { return colorBuffers; }
    RenderTarget* getDepthBuffer() const { return depthBuffer; }
    RenderTarget* getStencilBuffer() const { return stencilBuffer; }
    RenderTarget* getDepthStencilBuffer() const { return depthStencilBuffer; }
    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }

private:
    DeviceGraphics* device = nullptr;
    std::vector<RenderTarget*> colorBuffers;
    RenderTarget* depthBuffer = nullptr;
    RenderTarget* stencilBuffer = nullptr;
    RenderTarget* depthStencilBuffer = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
};

}  // namespace renderer
}  // namespace korrin
