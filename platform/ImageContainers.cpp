// The texture containers of Image: PVR (versions 2 and 3), PKM, DDS and TGA.
// All but TGA keep their payload as the GPU takes it and record its mip
// levels; TGA is decoded into plain pixels, bottom row first.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Configuration.h"
#include "platform/Image.h"

namespace korrin {

namespace {

using PixelFormat = Image::PixelFormat;

// Builds the value from single bytes, so the offset needs no alignment and the host's byte order
// does not matter. Each byte is widened before the shift; a byte of 0x80 or more shifted by 24 as
// a plain int would run into the sign bit. The caller must have checked that four bytes are there.
uint32_t readLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t readLE64(const unsigned char* p) {
    return static_cast<uint64_t>(readLE32(p)) | static_cast<uint64_t>(readLE32(p + 4)) << 32;
}

uint16_t readLE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// PKM headers store their numbers high byte first, unlike the PVR, DDS and TGA headers: the bytes
// 01 00 give 256 here and 1 through readLE16.
uint16_t readBE16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// value & (value - 1) clears the lowest set bit, so only a single-bit value leaves zero: 64 & 63
// is 0, while 96 & 95 is 64. Zero is excluded by hand because it would pass the bit test.
bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Both PVR versions have a header of this length. Version 2 keeps its marker at byte 44, version 3
// at byte 0, so one length check covers every header read in either reader.
constexpr size_t kPVRHeaderLength = 52;

// PVR version 2 format codes (low byte of the flags).
PixelFormat pvr2Format(uint32_t code) {
    // A code outside this list becomes NONE, which deviceFormat passes on unchanged and the format
    // table does not hold, so initWithPVRv2Data refuses the file at its table lookup.
    switch (code) {
        case 0x10: return PixelFormat::RGBA4444;
        case 0x11: return PixelFormat::RGB5A1;
        case 0x12: return PixelFormat::RGBA8888;
        case 0x13: return PixelFormat::RGB565;
        case 0x15: return PixelFormat::RGB888;
        case 0x16: return PixelFormat::I8;
        case 0x17: return PixelFormat::AI88;
        case 0x18: return PixelFormat::PVRTC2A;
        case 0x19: return PixelFormat::PVRTC4A;
        case 0x1A: return PixelFormat::BGRA8888;
        case 0x1B: return PixelFormat::A8;
        default: return PixelFormat::NONE;
    }
}

// Puts the first letter in the lowest byte, the order in which readLE64 delivers the letters from
// the file. Unused channels stay 0. The cast to unsigned char keeps a negative char from spreading
// ones into the higher bytes.
constexpr uint64_t channels(char a, char b = 0, char c = 0, char d = 0) {
    return static_cast<uint64_t>(static_cast<unsigned char>(a)) |
           static_cast<uint64_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint64_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint64_t>(static_cast<unsigned char>(d)) << 24;
}

// Letters fill the low 32 bits and the bit count of each channel the high 32, in the same order.
// channels('a') with 8 bits gives 0x0000000800000061.
constexpr uint64_t pvr3Pixel(uint64_t letters, int b0, int b1 = 0, int b2 = 0, int b3 = 0) {
    return letters | (static_cast<uint64_t>(b0) | static_cast<uint64_t>(b1) << 8 | static_cast<uint64_t>(b2) << 16 |
                      static_cast<uint64_t>(b3) << 24)
                         << 32;
}

constexpr uint64_t kPVR3ETC1 = 6;

// PVR version 3 pixel formats (channel letters and bits, or a format number).
PixelFormat pvr3Format(uint64_t pixelFormat) {
    struct Entry {
        uint64_t value;
        PixelFormat format;
    };
    // The whole 64-bit value must match, so the same letters with other bit counts are a different
    // format. The plain numbers 0 to 3 and 6 cannot clash with the lettered entries, whose high
    // half is never zero.
    static const Entry entries[] = {
        {pvr3Pixel(channels('b', 'g', 'r', 'a'), 8, 8, 8, 8), PixelFormat::BGRA8888},
        {pvr3Pixel(channels('r', 'g', 'b', 'a'), 8, 8, 8, 8), PixelFormat::RGBA8888},
        {pvr3Pixel(channels('r', 'g', 'b', 'a'), 4, 4, 4, 4), PixelFormat::RGBA4444},
        {pvr3Pixel(channels('r', 'g', 'b', 'a'), 5, 5, 5, 1), PixelFormat::RGB5A1},
        {pvr3Pixel(channels('r', 'g', 'b'), 5, 6, 5), PixelFormat::RGB565},
        {pvr3Pixel(channels('r', 'g', 'b'), 8, 8, 8), PixelFormat::RGB888},
        {pvr3Pixel(channels('a'), 8), PixelFormat::A8},
        {pvr3Pixel(channels('l'), 8), PixelFormat::I8},
        {pvr3Pixel(channels('l', 'a'), 8, 8), PixelFormat::AI88},
        {0, PixelFormat::PVRTC2},
        {1, PixelFormat::PVRTC2A},
        {2, PixelFormat::PVRTC4},
        {3, PixelFormat::PVRTC4A},
        {kPVR3ETC1, PixelFormat::ETC},
    };
    for (const Entry& entry : entries) {
        if (entry.value == pixelFormat) {
            return entry.format;
        }
    }
    return PixelFormat::NONE;
}

// The bytes of one level in a format the table knows: whole pixels for the
// plain formats, 4 x 4 blocks for the block formats.
size_t levelBytes(int width, int height, int formatValue) {
    // The format travels as an int so that this function fits the levelLength pointer of
    // recordMipLevels. A format without a table entry yields 0, which the PVR walks treat as a
    // failure.
    const auto format = static_cast<PixelFormat>(formatValue);
    const auto& table = Image::getPixelFormatInfoMap();
    auto found = table.find(format);
    if (found == table.end()) {
        return 0;
    }
    const Image::PixelFormatInfo& info = found->second;
    if (!info.compressed) {
        return static_cast<size_t>(width) * height * (info.bpp / 8);
    }
    // Sides are rounded up to whole blocks, since a partly covered block is still stored in full.
    // A 10 x 6 level takes 3 x 2 blocks, which is 48 bytes at 4 bits per pixel.
    const size_t blocks = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
    // Multiplying by the 16 pixels of a block before dividing by 8 keeps formats below 8 bits per
    // pixel exact: 4 bits give 8 bytes, where 4 / 8 first would give 0.
    return blocks * (info.bpp * 16 / 8);
}

// The DDS walk: 4 x 4 blocks of 8 bytes (DXT1) or 16 (DXT3, DXT5); a side of
// 0 counts as one block.
size_t ddsLevelBytes(int width, int height, int blockBytes) {
    // Rounding up alone would turn a side of 0 into no blocks. initWithS3TCData halves its sides
    // without stopping at 1, so zero sides do arrive here for the smallest levels.
    const size_t across = width == 0 ? 1 : (static_cast<size_t>(width) + 3) / 4;
    const size_t down = height == 0 ? 1 : (static_cast<size_t>(height) + 3) / 4;
    return across * down * static_cast<size_t>(blockBytes);
}

constexpr size_t kTGAHeaderLength = 18;

}  // namespace

Image::PixelFormat Image::deviceFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::PVRTC4:
        case PixelFormat::PVRTC4A:
        case PixelFormat::PVRTC2:
        case PixelFormat::PVRTC2A:
            // PVRTC bytes cannot stand in for plain pixels; without the driver's
            // support the data has no use here. (With it, the table still has no
            // entry, so PVRTC files are refused either way on this platform.)
            return Configuration::getInstance()->supportsPVRTC() ? format : PixelFormat::NONE;
        case PixelFormat::ETC:
            if (Configuration::getInstance()->supportsETC1()) {
                return format;
            }
            return Configuration::getInstance()->supportsETC2() ? PixelFormat::ETC2_RGB : PixelFormat::NONE;
        // BGRA8888 also passes through here unchanged, which is why both PVR readers ask for its
        // driver support themselves.
        default:
            return format;
    }
}

// Needs _data and _dataLen to be set already, because the levels are laid over the copied payload.
// When it fails part way, some entries are already written and the level count is not updated, so
// the caller has to call resetPixels.
bool Image::recordMipLevels(int levels, int width, int height, size_t (*levelLength)(int, int, int), int arg) {
    if (levels < 1 || levels > MIPMAP_MAX) {
        return false;
    }
    size_t offset = 0;
    const size_t total = static_cast<size_t>(_dataLen);
    for (int level = 0; level < levels; ++level) {
        const size_t length = levelLength(width, height, arg);
        // offset never exceeds total, so the subtraction cannot wrap, whereas adding length to
        // offset could. A length of 0 means the format has no known size.
        if (length == 0 || length > total - offset) {
            return false;
        }
        // The level only points into the pixel buffer and owns nothing; it is valid as long as
        // _data is.
        _mipmaps[level].address = _data + offset;
        _mipmaps[level].offset = static_cast<int>(offset);
        _mipmaps[level].len = static_cast<int>(length);
        offset += length;
        // Each side stops at 1 on its own, so a long picture keeps shrinking on the other side: 8
        // x 2, 4 x 1, 2 x 1, 1 x 1.
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
    _numberOfMipmaps = levels;
    return true;
}

// The two markers sit at different places, so version 2 is simply tried first. Each reader starts
// with resetPixels, so the second attempt takes over nothing from the first.
bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen) {
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    // The length test has to come first, as the marker comparison reads bytes 44 to 47 and the
    // later fields rely on the same check.
    if (data == nullptr || dataLen < static_cast<ssize_t>(kPVRHeaderLength) || std::memcmp(data + 44, "PVR!", 4) != 0) {
        return false;
    }
    Configuration* configuration = Configuration::getInstance();
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    const uint32_t code = readLE32(data + 16) & 0xFF;
    const uint32_t levelDataLength = readLE32(data + 20);
    if (!configuration->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        return false;
    }
    // Tested on the raw code, before deviceFormat, which does not look at BGRA support.
    if (code == 0x1A && !configuration->supportsBGRA8888()) {
        return false;
    }
    const PixelFormat format = deviceFormat(pvr2Format(code));
    size_t pixelBytes = 0;
    // The byte count itself is not used. The call is there for its checks: it refuses zero sides
    // and keeps both sides small enough for the casts to int below.
    if (getPixelFormatInfoMap().count(format) == 0 || !imagePixelBytes(width, height, 4, &pixelBytes)) {
        return false;
    }
    const size_t payload = static_cast<size_t>(dataLen) - kPVRHeaderLength;
    // The full payload is copied, though only levelDataLength bytes of it are divided into levels;
    // bytes after them stay in the buffer without belonging to a level. A length of 0 is refused
    // because it would leave an image with no level.
    if (levelDataLength == 0 || levelDataLength > payload || !copyPayload(data + kPVRHeaderLength, payload)) {
        resetPixels();
        return false;
    }
    _renderFormat = format;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _hasPremultipliedAlpha = pvrImagesHavePremultipliedAlpha();

    // Levels follow one another until the header's data length is used up.
    size_t offset = 0;
    int levelWidth = _width;
    int levelHeight = _height;
    int levels = 0;
    // The level count comes from the data length, not from a count in the header. An 8 x 8
    // RGBA8888 file with 336 bytes gives 256 + 64 + 16, hence three levels. A remainder too short
    // for the next level refuses the file, as does a seventeenth level, which would run past
    // _mipmaps.
    while (offset < levelDataLength) {
        const size_t length = levelBytes(levelWidth, levelHeight, static_cast<int>(format));
        if (levels == MIPMAP_MAX || length == 0 || length > levelDataLength - offset) {
            // By now the payload, the sizes and perhaps some levels are set, so everything is
            // dropped rather than leaving a half-described image.
            resetPixels();
            return false;
        }
        _mipmaps[levels].address = _data + offset;
        _mipmaps[levels].offset = static_cast<int>(offset);
        _mipmaps[levels].len = static_cast<int>(length);
        ++levels;
        offset += length;
        levelWidth = levelWidth > 1 ? levelWidth >> 1 : 1;
        levelHeight = levelHeight > 1 ? levelHeight >> 1 : 1;
    }
    _numberOfMipmaps = levels;
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen < static_cast<ssize_t>(kPVRHeaderLength) || std::memcmp(data, "PVR\x03", 4) != 0) {
        return false;
    }
    const uint32_t flags = readLE32(data + 4);
    const uint64_t pixelFormat = readLE64(data + 8);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const uint32_t levels = readLE32(data + 44);
    const uint32_t metadataLength = readLE32(data + 48);

    PixelFormat format = pvr3Format(pixelFormat);
    // This check must precede deviceFormat, which lets BGRA8888 through whatever the driver
    // supports.
    if (format == PixelFormat::BGRA8888 && !Configuration::getInstance()->supportsBGRA8888()) {
        return false;
    }
    format = deviceFormat(format);
    size_t pixelBytes = 0;
    if (getPixelFormatInfoMap().count(format) == 0 || !imagePixelBytes(width, height, 4, &pixelBytes)) {
        return false;
    }
    const size_t afterHeader = static_cast<size_t>(dataLen) - kPVRHeaderLength;
    // Metadata lies between the header and the pixels and must leave at least one byte of pixels;
    // this also keeps the subtraction below from wrapping. The level count is tested while still
    // unsigned, before it is cast to int.
    if (metadataLength >= afterHeader || levels < 1 || levels > MIPMAP_MAX) {
        return false;
    }
    if (!copyPayload(data + kPVRHeaderLength + metadataLength, afterHeader - metadataLength)) {
        return false;
    }
    _renderFormat = format;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    // Version 3 carries this per file, in the bit of value 2 of its flags; version 2 files take
    // the process-wide setting instead.
    _hasPremultipliedAlpha = (flags & 2) != 0;
    if (!recordMipLevels(static_cast<int>(levels), _width, _height, levelBytes, static_cast<int>(format))) {
        resetPixels();
        return false;
    }
    return true;
}

// The magic must have at least six characters, as six are compared. Passing this test says nothing
// about zero sizes or about the payload; initWithETC2Data checks both itself.
bool Image::isPKMHeader(const unsigned char* data, ssize_t dataLen, const char* magic) {
    if (data == nullptr || dataLen < 16 || std::memcmp(data, magic, 6) != 0) {
        return false;
    }
    const uint16_t type = readBE16(data + 6);
    const bool etc1 = std::memcmp(magic, "PKM 10", 6) == 0;
    // "PKM 10" goes only with type 0, "PKM 20" here only with type 1 (RGB) or 3 (RGBA).
    if (etc1 ? type != 0 : (type != 1 && type != 3)) {
        return false;
    }
    const uint16_t paddedWidth = readBE16(data + 8);
    const uint16_t paddedHeight = readBE16(data + 10);
    const uint16_t width = readBE16(data + 12);
    const uint16_t height = readBE16(data + 14);
    // The first comparison of each pair rules out a negative difference. A width of 30 padded to
    // 32 passes with 2; a width of 27 padded to 32 differs by 5 and fails.
    return paddedWidth >= width && paddedWidth - width < 4 && paddedHeight >= height && paddedHeight - height < 4;
}

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    // ETC1 files are recognised but never loaded.
    return false;
}

bool Image::initWithETC2Data(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (!isPKMHeader(data, dataLen, "PKM 20")) {
        return false;
    }
    const uint16_t type = readBE16(data + 6);
    const int paddedWidth = readBE16(data + 8);
    const int paddedHeight = readBE16(data + 10);
    const int width = readBE16(data + 12);
    const int height = readBE16(data + 14);
    // isPKMHeader accepts a real size of 0 when the padded size is at most 3, so empty pictures
    // have to be refused here.
    if (width == 0 || height == 0) {
        return false;
    }
    const PixelFormat format = type == 1 ? PixelFormat::ETC2_RGB : PixelFormat::ETC2_RGBA;
    // The payload is measured by the padded sizes, since whole blocks are stored, while the image
    // reports the real ones. A 30 x 30 picture padded to 32 x 32 needs 64 blocks, 512 bytes at 8
    // bytes a block.
    const size_t needed = levelBytes(paddedWidth, paddedHeight, static_cast<int>(format));
    const size_t payload = static_cast<size_t>(dataLen) - 16;
    if (payload < needed || !copyPayload(data + 16, payload)) {
        return false;
    }
    _renderFormat = format;
    _width = width;
    _height = height;
    return true;
}

bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    constexpr size_t kHeader = 128;
    // Exactly 128 bytes is refused too, because a header alone has no pixels. Bytes up to 87 are
    // read below, all within this length.
    if (data == nullptr || dataLen <= static_cast<ssize_t>(kHeader) || std::memcmp(data, "DDS", 3) != 0) {
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    uint32_t levels = readLE32(data + 28);
    // Counts of 0 and 1 both stand for a single picture without smaller levels.
    if (levels < 2) {
        levels = 1;
    }
    PixelFormat format = PixelFormat::NONE;
    int blockBytes = 16;
    if (std::memcmp(data + 84, "DXT1", 4) == 0) {
        format = PixelFormat::S3TC_DXT1;
        blockBytes = 8;
    } else if (std::memcmp(data + 84, "DXT3", 4) == 0) {
        format = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
        format = PixelFormat::S3TC_DXT5;
    }
    size_t pixelBytes = 0;
    // Limiting levels here is what keeps the loop below inside _mipmaps, as the loop has no check
    // of its own.
    if (format == PixelFormat::NONE || levels > MIPMAP_MAX || !imagePixelBytes(width, height, 4, &pixelBytes)) {
        return false;
    }
    if (!copyPayload(data + kHeader, static_cast<size_t>(dataLen) - kHeader)) {
        return false;
    }
    _renderFormat = format;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);

    size_t offset = 0;
    const size_t total = static_cast<size_t>(_dataLen);
    int levelWidth = _width;
    int levelHeight = _height;
    int recorded = 0;
    // Unlike recordMipLevels, this walk lets sides fall to 0 and ends once both are 0, even if
    // more levels were declared. An 8 x 2 DXT1 file declaring five levels yields 8 x 2, 4 x 1, 2 x
    // 0 and 1 x 0, taking 16 + 8 + 8 + 8 bytes, and records four.
    for (uint32_t level = 0; level < levels; ++level) {
        if (levelWidth == 0) {
            if (levelHeight == 0) {
                break;
            }
            // Only the width is raised to 1 here; a height of 0 is left to ddsLevelBytes, which
            // counts it as one block.
            levelWidth = 1;
        }
        const size_t length = ddsLevelBytes(levelWidth, levelHeight, blockBytes);
        if (length > total - offset) {
            resetPixels();
            return false;
        }
        _mipmaps[recorded].address = _data + offset;
        _mipmaps[recorded].offset = static_cast<int>(offset);
        _mipmaps[recorded].len = static_cast<int>(length);
        ++recorded;
        offset += length;
        levelWidth >>= 1;
        levelHeight >>= 1;
    }
    // Stores the levels actually laid out, which can be fewer than the header declared.
    _numberOfMipmaps = recorded;
    return true;
}

bool Image::initWithTGAData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen < static_cast<ssize_t>(kTGAHeaderLength)) {
        return false;
    }
    const size_t length = static_cast<size_t>(dataLen);
    const unsigned idLength = data[0];
    const unsigned colorMapType = data[1];
    const unsigned imageType = data[2];
    const unsigned colorMapLength = readLE16(data + 5);
    const unsigned colorMapEntryBits = data[7];
    const int width = readLE16(data + 12);
    const int height = readLE16(data + 14);
    const unsigned depth = data[16];
    const bool topRowFirst = (data[17] & 0x20) != 0;

    PixelFormat format = PixelFormat::NONE;
    // Types 2 and 10 are colour pixels, plain and run-length; type 3 is plain grey. Every other
    // type, such as colour-mapped pictures, keeps NONE and is refused below.
    if (imageType == 2 || imageType == 10) {
        format = depth == 16   ? PixelFormat::RGB5A1
                 : depth == 24 ? PixelFormat::RGB888
                 : depth == 32 ? PixelFormat::RGBA8888
                               : PixelFormat::NONE;
    } else if (imageType == 3) {
        format = depth == 8 ? PixelFormat::I8 : PixelFormat::NONE;
    }
    size_t bytes = 0;
    if (format == PixelFormat::NONE || !imagePixelBytes(width, height, depth / 8, &bytes)) {
        return false;
    }
    // The pixels follow the identification field and the colour map.
    const size_t colorMapBytes = colorMapType != 0 ? colorMapLength * ((colorMapEntryBits + 7) / 8) : 0;
    // A colour map is stepped over even though its colours are not used; its entries take whole
    // bytes, so 15 bits count as 2. With 10 identification bytes and 256 such entries the pixels
    // start at 18 + 10 + 512 = 540.
    const size_t start = kTGAHeaderLength + idLength + colorMapBytes;
    if (start > length) {
        return false;
    }
    const size_t pixelSize = depth / 8;
    const bool swapRedBlue = depth == 24 || depth == 32;
    // Before the picture is allocated, the data must be able to fill it: plain
    // data byte for byte, run-length data at most 128 pixels for each packet
    // of a count and one pixel.
    const size_t available = length - start;
    // The smallest packet is 1 + pixelSize bytes and yields at most 128 pixels. With 400 bytes of
    // 24-bit data that is 100 packets, so at most 38400 bytes of picture. A tiny file claiming a
    // huge size is thus refused before malloc.
    const size_t fillable = imageType != 10 ? available : available / (1 + pixelSize) * 128 * pixelSize;
    if (bytes > fillable) {
        return false;
    }

    auto* pixels = static_cast<unsigned char*>(malloc(bytes));
    if (pixels == nullptr) {
        return false;
    }
    if (imageType != 10) {
        std::memcpy(pixels, data + start, bytes);
    } else {
        // Run-length packets: a repeat count with one pixel, or a literal count
        // with that many pixels. Counts are clamped to the pixels left; input
        // that ends first refuses the image.
        size_t in = start;
        // Counts bytes and always stays a multiple of pixelSize, as bytes is one too. Inside the
        // loop at least one whole pixel is therefore left, count is at least 1, and the loop moves
        // forward.
        size_t written = 0;
        while (written < bytes) {
            if (in >= length) {
                free(pixels);
                return false;
            }
            const unsigned char packet = data[in++];
            // The low seven bits hold the count less one and the top bit marks a repeat: 0x83
            // repeats one pixel four times, 0x03 is followed by four separate pixels.
            const size_t count = std::min<size_t>((packet & 0x7F) + 1u, (bytes - written) / pixelSize);
            if (packet & 0x80) {
                if (pixelSize > length - in) {
                    free(pixels);
                    return false;
                }
                for (size_t i = 0; i < count; ++i) {
                    std::memcpy(pixels + written, data + in, pixelSize);
                    written += pixelSize;
                }
                in += pixelSize;
            } else {
                // The clamped count is what gets tested, so a last packet reaching past the
                // picture needs input only for the pixels still wanted.
                if (count * pixelSize > length - in) {
                    free(pixels);
                    return false;
                }
                std::memcpy(pixels + written, data + in, count * pixelSize);
                written += count * pixelSize;
                in += count * pixelSize;
            }
        }
    }
    if (swapRedBlue) {
        // TGA stores 24-bit and 32-bit pixels blue first, while RGB888 and RGBA8888 want red
        // first. Exchanging bytes 0 and 2 leaves green and alpha in place.
        for (size_t i = 0; i + pixelSize <= bytes; i += pixelSize) {
            std::swap(pixels[i], pixels[i + 2]);
        }
    }
    if (topRowFirst) {
        // Rows always end up bottom row first.
        const size_t stride = static_cast<size_t>(width) * pixelSize;
        // The decoded pixels are not yet held by the image at this point, so a failure here has to
        // free them by hand.
        auto* spare = static_cast<unsigned char*>(malloc(stride));
        if (spare == nullptr) {
            free(pixels);
            return false;
        }
        // Half the height is enough, as each step exchanges two rows; going through all of them
        // would undo the flip. With five rows, 0 and 4 then 1 and 3 change places and row 2 stays.
        for (int row = 0; row < height / 2; ++row) {
            unsigned char* upper = pixels + row * stride;
            unsigned char* lower = pixels + (height - 1 - row) * stride;
            std::memcpy(spare, upper, stride);
            std::memcpy(upper, lower, stride);
            std::memcpy(lower, spare, stride);
        }
        free(spare);
    }
    // The image takes over the malloc'd buffer only now, after the last step that can fail, so
    // every earlier return leaves it as resetPixels did.
    _data = pixels;
    _dataLen = static_cast<ssize_t>(bytes);
    _width = width;
    _height = height;
    _renderFormat = format;
    _fileType = Format::TGA;
    return true;
}

}  // namespace korrin
