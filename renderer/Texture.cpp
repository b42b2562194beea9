/*
 * Sets a texture's default fields, maps filter settings to GL enums and deletes the GL texture on
 * destruction. init creates no GL object, and a glID still 0 at destruction is only logged.
 */
#include "renderer/Texture.h"

#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

Texture::~Texture() {
    if (glID == 0) {
        KR_LOGE(68, "Invalid texture: %p\n", static_cast<void*>(this));
        return;
    }
    glDeleteTextures(1, &glID);
}

bool Texture::init(DeviceGraphics* device) {
    if (!device) return false;
    this->device = device;
    target = GLenum(-1);
    width = 4;
    height = 4;
    anisotropy = 1;
    minFilter = magFilter = 1;
    mipFilter = 1;
    wrapS = wrapT = GL_REPEAT;
    hasMipmap = false;
    compressed = false;
    return true;
}

// mipFilter -1 means no mipmaps, so adding 1 gives the column: filter 0 with mipFilter 1 yields
// GL_NEAREST_MIPMAP_LINEAR. Unknown values fall back to linear filtering, without mipmaps only
// when mipFilter is -1.
GLenum Texture::glFilter(uint8_t filter, int8_t mipFilter) {
    static const GLenum table[2][3] = {
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    bool known = true;
    if (filter > 1) {
        KR_LOGW(106, "Unknown filter: %u\n", unsigned(filter));
        known = false;
    }
    if (mipFilter < -1 || mipFilter > 1) {
        KR_LOGW(112, "Unknown mipFilter: %u\n", unsigned(mipFilter));
        known = false;
    }
    if (!known) return mipFilter == -1 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
    return table[filter][mipFilter + 1];
}

}  // namespace renderer
}  // namespace korrin
