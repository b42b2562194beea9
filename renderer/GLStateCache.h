// What the engine knows of the current GL state, so that redundant binds can
// be skipped and the off-screen target can stand in for the default
// framebuffer. reset() forgets everything without a GL call; the run loop
// calls it at every start and restart of the scripts.
//
// Threading: main thread only (the thread that owns the GL context).
#pragma once

#include <GL/glew.h>
#include <cstdint>

namespace korrin {
namespace glcache {

constexpr int kMaxVertexAttributes = 16;
constexpr int kMaxTextureUnits = 32;

struct VertexAttributePointer {
    int32_t index = 0;
    GLuint buffer = 0;
    int32_t size = 0;
    GLenum type = GL_UNSIGNED_BYTE;
    bool normalized = false;
    int32_t stride = 0;
    int32_t offset = 0;
};

struct TextureBinding {
    GLenum target = GL_TEXTURE_2D;
    GLuint texture = 0;
};

void reset();
int viewport(int x, int y, int width, int height);
void bindFramebuffer(GLenum target, GLuint framebuffer);
void setRenderTextureFramebuffer(GLuint framebuffer);
int getBoundArrayBuffer();
int getBoundElementArrayBuffer();
// The record of attribute `index`, or null when index >= 16 or the attribute
// is not enabled in the cache.
const VertexAttributePointer* getVertexAttribPointer(uint32_t index);
// The record of texture unit `unit`, or null when unit >= 32.
const TextureBinding* getTextureBinding(uint32_t unit);

// Cached state as seen by the parts of the renderer that track it.
int getBoundVertexArray();
uint32_t getEnabledVertexAttributes();
int getUnpackAlignment();
bool getUnpackFlipY();
bool getUnpackPremultiplyAlpha();

}  // namespace glcache
}  // namespace korrin
