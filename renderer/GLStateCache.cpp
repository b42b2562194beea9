#include "renderer/GLStateCache.h"

#include "platform/Application.h"

namespace korrin {
namespace glcache {

namespace {

struct CachedState {
    int arrayBuffer = -1;
    int elementArrayBuffer = -1;
    int vertexArray = -1;
    uint32_t enabledAttributes = 0;
    VertexAttributePointer attributes[kMaxVertexAttributes];
    int unpackAlignment = -1;
    bool unpackFlipY = false;
    bool unpackPremultiplyAlpha = false;
    TextureBinding textureUnits[kMaxTextureUnits];
    GLuint renderTextureFramebuffer = 0;
};

CachedState state;

}  // namespace

void reset() {
    state.arrayBuffer = -1;
    state.elementArrayBuffer = -1;
    state.vertexArray = -1;
    state.enabledAttributes = 0;
    for (VertexAttributePointer& attribute : state.attributes) attribute = VertexAttributePointer();
    state.unpackAlignment = -1;
    state.unpackFlipY = false;
    state.unpackPremultiplyAlpha = false;
}

int viewport(int x, int y, int width, int height) {
    glViewport(x, y, width, height);
    return 0;
}

void bindFramebuffer(GLenum target, GLuint framebuffer) {
    Application* application = Application::getInstance();
    if (application && application->isRenderTextureMode() && target == GL_FRAMEBUFFER &&
        int(framebuffer) == application->getDefaultFramebuffer()) {
        framebuffer = state.renderTextureFramebuffer;
    }
    glBindFramebuffer(target, framebuffer);
}

void setRenderTextureFramebuffer(GLuint framebuffer) { state.renderTextureFramebuffer = framebuffer; }

int getBoundArrayBuffer() { return state.arrayBuffer; }
int getBoundElementArrayBuffer() { return state.elementArrayBuffer; }

const VertexAttributePointer* getVertexAttribPointer(uint32_t index) {
    if (index >= uint32_t(kMaxVertexAttributes) || !(state.enabledAttributes & (1u << index))) return nullptr;
    return &state.attributes[index];
}

const TextureBinding* getTextureBinding(uint32_t unit) {
    if (unit >= uint32_t(kMaxTextureUnits)) return nullptr;
    return &state.textureUnits[unit];
}

int getBoundVertexArray() { return state.vertexArray; }
uint32_t getEnabledVertexAttributes() { return state.enabledAttributes; }
int getUnpackAlignment() { return state.unpackAlignment; }
bool getUnpackFlipY() { return state.unpackFlipY; }
bool getUnpackPremultiplyAlpha() { return state.unpackPremultiplyAlpha; }

}  // namespace glcache
}  // namespace korrin
