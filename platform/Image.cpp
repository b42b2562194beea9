/*
 * Turns the bytes of an image file into one pixel buffer with its size and format, and writes such
 * buffers back as PNG or JPEG. initWithImageData() removes a compressed wrapper, picks a decoder
 * by the leading bytes and lets it fill the image's fields. The PNG, JPEG, TIFF and WebP decoders
 * empty the image first and set its size and format last, so a failed decode leaves it empty.
 * Errors in libpng and libjpeg jump back into the calling method, so what must then be freed sits
 * in a small heap record.
 */
#include "platform/Image.h"

#include <GL/glew.h>

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Data.h"
#include "base/FileUtils.h"
#include "base/ZipUtils.h"

namespace korrin {

namespace {

// Fills the format and type columns of the compressed formats, which have neither:
// glCompressedTexImage2D() takes just the internal format.
constexpr uint32_t kNoGLEnum = 0xFFFFFFFFu;

// The fourth column is bits per pixel. For block formats it is the block size spread over 4 by 4
// pixels: an ETC2_RGB block of 8 bytes is 64 / 16 = 4 bits, and an ETC2_RGBA block of 16 bytes is
// 8 bits.
const Image::PixelFormatInfoMap pixelFormatInfoMap = {
    {Image::PixelFormat::BGRA8888, {GL_BGRA, GL_BGRA, GL_UNSIGNED_BYTE, 32, false, true}},
    {Image::PixelFormat::RGBA8888, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true}},
    {Image::PixelFormat::RGBA4444, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true}},
    {Image::PixelFormat::RGB5A1, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true}},
    {Image::PixelFormat::RGB565, {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false}},
    {Image::PixelFormat::RGB888, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false}},
    {Image::PixelFormat::A8, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false}},
    {Image::PixelFormat::I8, {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false}},
    {Image::PixelFormat::AI88, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true}},
    {Image::PixelFormat::ETC2_RGB, {GL_COMPRESSED_RGB8_ETC2, kNoGLEnum, kNoGLEnum, 4, true, false}},
    {Image::PixelFormat::ETC2_RGBA, {GL_COMPRESSED_RGBA8_ETC2_EAC, kNoGLEnum, kNoGLEnum, 8, true, true}},
    {Image::PixelFormat::S3TC_DXT1, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kNoGLEnum, kNoGLEnum, 4, true, false}},
    {Image::PixelFormat::S3TC_DXT3, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kNoGLEnum, kNoGLEnum, 8, true, false}},
    {Image::PixelFormat::S3TC_DXT5, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kNoGLEnum, kNoGLEnum, 8, true, false}},
};

// Lets getPixelFormatInfo() return a reference for formats that are not in the map, NONE among
// them.
const Image::PixelFormatInfo noPixelFormatInfo = {0, 0, 0, 0, false, false};

bool startsWith(const unsigned char* data, ssize_t dataLen, const char* text, size_t textLen) {
    // The length is tested first, so memcmp() does not read past short input.
    return dataLen >= static_cast<ssize_t>(textLen) && std::memcmp(data, text, textLen) == 0;
}

// ---- PNG ----

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

// libpng calls this whenever it wants more bytes, and it must deliver exactly `length` of them or
// fail. The offset never passes the size, so the subtraction cannot wrap, and comparing with the
// remainder avoids an overflow in offset + length. png_error() does not return.
void pngReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, "pngReaderCallback failed");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// libpng reports through these; the decoder reads the result, not the text.
void pngSilentError(png_structp png, png_const_charp) {
    // libpng requires that its error handler does not return. This jumps to the setjmp() in
    // initWithPngData() or saveImageToPNG(), which then cleans up.
    png_longjmp(png, 1);
}
void pngSilentWarning(png_structp, png_const_charp) {}

// The state the PNG decoder must free when libpng unwinds.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
};

// ---- JPEG ----

struct JpegErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to it as info->err, and the
    // callbacks cast that pointer to the whole struct.
    jpeg_error_mgr base;
    jmp_buf unwind;
};

// libjpeg's default handler ends the process. This one returns control to the setjmp() of the
// method that is decoding or saving.
void jpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    longjmp(manager->unwind, 1);
}

// Warnings are not printed. One that says the compressed data ran out, at the
// end of the input or at a marker inside a scan, fails the decoder at once:
// libjpeg would fill the rest grey, and a few hundred bytes that declare a
// huge picture would have it fill every row of it.
void jpegEmitMessage(j_common_ptr info, int level) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // A negative level marks a warning; levels from 0 up are trace messages and are ignored.
    if (level < 0 && (manager->base.msg_code == JWRN_JPEG_EOF || manager->base.msg_code == JWRN_HIT_MARKER)) {
        longjmp(manager->unwind, 1);
    }
}

struct JpegDecode {
    jpeg_decompress_struct info;
    JpegErrorManager error;
    unsigned char* pixels = nullptr;
};

// ---- TIFF ----

struct TiffSource {
    const unsigned char* data;
    uint64_t size;
    uint64_t offset;
};

// Returns fewer bytes than asked for near the end and 0 at or past it, which libtiff takes as a
// short read. With 100 bytes in all and the offset at 90, a request for 20 yields 10.
tsize_t tiffRead(thandle_t handle, tdata_t out, tsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->offset >= source->size) {
        return 0;
    }
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), source->size - source->offset);
    std::memcpy(out, source->data + source->offset, static_cast<size_t>(count));
    source->offset += count;
    return static_cast<tsize_t>(count);
}

tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) {
    return 0;
}

// lseek semantics: any position from 0 on is legal, the end included; reads
// there find nothing.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    // toff_t is unsigned, so a backward step arrives as a huge number, and the cast makes it
    // negative again. With a size of 100, SEEK_END and -10 lead to position 90.
    const auto signedOffset = static_cast<int64_t>(offset);
    int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(source->offset); break;
        case SEEK_END: base = static_cast<int64_t>(source->size); break;
        default: return static_cast<toff_t>(-1);
    }
    // The first half refuses a position before the start, the second a sum above INT64_MAX. Both
    // are tested before the offset changes, so a refused seek leaves the position where it was.
    if ((signedOffset < 0 && base + signedOffset < 0) || (signedOffset > 0 && base > INT64_MAX - signedOffset)) {
        return static_cast<toff_t>(-1);
    }
    source->offset = static_cast<uint64_t>(base + signedOffset);
    return static_cast<toff_t>(source->offset);
}

// Nothing to close: the source record lives in initWithTiffData() and the bytes belong to its
// caller.
int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->size;
}

// 0 means that the data cannot be mapped; libtiff then goes through tiffRead() and tiffSeek()
// instead.
int tiffMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff prints its warnings and errors unless told otherwise.
void silenceTiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Compares just the extension, dot included, not the whole path.
bool samePath(const std::string& path, const char* extension) {
    return FileUtils::getInstance()->getFileExtension(path) == extension;
}

// One setting for the whole process, not for a single image.
bool pvrPremultiplied = false;

}  // namespace

// Gives the byte count of a picture, or false when a factor is not positive or the result exceeds
// INT32_MAX; *bytes is written only on success. The decoders here pass 4 bytes per pixel even when
// they store fewer, so one size limit holds for them.
bool imagePixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel, size_t* bytes) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) {
        return false;
    }
    // Dividing the limit keeps the test itself from overflowing. For 32768 by 16384 at 4 bytes the
    // first half passes, but 536870912 pixels exceed 2147483647 / 4 = 536870911, so it is refused.
    // 16384 by 16384 passes with 1073741824 bytes.
    if (width > INT32_MAX / height || width * height > INT32_MAX / bytesPerPixel) {
        return false;
    }
    *bytes = static_cast<size_t>(width * height * bytesPerPixel);
    return true;
}

const Image::PixelFormatInfoMap& Image::getPixelFormatInfoMap() {
    return pixelFormatInfoMap;
}

Image::Image() = default;

Image::~Image() {
    // _data must therefore come from malloc() or be null, whichever decoder filled it.
    free(_data);
}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied) {
    pvrPremultiplied = haveAlphaPremultiplied;
}

bool Image::pvrImagesHavePremultipliedAlpha() {
    return pvrPremultiplied;
}

const Image::PixelFormatInfo& Image::getPixelFormatInfo() const {
    auto found = pixelFormatInfoMap.find(_renderFormat);
    return found != pixelFormatInfoMap.end() ? found->second : noPixelFormatInfo;
}

// Frees the pixels and returns the fields that describe them to the empty state. _filePath and
// _fileType are kept, because initWithImageFile() and initWithImageData() set them before a
// decoder calls this.
void Image::resetPixels() {
    free(_data);
    _data = nullptr;
    _dataLen = 0;
    _width = 0;
    _height = 0;
    _renderFormat = PixelFormat::NONE;
    std::memset(_mipmaps, 0, sizeof(_mipmaps));
    _numberOfMipmaps = 0;
    _hasPremultipliedAlpha = false;
}

// Call resetPixels() first: the old _data is overwritten here without being freed. The caller
// fills in size and format afterwards.
bool Image::copyPayload(const unsigned char* bytes, size_t length) {
    if (length == 0 || length > INT32_MAX) {
        return false;
    }
    _data = static_cast<unsigned char*>(malloc(length));
    if (_data == nullptr) {
        return false;
    }
    std::memcpy(_data, bytes, length);
    _dataLen = static_cast<ssize_t>(length);
    return true;
}

bool Image::initWithImageFile(const std::string& path) {
    // Stored before reading, so the path is known even when loading fails.
    _filePath = path;
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    if (data.isEmpty()) {
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

// Looks at signatures only, so a match does not mean that the data will decode. Each test checks
// the length before it touches the bytes. TGA has no signature at its start, so such files come
// out as UNKNOWN.
Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen) {
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (dataLen > 8 && std::memcmp(data, pngSignature, 8) == 0) {
        return Format::PNG;
    }
    if (dataLen > 4 && data[0] == 0xFF && data[1] == 0xD8) {
        return Format::JPG;
    }
    // "II" marks a little-endian TIFF and "MM" a big-endian one, so the number 42, which is '*',
    // follows in either byte order.
    if (dataLen > 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == '*' && data[3] == 0) ||
                        (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == '*'))) {
        return Format::TIFF;
    }
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped.
    if (dataLen > 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        return Format::WEBP;
    }
    // The older PVR header has its mark at offset 44, the newer one at the start. Both headers
    // take 52 bytes, so one length test covers both.
    if (dataLen >= 52 && (std::memcmp(data + 44, "PVR!", 4) == 0 || std::memcmp(data, "PVR\x03", 4) == 0)) {
        return Format::PVR;
    }
    if (isPKMHeader(data, dataLen, "PKM 10")) {
        return Format::ETC;
    }
    if (isPKMHeader(data, dataLen, "PKM 20")) {
        return Format::ETC2;
    }
    if (startsWith(data, dataLen, "DDS", 3)) {
        return Format::S3TC;
    }
    return Format::UNKNOWN;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen) {
    // The upper limit makes the cast to int32_t below exact.
    if (data == nullptr || dataLen <= 0 || dataLen > INT32_MAX) {
        return false;
    }
    // Stays null unless a wrapper was removed. The decoders get a pointer into this buffer or into
    // the caller's bytes, and the buffer is freed before returning, so they must copy what they
    // keep.
    unsigned char* unwrapped = nullptr;
    const unsigned char* bytes = data;
    ssize_t length = dataLen;
    const auto length32 = static_cast<int32_t>(dataLen);
    if (ZipUtils::isKRZBuffer(data, length32)) {
        // The descrambled form is undone in place, so the caller's bytes are copied first.
        auto* copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(dataLen)));
        if (copy == nullptr) {
            return false;
        }
        std::memcpy(copy, data, static_cast<size_t>(dataLen));
        length = ZipUtils::inflateKRZBuffer(copy, length32, &unwrapped);
        free(copy);
        bytes = unwrapped;
    } else if (ZipUtils::isGZipBuffer(data, length32)) {
        length = ZipUtils::inflateMemory(data, length32, &unwrapped);
        bytes = unwrapped;
    }
    // Reached with null or no length when unpacking gave nothing; free() accepts null.
    if (bytes == nullptr || length <= 0) {
        free(unwrapped);
        return false;
    }

    _fileType = detectFormat(bytes, length);
    bool ok = false;
    switch (_fileType) {
        case Format::PNG: ok = initWithPngData(bytes, length); break;
        case Format::JPG: ok = initWithJpgData(bytes, length); break;
        case Format::TIFF: ok = initWithTiffData(bytes, length); break;
        case Format::WEBP: ok = initWithWebpData(bytes, length); break;
        case Format::PVR: ok = initWithPVRData(bytes, length); break;
        case Format::ETC: ok = initWithETCData(bytes, length); break;
        case Format::ETC2: ok = initWithETC2Data(bytes, length); break;
        case Format::S3TC: ok = initWithS3TCData(bytes, length); break;
        // Data without a known signature is tried as TGA, whose decoder has the last word.
        default: ok = initWithTGAData(bytes, length); break;
    }
    free(unwrapped);
    return ok;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                            bool preMulti) {
    size_t bytes = 0;
    // The arguments are checked before resetPixels(), so a refused call keeps the current picture.
    // A 2 by 2 picture needs 16 bytes; further input is ignored. `data` must not point into this
    // image's own pixels, which are freed before the copy.
    if (data == nullptr || !imagePixelBytes(width, height, 4, &bytes) || dataLen < static_cast<ssize_t>(bytes)) {
        return false;
    }
    resetPixels();
    if (!copyPayload(data, bytes)) {
        return false;
    }
    _width = width;
    _height = height;
    _hasPremultipliedAlpha = preMulti;
    _renderFormat = PixelFormat::RGBA8888;
    return true;
}

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    PngSource source{data, static_cast<size_t>(dataLen), 0};
    // The state lives on the heap, outside the frame that libpng unwinds;
    // only the result flag needs to be volatile.
    auto* state = new PngDecode();
    // The handlers are given at creation, so errors raised before the setjmp() below is in place
    // do not reach libpng's own printing handlers.
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
    if (state->png != nullptr) {
        state->info = png_create_info_struct(state->png);
    }
    volatile bool ok = false;
    // setjmp() returns 0 the first time. A libpng error further down returns here with 1, which
    // skips the block and goes to the clean-up with ok still false.
    if (state->info != nullptr && setjmp(png_jmpbuf(state->png)) == 0) {
        // Reading starts at offset 0 because libpng checks the signature again itself.
        png_set_read_fn(state->png, &source, pngReadFromMemory);
        png_read_info(state->png, state->info);

        const png_uint_32 width = png_get_image_width(state->png, state->info);
        const png_uint_32 height = png_get_image_height(state->png, state->info);
        const int bitDepth = png_get_bit_depth(state->png, state->info);
        const int colorType = png_get_color_type(state->png, state->info);
        // These conversions bring each picture to 8 bits per channel: palettes become RGB, grey of
        // 1, 2 or 4 bits is widened, a tRNS chunk becomes an alpha channel, and 16 bits are cut to
        // 8.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_palette_to_rgb(state->png);
        }
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(state->png);
        }
        if (png_get_valid(state->png, state->info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(state->png);
        }
        if (bitDepth == 16) {
            png_set_strip_16(state->png);
        }
        if (bitDepth < 8) {
            png_set_packing(state->png);
        }
        // Applies the requested conversions to the info record. Row size, channels and colour type
        // read before this call would describe the file, not the output.
        png_read_update_info(state->png, state->info);

        size_t bytes = 0;
        const size_t rowBytes = png_get_rowbytes(state->png, state->info);
        const int channels = png_get_channels(state->png, state->info);
        // The second half confirms 8 bits per channel: a palette picture 100 pixels wide with
        // transparency now has 4 channels and 400 bytes per row.
        if (imagePixelBytes(width, height, 4, &bytes) && rowBytes == static_cast<size_t>(width) * channels) {
            bytes = rowBytes * height;
            state->pixels = static_cast<unsigned char*>(malloc(bytes));
            state->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
        }
        if (state->pixels != nullptr && state->rows != nullptr) {
            for (png_uint_32 row = 0; row < height; ++row) {
                // The rows point into one block without gaps, which is the layout that _data has.
                state->rows[row] = state->pixels + row * rowBytes;
            }
            png_read_image(state->png, state->rows);
            // An error in the chunks after the pixels still refuses the picture, since nothing has
            // been handed over yet.
            png_read_end(state->png, nullptr);

            switch (png_get_color_type(state->png, state->info)) {
                case PNG_COLOR_TYPE_GRAY: _renderFormat = PixelFormat::I8; break;
                case PNG_COLOR_TYPE_GRAY_ALPHA: _renderFormat = PixelFormat::AI88; break;
                case PNG_COLOR_TYPE_RGB: _renderFormat = PixelFormat::RGB888; break;
                case PNG_COLOR_TYPE_RGB_ALPHA: _renderFormat = PixelFormat::RGBA8888; break;
                default: break;
            }
            if (_renderFormat != PixelFormat::NONE) {
                _width = static_cast<int>(width);
                _height = static_cast<int>(height);
                // The pixels change owner here. Clearing state->pixels keeps the clean-up below
                // from freeing them.
                _data = state->pixels;
                _dataLen = static_cast<ssize_t>(bytes);
                state->pixels = nullptr;
                ok = true;
            }
        }
    }
    if (state->png != nullptr) {
        // The info pointer may be null when only the first of the two records could be created.
        png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
    }
    free(state->pixels);
    free(state->rows);
    delete state;
    return ok;
}

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    auto* state = new JpegDecode();
    state->info.err = jpeg_std_error(&state->error.base);
    // jpeg_std_error() fills in the whole table, so the replacements come after it. They must be
    // in place before jpeg_create_decompress(), which can already raise an error.
    state->error.base.error_exit = jpegErrorExit;
    state->error.base.emit_message = jpegEmitMessage;
    volatile bool ok = false;
    // Tells the clean-up whether there is a decoder to destroy. It is volatile because it changes
    // between setjmp() and a possible longjmp().
    volatile bool created = false;
    if (setjmp(state->error.unwind) == 0) {
        jpeg_create_decompress(&state->info);
        created = true;
        jpeg_mem_src(&state->info, data, static_cast<unsigned long>(dataLen));
        jpeg_read_header(&state->info, TRUE);
        // Grey pictures keep one component, and others are requested as RGB. libjpeg has no
        // conversion from CMYK to RGB, so such a file raises an error in jpeg_start_decompress()
        // and is refused.
        state->info.out_color_space = state->info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&state->info);

        // Valid only after jpeg_start_decompress(), as are the output sizes.
        const int components = state->info.output_components;
        size_t bytes = 0;
        if (imagePixelBytes(state->info.output_width, state->info.output_height, 4, &bytes)) {
            bytes = static_cast<size_t>(state->info.output_width) * state->info.output_height * components;
            state->pixels = static_cast<unsigned char*>(malloc(bytes));
        }
        if (state->pixels != nullptr) {
            const size_t stride = static_cast<size_t>(state->info.output_width) * components;
            // jpeg_read_scanlines() advances output_scanline, which both ends the loop and gives
            // the address of the next row.
            while (state->info.output_scanline < state->info.output_height) {
                JSAMPROW row = state->pixels + state->info.output_scanline * stride;
                jpeg_read_scanlines(&state->info, &row, 1);
            }
            jpeg_finish_decompress(&state->info);
            _renderFormat = components == 1 ? PixelFormat::I8 : PixelFormat::RGB888;
            _width = static_cast<int>(state->info.output_width);
            _height = static_cast<int>(state->info.output_height);
            _data = state->pixels;
            _dataLen = static_cast<ssize_t>(bytes);
            // _data owns the pixels now; free() below gets null.
            state->pixels = nullptr;
            ok = true;
        }
    }
    if (created) {
        jpeg_destroy_decompress(&state->info);
    }
    free(state->pixels);
    delete state;
    return ok;
}

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    silenceTiff();
    TiffSource source{data, static_cast<uint64_t>(dataLen), 0};
    TIFF* tif = TIFFClientOpen("file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                               tiffUnmap);
    if (tif == nullptr) {
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // A missing tag leaves the 0 set above, which imagePixelBytes() refuses.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    size_t bytes = 0;
    bool ok = false;
    if (imagePixelBytes(width, height, 4, &bytes)) {
        // libtiff packs each pixel into a 32-bit number with red in the lowest byte, so on a
        // little-endian machine the bytes lie in memory as R, G, B, A and can be copied as they
        // are.
        auto* raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(bytes)));
        // Stop at the first unreadable strip or tile: a picture with holes is refused.
        if (raster != nullptr && TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1) == 1) {
            // The copy is needed because _data is released with free(), while the raster belongs
            // to libtiff's allocator.
            _data = static_cast<unsigned char*>(malloc(bytes));
            if (_data != nullptr) {
                std::memcpy(_data, raster, bytes);
                _dataLen = static_cast<ssize_t>(bytes);
                _width = static_cast<int>(width);
                _height = static_cast<int>(height);
                _renderFormat = PixelFormat::RGBA8888;
                // libtiff's RGBA reader delivers colours already multiplied by alpha.
                _hasPremultipliedAlpha = true;
                ok = true;
            }
        }
        _TIFFfree(raster);
    }
    TIFFClose(tif);
    return ok;
}

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen) {
    resetPixels();
    if (data == nullptr || dataLen <= 0) {
        return false;
    }
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        return false;
    }
    // Reads just the header, so the size is known and checked before memory is taken for the
    // pixels.
    if (WebPGetFeatures(data, static_cast<size_t>(dataLen), &config.input) != VP8_STATUS_OK) {
        return false;
    }
    const int width = config.input.width;
    const int height = config.input.height;
    size_t bytes = 0;
    if (!imagePixelBytes(width, height, 4, &bytes)) {
        return false;
    }
    const bool alpha = config.input.has_alpha != 0;
    const int bytesPerPixel = alpha ? 4 : 3;
    bytes = static_cast<size_t>(width) * height * bytesPerPixel;
    _data = static_cast<unsigned char*>(malloc(bytes));
    if (_data == nullptr) {
        return false;
    }
    // MODE_rgbA, with the small letters, is WebP's RGBA with premultiplied colours, hence the flag
    // set at the end.
    config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
    config.output.u.RGBA.rgba = _data;
    // Rows follow each other without padding: 100 by 50 pixels with alpha give a stride of 400 and
    // a size of 20000 bytes.
    config.output.u.RGBA.stride = width * bytesPerPixel;
    config.output.u.RGBA.size = bytes;
    // The decoder writes straight into _data, and WebPFreeDecBuffer() leaves that memory alone, so
    // the image stays its owner.
    config.output.is_external_memory = 1;
    if (WebPDecode(data, static_cast<size_t>(dataLen), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        // Part of the picture may already be in _data, so it is dropped.
        resetPixels();
        return false;
    }
    WebPFreeDecBuffer(&config.output);
    _dataLen = static_cast<ssize_t>(bytes);
    _width = width;
    _height = height;
    _renderFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = alpha;
    return true;
}

// ---- Saving ----

bool Image::saveToFile(const std::string& filename, bool isToRGB) {
    // Only 8-bit RGB and RGBA can be written, so a grey picture from the PNG or JPEG decoder is
    // refused as well. The file name's extension chooses the format.
    if (isCompressed() || (_renderFormat != PixelFormat::RGB888 && _renderFormat != PixelFormat::RGBA8888) ||
        _data == nullptr) {
        return false;
    }
    if (samePath(filename, ".png")) {
        return saveImageToPNG(filename, isToRGB);
    }
    if (samePath(filename, ".jpg")) {
        return saveImageToJPG(filename);
    }
    return false;
}

namespace {

// The state the PNG writer must free when libpng unwinds.
struct PngWrite {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_colorp palette = nullptr;
    png_bytep* rows = nullptr;
    unsigned char* rgb = nullptr;
};

struct JpegWrite {
    jpeg_compress_struct info;
    JpegErrorManager error;
    FILE* file = nullptr;
    unsigned char* row = nullptr;
};

}  // namespace

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB) {
    auto* state = new PngWrite();
    // "wb" empties an existing file right away, before anything is encoded.
    state->file = fopen(FileUtils::getInstance()->getSuitableFOpen(filePath).c_str(), "wb");
    volatile bool ok = false;
    if (state->file != nullptr) {
        state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
        if (state->png != nullptr) {
            state->info = png_create_info_struct(state->png);
        }
    }
    const bool hasAlphaChannel = _renderFormat == PixelFormat::RGBA8888;
    // Alpha is dropped on request; a picture without alpha is written as RGB in either case.
    const bool writeRGB = isToRGB || !hasAlphaChannel;
    const size_t sourceStride = static_cast<size_t>(_width) * (hasAlphaChannel ? 4 : 3);
    if (state->info != nullptr && setjmp(png_jmpbuf(state->png)) == 0) {
        png_init_io(state->png, state->file);
        png_set_IHDR(state->png, state->info, _width, _height, 8,
                     writeRGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        // png_malloc() does not return null here: when memory runs out it goes through
        // pngSilentError() to the clean-up.
        state->palette = static_cast<png_colorp>(png_malloc(state->png, PNG_MAX_PALETTE_LENGTH * sizeof(png_color)));
        std::memset(state->palette, 0, PNG_MAX_PALETTE_LENGTH * sizeof(png_color));
        png_set_PLTE(state->png, state->info, state->palette, PNG_MAX_PALETTE_LENGTH);
        png_write_info(state->png, state->info);
        png_set_packing(state->png);

        state->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * _height));
        const unsigned char* source = _data;
        size_t stride = sourceStride;
        if (writeRGB && hasAlphaChannel) {
            stride = static_cast<size_t>(_width) * 3;
            state->rgb = static_cast<unsigned char*>(malloc(stride * _height));
            if (state->rgb != nullptr) {
                for (size_t pixel = 0, count = static_cast<size_t>(_width) * _height; pixel < count; ++pixel) {
                    // Copies the three colour bytes and skips alpha: pixel 5 moves from byte 20 to
                    // byte 15. The colours are not divided by alpha, so premultiplied values stay
                    // as they are.
                    std::memcpy(state->rgb + pixel * 3, _data + pixel * 4, 3);
                }
            }
            // Null when the allocation failed; the test below then leaves ok false.
            source = state->rgb;
        }
        if (state->rows != nullptr && source != nullptr) {
            for (int row = 0; row < _height; ++row) {
                // libpng takes non-const rows but only reads them when writing, so the cast does
                // not lead to changed pixels.
                state->rows[row] = const_cast<unsigned char*>(source) + row * stride;
            }
            png_write_image(state->png, state->rows);
            png_write_end(state->png, state->info);
            ok = true;
        }
    }
    if (state->png != nullptr) {
        // png_free() needs the write record, so the palette goes first.
        if (state->palette != nullptr) {
            png_free(state->png, state->palette);
        }
        png_destroy_write_struct(&state->png, state->info != nullptr ? &state->info : nullptr);
    }
    free(state->rows);
    free(state->rgb);
    // Closing flushes the buffered bytes, so a full disk may show up only now and turns the result
    // to false.
    if (state->file != nullptr && fclose(state->file) != 0) {
        ok = false;
    }
    delete state;
    return ok;
}

bool Image::saveImageToJPG(const std::string& filePath) {
    auto* state = new JpegWrite();
    state->info.err = jpeg_std_error(&state->error.base);
    state->error.base.error_exit = jpegErrorExit;
    state->file = fopen(FileUtils::getInstance()->getSuitableFOpen(filePath).c_str(), "wb");
    volatile bool ok = false;
    volatile bool created = false;
    // The file is tested first, so neither the jump target nor the encoder is set up when it could
    // not be opened.
    if (state->file != nullptr && setjmp(state->error.unwind) == 0) {
        jpeg_create_compress(&state->info);
        created = true;
        jpeg_stdio_dest(&state->info, state->file);
        state->info.image_width = static_cast<JDIMENSION>(_width);
        state->info.image_height = static_cast<JDIMENSION>(_height);
        // The encoder is always fed RGB, as JPEG has no alpha; RGBA rows are reduced to three
        // bytes per pixel in the loop below.
        state->info.input_components = 3;
        state->info.in_color_space = JCS_RGB;
        // Needs in_color_space to be set already, and it sets a quality of its own, so
        // jpeg_set_quality() has to follow.
        jpeg_set_defaults(&state->info);
        jpeg_set_quality(&state->info, 90, TRUE);
        jpeg_start_compress(&state->info, TRUE);

        const bool hasAlphaChannel = _renderFormat == PixelFormat::RGBA8888;
        state->row = static_cast<unsigned char*>(malloc(static_cast<size_t>(_width) * 3));
        if (state->row != nullptr) {
            while (state->info.next_scanline < state->info.image_height) {
                const size_t line = state->info.next_scanline;
                if (hasAlphaChannel) {
                    for (int x = 0; x < _width; ++x) {
                        std::memcpy(state->row + x * 3, _data + (line * _width + x) * 4, 3);
                    }
                } else {
                    std::memcpy(state->row, _data + line * _width * 3, static_cast<size_t>(_width) * 3);
                }
                JSAMPROW row = state->row;
                // Advances next_scanline by the row written, which moves the loop on.
                jpeg_write_scanlines(&state->info, &row, 1);
            }
            jpeg_finish_compress(&state->info);
            ok = true;
        }
    }
    if (created) {
        jpeg_destroy_compress(&state->info);
    }
    free(state->row);
    // The file is closed after success and after a jump alike, and a failed close counts as a
    // failed save.
    if (state->file != nullptr && fclose(state->file) != 0) {
        ok = false;
    }
    delete state;
    return ok;
}

}  // namespace korrin
