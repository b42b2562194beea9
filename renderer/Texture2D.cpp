/*
 * Uploads pixels into a 2D GL texture: a set of mip levels, one level or a sub-rectangle. Each
 * public upload opens an UploadBinding, and the private setters act on the texture it has bound,
 * so they must run inside one. Uncompressed pixels pass a size check and an optional flip or
 * premultiply first, while compressed data goes to GL as it is. A full update copies the options
 * into the members before anything else, because the setters read format, type and mipmap state
 * there.
 */
#include "renderer/Texture2D.h"

#include <algorithm>

#include "renderer/DeviceGraphics.h"
#include "renderer/GLStateCache.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

namespace {

// An upload binds its texture on unit 0 and then gives back the unit and unit 0's 2D binding it
// found, so that the scripts' next bindTexture lands on the unit they chose, beside what they
// bound, and the state cache keeps telling the truth.
class UploadBinding {
public:
    // The unit is read before the switch to unit 0 and the binding after it, because GL reports
    // the 2D binding of the active unit.
    explicit UploadBinding(GLuint texture) : savedUnit(glcache::getActiveTextureUnit()) {
        glcache::activeTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    // Rebinds while unit 0 is still active; restoring the unit first would put the saved texture
    // on the wrong one.
    ~UploadBinding() {
        glBindTexture(GL_TEXTURE_2D, GLuint(savedTexture));
        glcache::activeTexture(GLenum(GL_TEXTURE0 + savedUnit));
    }
    UploadBinding(const UploadBinding&) = delete;
    UploadBinding& operator=(const UploadBinding&) = delete;

private:
    uint32_t savedUnit;
    GLint savedTexture = 0;
};

bool isPowerOfTwoValue(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Multiplies components by their size, except for packed types, which hold a whole pixel in one
// value: GL_RGB takes 3 bytes as GL_UNSIGNED_BYTE but 2 as GL_UNSIGNED_SHORT_5_6_5. An unknown
// format or type gives 0.
uint32_t bytesPerPixel(GLenum format, GLenum type) {
    uint32_t components = 0;
    switch (format) {
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_RED:
        case GL_DEPTH_COMPONENT: components = 1; break;
        case GL_LUMINANCE_ALPHA:
        case GL_RG:
        case GL_DEPTH_STENCIL: components = 2; break;
        case GL_RGB:
        case GL_BGR: components = 3; break;
        case GL_RGBA:
        case GL_BGRA: components = 4; break;
        default: return 0;
    }
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_BYTE: return components;
        case GL_UNSIGNED_SHORT:
        case GL_SHORT:
        case GL_HALF_FLOAT:
        case GL_HALF_FLOAT_OES: return components * 2;
        case GL_UNSIGNED_INT:
        case GL_INT:
        case GL_FLOAT: return components * 4;
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_SHORT_4_4_4_4:
        case GL_UNSIGNED_SHORT_5_5_5_1: return 2;
        case GL_UNSIGNED_INT_24_8: return 4;
        default: return 0;
    }
}

bool isPVRTC(GLenum format) { return format >= 0x8C00 && format <= 0x8C03; }

}  // namespace

size_t Texture2D::uncompressedImageBytes(GLenum format, GLenum type, uint32_t width, uint32_t height,
                                         int alignment) {
    uint32_t pixelBytes = bytesPerPixel(format, type);
    if (pixelBytes == 0) return 0;
    if (width == 0 || height == 0) return 0;
    size_t rowBytes = size_t(width) * pixelBytes;
    size_t step = size_t(alignment > 0 ? alignment : 1);
    // Rounds the row up to the alignment, while the last row counts without padding. Five GL_RGB
    // byte pixels at alignment 4 make 15 bytes, a stride of 16, and 16 * 2 + 15 = 47 bytes for
    // three rows.
    size_t stride = (rowBytes + step - 1) / step * step;
    return stride * (height - 1) + rowBytes;
}

bool Texture2D::init(DeviceGraphics* device, const Options& options) {
    bool result = Texture::init(device);
    if (!result) return false;
    target = GL_TEXTURE_2D;
    glGenTextures(1, &glID);
    if (options.images.empty()) {
        Options withLevelZero = options;
        // One entry with null data makes the loop in update run once, which allocates level 0
        // without content for an uncompressed format.
        withLevelZero.images.push_back(TextureImage{});
        update(withLevelZero);
    } else {
        update(options);
    }
    return result;
}

bool Texture2D::isPowerOfTwo() const { return isPowerOfTwoValue(width) && isPowerOfTwoValue(height); }

void Texture2D::update(const Options& options) {
    width = options.width;
    height = options.height;
    anisotropy = options.anisotropy;
    minFilter = options.minFilter;
    magFilter = options.magFilter;
    mipFilter = options.mipFilter;
    wrapS = options.wrapS;
    wrapT = options.wrapT;
    glFormat = options.glFormat;
    glInternalFormat = options.glInternalFormat;
    glType = options.glType;
    compressed = options.compressed;
    bpp = options.bpp;
    hasMipmap = options.hasMipmap;

    bool generateMipmaps = false;
    size_t levels = options.images.size();
    // With fewer than two images GL builds the chain, if one is wanted. A supplied chain must end
    // at 1x1: 256x64 needs nine levels, as 256 >> 8 is 1. A bad chain is logged but still goes
    // through the upload loop.
    if (levels < 2) {
        generateMipmaps = hasMipmap;
    } else if (levels - 1 >= 16 || (std::max(width, height) >> (levels - 1)) != 1) {
        KR_LOGE(86, "texture-2d mipmap is invalid, should have a 1x1 mipmap.\n");
    }

    UploadBinding binding(glID);
    for (size_t level = 0; level < levels; ++level) {
        ImageOption image;
        image.data = options.images[level].data;
        image.length = options.images[level].length;
        image.level = uint32_t(level);
        // Each level halves the size, but not below 1: for 8x2, level 2 is 2x1. From level 16 on
        // the shift is skipped, since a 16-bit size has reached 1 by then.
        image.width = uint16_t(level < 16 ? std::max(1, width >> level) : 1);
        image.height = uint16_t(level < 16 ? std::max(1, height >> level) : 1);
        image.flipY = options.flipY;
        image.premultiplyAlpha = options.premultiplyAlpha;
        setImage(image);
    }
    setTexInfo();
    // Generation reads level 0, so it follows the uploads. NPOT textures are skipped, in step with
    // setTexInfo, which turns their mip filter off.
    if (isPowerOfTwo() && generateMipmaps) {
        glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
}

void Texture2D::updateImage(const ImageOption& option) {
    UploadBinding binding(glID);
    setImage(option);
}

void Texture2D::updateSubImage(const SubImageOption& option) {
    UploadBinding binding(glID);
    setSubImage(option);
}

// Picks the largest alignment up to 8 that divides the row, so GL expects no padding between rows.
// At 24 bpp, 4 pixels are 12 bytes and give 4, 6 pixels are 18 and give 2, 5 pixels are 15 and
// give 1.
int Texture2D::unpackAlignment(uint32_t rowWidth, bool computed) const {
    if (!computed) return 1;
    uint32_t rowBytes = rowWidth * bpp / 8;
    if (rowBytes % 8 == 0) return 8;
    if (rowBytes % 4 == 0) return 4;
    if (rowBytes % 2 == 0) return 2;
    return 1;
}

const void* Texture2D::preparedPixels(const uint8_t* data, uint32_t length, uint32_t width, uint32_t height,
                                      int alignment, bool flipY, bool premultiplyAlpha) const {
    if (!data) return nullptr;
    // GL is told no length for uncompressed data and would read beyond a short buffer. This size
    // must use the alignment the setter gave to GL.
    size_t needed = uncompressedImageBytes(glFormat, glType, width, height, alignment);
    if (needed == 0 || length < needed) {
        KR_LOGE(150, "Texture data of %u bytes does not fill a %ux%u image of format 0x%x type 0x%x (%zu bytes)\n",
                length, width, height, glFormat, glType, needed);
        return nullptr;
    }
    return glcache::preparePixels(glFormat, glType, GLsizei(width), GLsizei(height), length, data, flipY,
                                  premultiplyAlpha, alignment);
}

GLenum Texture2D::uploadableCompressedFormat() const {
    if (glInternalFormat == GL_COMPRESSED_RGB_ETC1) return GL_COMPRESSED_RGB8_ETC2;
    if (isPVRTC(glInternalFormat) && !GLEW_IMG_texture_compression_pvrtc) {
        KR_LOGE(160, "PVRTC texture format 0x%x is not supported by this GL driver; the data is not uploaded\n",
                glInternalFormat);
        return 0;
    }
    return glInternalFormat;
}

void Texture2D::setImage(const ImageOption& option) {
    int alignment = unpackAlignment(option.width, hasMipmap && !compressed && bpp != 0);
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (compressed) {
        GLenum format = uploadableCompressedFormat();
        if (format == 0) return;
        glCompressedTexImage2D(GL_TEXTURE_2D, GLint(option.level), format, option.width, option.height, 0,
                               GLsizei(option.length), option.data);
        return;
    }
    const void* pixels = preparedPixels(option.data, option.length, option.width, option.height, alignment,
                                        option.flipY, option.premultiplyAlpha);
    glTexImage2D(GL_TEXTURE_2D, GLint(option.level), GLint(glInternalFormat), option.width, option.height, 0, glFormat,
                 glType, pixels);
}

void Texture2D::setSubImage(const SubImageOption& option) {
    int alignment = unpackAlignment(option.width, !hasMipmap && !compressed && bpp != 0);
    glcache::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (compressed) {
        GLenum format = uploadableCompressedFormat();
        if (format == 0) return;
        glCompressedTexSubImage2D(GL_TEXTURE_2D, option.level, option.x, option.y, option.width, option.height,
                                  format, GLsizei(option.length), option.data);
        return;
    }
    const void* pixels = preparedPixels(option.data, option.length, option.width, option.height, alignment,
                                        option.flipY, option.premultiplyAlpha);
    if (!pixels) return;  // a sub-image without usable data changes nothing
    glTexSubImage2D(GL_TEXTURE_2D, option.level, option.x, option.y, option.width, option.height, glFormat, glType,
                    pixels);
}

// The NPOT clamp overwrites the wrap members, so the getters report it, while the mip filter
// member stays as requested and just a local copy changes.
void Texture2D::setTexInfo() {
    bool powerOfTwo = isPowerOfTwo();
    if (!powerOfTwo && (wrapS != GL_CLAMP_TO_EDGE || wrapT != GL_CLAMP_TO_EDGE)) {
        KR_LOGW(270, "WebGL1 doesn't support all wrap modes with NPOT textures\n");
        wrapS = GL_CLAMP_TO_EDGE;
        wrapT = GL_CLAMP_TO_EDGE;
    }
    // A mipmapped min filter on a texture without a full chain leaves it incomplete in GL, so no
    // mip filter is used then.
    int8_t mipFilterInUse = hasMipmap ? mipFilter : -1;
    if (!powerOfTwo && mipFilterInUse != -1) {
        KR_LOGW(278, "NPOT textures do not support mipmap filter\n");
        mipFilterInUse = -1;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(glFilter(minFilter, mipFilterInUse)));
    // Magnification accepts just nearest or linear, hence -1 for the mip filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(glFilter(magFilter, -1)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}

}  // namespace renderer
}  // namespace korrin
