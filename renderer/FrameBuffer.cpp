/*
 * Holds one GL framebuffer name and the render targets meant for its colour, depth and stencil
 * points. Setters only swap references and make no GL calls; each occupied slot owns one reference
 * until it is replaced or destroy runs.
 */
#include "renderer/FrameBuffer.h"

#include "renderer/RenderTarget.h"

namespace korrin {
namespace renderer {

namespace {

// Retains the new target before releasing the old, so that setting the
// same target again never frees it in between.
void replaceTarget(RenderTarget*& slot, RenderTarget* renderTarget) {
    if (renderTarget) renderTarget->retain();
    if (slot) slot->release();
    slot = renderTarget;
}

}  // namespace

FrameBuffer::~FrameBuffer() { destroy(); }

bool FrameBuffer::init(DeviceGraphics* device, uint16_t width, uint16_t height) {
    this->device = device;
    this->width = width;
    this->height = height;
    glGenFramebuffers(1, &glID);
    return true;
}

// Leaves the lists empty and the name 0, so a second call, such as the one from the destructor,
// does nothing.
void FrameBuffer::destroy() {
    for (RenderTarget* renderTarget : colorBuffers)
        if (renderTarget) renderTarget->release();
    colorBuffers.clear();
    replaceTarget(depthBuffer, nullptr);
    replaceTarget(stencilBuffer, nullptr);
    replaceTarget(depthStencilBuffer, nullptr);
    if (glID != 0) {
        glDeleteFramebuffers(1, &glID);
        glID = 0;
    }
}

void FrameBuffer::setColorBuffers(const std::vector<RenderTarget*>& renderTargets) {
    // New targets are retained before the old are released: going from A, B to B, C must not free
    // B in between. Null entries are allowed.
    for (RenderTarget* renderTarget : renderTargets)
        if (renderTarget) renderTarget->retain();
    for (RenderTarget* renderTarget : colorBuffers)
        if (renderTarget) renderTarget->release();
    colorBuffers = renderTargets;
}

void FrameBuffer::setColorBuffer(RenderTarget* renderTarget, size_t index) {
    // Gaps are filled with null: index 2 on an empty list gives two null entries before the
    // target.
    if (index >= colorBuffers.size()) colorBuffers.resize(index + 1, nullptr);
    replaceTarget(colorBuffers[index], renderTarget);
}

void FrameBuffer::setDepthBuffer(RenderTarget* renderTarget) { replaceTarget(depthBuffer, renderTarget); }
void FrameBuffer::setStencilBuffer(RenderTarget* renderTarget) { replaceTarget(stencilBuffer, renderTarget); }
void FrameBuffer::setDepthStencilBuffer(RenderTarget* renderTarget) { replaceTarget(depthStencilBuffer, renderTarget); }

}  // namespace renderer
}  // namespace korrin
