/*
 * Gives a renderbuffer its GL name and storage: init makes the name once, and update keeps it,
 * running the same storage call with new dimensions.
 */
#include "renderer/RenderBuffer.h"

#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

RenderBuffer::~RenderBuffer() {
    if (glID == 0) {
        KR_LOGE(43, "The render-buffer (%p) is invalid!\n", static_cast<void*>(this));
        return;
    }
    glDeleteRenderbuffers(1, &glID);
}

bool RenderBuffer::init(DeviceGraphics* device, GLenum format, uint16_t width, uint16_t height) {
    this->device = device;
    this->format = format;
    this->width = width;
    this->height = height;
    // The name must exist before allocateStorage runs, as that binds glID.
    glGenRenderbuffers(1, &glID);
    allocateStorage();
    return true;
}

bool RenderBuffer::update(uint16_t width, uint16_t height) {
    this->width = width;
    this->height = height;
    allocateStorage();
    return true;
}

void RenderBuffer::allocateStorage() {
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, glID);
    // Specifying storage again discards the old contents, so a resized buffer must be redrawn.
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
}

}  // namespace renderer
}  // namespace korrin
