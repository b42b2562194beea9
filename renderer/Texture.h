// A GL texture with its size, format and sampling parameters; Texture2D adds
// the uploads. The GL name is owned from init to destruction.
//
// Design decisions:
// - Filters: 0 nearest, 1 linear; the mip filter adds -1 for none.
// - Anisotropy is stored and never sent to GL.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>

#include "renderer/RenderTarget.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;

class Texture : public RenderTarget {
public:
    enum class Filter : int8_t { NONE = -1, NEAREST = 0, LINEAR = 1 };

    Texture() = default;
    ~Texture() override;

    bool init(DeviceGraphics* device);

    uint16_t getWidth() const { return width; }
    uint16_t getHeight() const { return height; }
    GLenum getTarget() const { return target; }
    bool isAlphaAtlas() const { return alphaAtlas; }
    void setAlphaAtlas(bool value) { alphaAtlas = value; }

    // The GL filter for a filter and a mip filter (-1 none, 0 nearest, 1 linear).
    static GLenum glFilter(uint8_t filter, int8_t mipFilter);

protected:
    DeviceGraphics* device = nullptr;
    int32_t anisotropy = 1;
    GLenum target = 0;
    uint16_t wrapS = GL_REPEAT;
    uint16_t wrapT = GL_REPEAT;
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t bpp = 0;
    uint8_t minFilter = 1;
    uint8_t magFilter = 1;
    int8_t mipFilter = 1;
    GLenum glInternalFormat = GL_RGBA;
    GLenum glFormat = GL_RGBA;
    GLenum glType = GL_UNSIGNED_BYTE;
    bool hasMipmap = false;
    bool compressed = false;
    bool alphaAtlas = false;
};

}  // namespace renderer
}  // namespace korrin
