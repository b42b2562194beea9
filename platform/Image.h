// korrin::Image: one decoded picture, as the texture code and the script
// image loader receive it.
//
// PNG, JPEG, TIFF and WebP are decoded by their libraries into plain pixels;
// PVR (versions 2 and 3), PKM (ETC2), DDS (S3TC) are checked and kept as the
// GPU takes them, with up to 16 mip levels; TGA is decoded into plain
// pixels. Any of them may come wrapped in the engine's "KRZ" container or in
// gzip. Raw RGBA pixels can be saved as PNG or JPEG.
//
// Design decisions:
// - Every size taken from a file is checked before anything is allocated:
//   width x height x 4 (and every payload length) must stay within a 32-bit
//   length, and each mip level must lie inside the bytes present. A file that
//   fails a check is refused; nothing is read past the input.
// - A file whose pixels cannot all be read is refused (truncated PNG, JPEG,
//   TIFF, WebP or run-length TGA data), never handed out half filled.
// - Compressed data the driver cannot take is refused: PVRTC without the
//   driver's PVRTC support. ETC1 data inside a PVR file is labelled ETC2 RGB
//   when the driver takes ETC2 (ETC1 is a subset of ETC2), else refused.
// - Colours are kept as stored (not premultiplied), except WebP with alpha,
//   which libwebp premultiplies, and TIFF, whose RGBA interface does.
// - Decoders report failure by returning false; nothing is logged.
//
// Threading: an image is used by one thread at a time (the script loader
// decodes on its pool threads). The format tables are read-only after
// start-up. The PVR and DDS readers ask the Configuration, so
// Configuration::getInstance() must have run on the main thread before
// containers are decoded elsewhere.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "base/Ref.h"

namespace korrin {

class Image : public Ref {
public:
    static constexpr int MIPMAP_MAX = 16;

    // File types.
    enum class Format : int {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        ETC2 = 6,
        S3TC = 7,
        TGA = 8,
        UNKNOWN = 10,
    };

    enum class PixelFormat : int {
        NONE = -1,
        BGRA8888 = 1,
        RGBA8888 = 2,
        RGB888 = 3,
        RGB565 = 4,
        A8 = 5,
        I8 = 6,
        AI88 = 7,
        RGBA4444 = 8,
        RGB5A1 = 9,
        PVRTC4 = 10,
        PVRTC4A = 11,
        PVRTC2 = 12,
        PVRTC2A = 13,
        ETC = 14,
        ETC2_RGB = 15,
        ETC2_RGBA = 16,
        S3TC_DXT1 = 17,
        S3TC_DXT3 = 18,
        S3TC_DXT5 = 19,
    };

    struct PixelFormatInfo {
        uint32_t internalFormat;
        uint32_t format;
        uint32_t type;
        int bpp;
        bool compressed;
        bool alpha;
    };
    using PixelFormatInfoMap = std::map<PixelFormat, PixelFormatInfo>;

    struct MipLevel {
        unsigned char* address;
        int offset;
        int len;
    };

    // The 14 formats the GPU path knows. PVRTC and ETC have no entry.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();
    // The format the device can take: PVRTC without driver support and ETC
    // without ETC1 support have no device form here (NONE); the rest stay.
    static PixelFormat deviceFormat(PixelFormat format);

    Image();
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool initWithImageFile(const std::string& path);
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // width x height x 4 bytes of RGBA; `dataLen` must hold them.
    bool initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                         bool preMulti = false);

    // ".png" or ".jpg" (compared lower-cased) from RGB888 or RGBA8888 pixels.
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    // Detection of the file type from the leading bytes.
    static Format detectFormat(const unsigned char* data, ssize_t dataLen);
    // A PKM header with this magic ("PKM 10" or "PKM 20"), a format type that
    // fits it and padded sizes 0 to 3 above the real ones.
    static bool isPKMHeader(const unsigned char* data, ssize_t dataLen, const char* magic);

    // The single decoders, each on unwrapped bytes of its own type (the fuzz
    // targets and tests call them directly).
    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithETC2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithTGAData(const unsigned char* data, ssize_t dataLen);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    const MipLevel* getMipmaps() const { return _mipmaps; }
    bool isPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    // The table entry of the pixel format; formats without one (NONE after a
    // failed decode) answer with an entry of all zeros.
    const PixelFormatInfo& getPixelFormatInfo() const;
    int getBitPerPixel() const { return getPixelFormatInfo().bpp; }
    bool hasAlpha() const { return getPixelFormatInfo().alpha; }
    bool isCompressed() const { return getPixelFormatInfo().compressed; }

    // The process-wide flag that PVR version 2 files copy into the image
    // (false unless set).
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

private:
    static bool pvrImagesHavePremultipliedAlpha();
    // Records `levels` levels from the start of the pixel data, each
    // levelLength(width, height, arg) bytes, halving the sides; false when
    // the levels need more bytes than there are, or the count is outside 1..16.
    bool recordMipLevels(int levels, int width, int height, size_t (*levelLength)(int width, int height, int arg),
                         int arg);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    // Takes a malloc'd copy of `length` bytes as the pixel data.
    bool copyPayload(const unsigned char* bytes, size_t length);
    // Frees the pixels and forgets every field a decode sets.
    void resetPixels();
    bool saveImageToPNG(const std::string& filePath, bool isToRGB);
    bool saveImageToJPG(const std::string& filePath);

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _renderFormat = PixelFormat::NONE;
    MipLevel _mipmaps[MIPMAP_MAX] = {};
    int _numberOfMipmaps = 0;
    bool _hasPremultipliedAlpha = false;
    std::string _filePath;
};

// Byte count of a width x height picture of `bytesPerPixel`, or false when a
// side is not positive or the count leaves a 32-bit length.
bool imagePixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel, size_t* bytes);

}  // namespace korrin
