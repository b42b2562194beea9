// A 2D texture and its uploads: whole mip levels from TextureOptions or one
// ImageOption, and sub-rectangles (the font atlas updates its pages this way).
// Every upload binds unit 0 straight in GL and then gives unit 0 back to the
// texture the device's committed state holds there.
//
// Design decisions:
// - Flip-Y and premultiplied alpha of an upload come from its options and are
//   applied to a copy of the pixels; the scripts' WebGL unpack switches in the
//   GL state cache are neither read nor changed.
// - Uncompressed data shorter than its level (at the unpack alignment in use)
//   is not uploaded: the level is allocated empty and a line is logged.
// - ETC1 data uploads as ETC2 RGB8 (ETC1 is a subset of it); PVRTC data is
//   refused with a log line when the driver lacks the format.
// - NPOT textures are clamped to edge and lose their mip filter, with warnings.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "renderer/Texture.h"

namespace korrin {
namespace renderer {

constexpr GLenum GL_COMPRESSED_RGB_ETC1 = 0x8D64;

struct TextureImage {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct TextureOptions {
    std::vector<TextureImage> images;  // one per mip level
    int32_t anisotropy = 1;
    GLenum glInternalFormat = GL_RGBA;
    GLenum glFormat = GL_RGB;
    GLenum glType = GL_UNSIGNED_BYTE;
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t bpp = 0;
    uint16_t wrapS = GL_CLAMP_TO_EDGE;
    uint16_t wrapT = GL_CLAMP_TO_EDGE;
    uint8_t minFilter = 1;
    uint8_t magFilter = 1;
    int8_t mipFilter = 1;
    bool hasMipmap = false;
    bool flipY = false;
    bool premultiplyAlpha = false;
    bool compressed = false;
};

struct TextureImageOption {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t level = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool flipY = false;
    bool premultiplyAlpha = false;
};

struct TextureSubImageOption {
    uint32_t length = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    const uint8_t* data = nullptr;
    uint8_t level = 0;
    bool flipY = false;
    bool premultiplyAlpha = false;
};

class Texture2D : public Texture {
public:
    using Options = TextureOptions;
    using ImageOption = TextureImageOption;
    using SubImageOption = TextureSubImageOption;

    Texture2D() = default;
    ~Texture2D() override = default;

    bool init(DeviceGraphics* device, const Options& options);
    void update(const Options& options);
    void updateImage(const ImageOption& option);
    void updateSubImage(const SubImageOption& option);

    uint16_t getWrapS() const { return wrapS; }
    uint16_t getWrapT() const { return wrapT; }
    bool hasMipmaps() const { return hasMipmap; }
    bool isCompressed() const { return compressed; }
    GLenum getGLInternalFormat() const { return glInternalFormat; }

    // Bytes GL reads for an uncompressed image of this size at `alignment`;
    // 0 for a format/type pair it does not know.
    static size_t uncompressedImageBytes(GLenum format, GLenum type, uint32_t width, uint32_t height,
                                         int alignment);

private:
    int unpackAlignment(uint32_t rowWidth, bool computed) const;
    // Checks the data, applies the option's flip and premultiply; the result
    // is what to hand GL (null when the data cannot be used).
    const void* preparedPixels(const uint8_t* data, uint32_t length, uint32_t width, uint32_t height,
                               int alignment, bool flipY, bool premultiplyAlpha) const;
    // The compressed format GL is asked for, or 0 when the driver lacks it.
    GLenum uploadableCompressedFormat() const;
    void setImage(const ImageOption& option);
    void setSubImage(const SubImageOption& option);
    void setTexInfo();
    bool isPowerOfTwo() const;
};

}  // namespace renderer
}  // namespace korrin
