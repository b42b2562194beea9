// Image decoding: every PngSuite image and fixtures made by ImageMagick,
// cwebp and PIL decode to PIL's pixels; the texture containers record their
// levels; truncated and hostile files are refused without reading past the
// input; saved files read back with PIL.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/Configuration.h"
#include "platform/Image.h"
#include "support/FileTestSupport.h"
#include "support/ProcessMemory.h"

namespace {

using korrin::Configuration;
using korrin::Image;
using korrin::testing::Bytes;
using korrin::testing::readBytes;
using korrin::testing::TempFolder;
using Format = Image::Format;
using PixelFormat = Image::PixelFormat;

// The PngSuite images kept with the tests (see tests/fixtures/README.md).
const std::string kPngSuite = std::string(KORRIN_SOURCE_DIR) + "/tests/fixtures/pngsuite";

// The fixtures of tools/fixtures/image_fixtures.py, made once per test process.
const TempFolder& fixtures() {
    // Function-level statics, so the folder is made at first use and the files stay for the rest
    // of the process. `made` turns true only when the script succeeds; after a failure each later
    // call runs the script again and reports it again.
    static TempFolder folder;
    static bool made = false;
    if (!made) {
        const std::string command = "/usr/bin/python3 '" + std::string(KORRIN_SOURCE_DIR) +
                                    "/tools/fixtures/image_fixtures.py' '" + folder.path() + "' '" +
                                    kPngSuite + "'";
        made = std::system(command.c_str()) == 0;
        EXPECT_TRUE(made) << command;
    }
    return folder;
}

std::string fixture(const std::string& name) { return fixtures().file(name); }

// One line of manifest.txt, with the fields in the order they are read below. `tolerance` is the
// largest difference allowed for one sample, and `expected` names a file in the fixture folder
// with the reference pixels as plain RGBA bytes.
struct ManifestEntry {
    std::string path;
    std::string format;
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    int tolerance = 0;
    std::string expected;
};

std::vector<ManifestEntry> manifest() {
    std::vector<ManifestEntry> entries;
    std::ifstream in(fixture("manifest.txt"));
    ManifestEntry e;
    // Fields are split at white space, so no path may contain a space, and `premultiplied` has to
    // be written as 0 or 1. A line that does not fit ends the loop early, and a missing file gives
    // an empty list, which the count at the end of checkAgainstReference catches.
    while (in >> e.path >> e.format >> e.width >> e.height >> e.premultiplied >> e.tolerance >> e.expected) {
        entries.push_back(e);
    }
    return entries;
}

const char* formatName(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8888: return "RGBA8888";
        case PixelFormat::RGB888: return "RGB888";
        case PixelFormat::I8: return "I8";
        case PixelFormat::AI88: return "AI88";
        default: return "other";
    }
}

// The pixels as RGBA, widened as the script loader widens them.
Bytes widened(const Image& image) {
    Bytes out;
    const unsigned char* p = image.getData();
    const size_t count = static_cast<size_t>(image.getWidth()) * image.getHeight();
    for (size_t i = 0; i < count; ++i) {
        // Grey is copied to three channels and a missing alpha becomes 255; an AI88 pair {40, 200}
        // becomes {40, 40, 40, 200}. For other formats the result is empty, which then differs in
        // length from the reference and gives -1 in largestDifference().
        switch (image.getRenderFormat()) {
            case PixelFormat::RGBA8888: out.insert(out.end(), p + i * 4, p + i * 4 + 4); break;
            case PixelFormat::RGB888: out.insert(out.end(), {p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255}); break;
            case PixelFormat::I8: out.insert(out.end(), {p[i], p[i], p[i], 255}); break;
            case PixelFormat::AI88: out.insert(out.end(), {p[i * 2], p[i * 2], p[i * 2], p[i * 2 + 1]}); break;
            default: return Bytes();
        }
    }
    return out;
}

// Largest difference of one sample; -1 when the lengths differ.
int largestDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return -1;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// Releases its image even when an ASSERT leaves the test early. A copy would release the same
// image twice, so it is passed by reference.
struct Decoded {
    Image* image = new Image();
    bool ok = false;
    ~Decoded() { image->release(); }
};

void decode(Decoded& decoded, const Bytes& bytes) {
    decoded.ok = decoded.image->initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()));
}

void checkAgainstReference(bool pngSuite) {
    int checked = 0;
    for (const ManifestEntry& entry : manifest()) {
        if ((entry.path.find("/pngsuite/") != std::string::npos) != pngSuite) continue;
        Decoded decoded;
        decoded.ok = decoded.image->initWithImageFile(entry.path);
        ASSERT_TRUE(decoded.ok) << entry.path;
        const Image& image = *decoded.image;
        EXPECT_EQ(formatName(image.getRenderFormat()), entry.format) << entry.path;
        EXPECT_EQ(image.getWidth(), entry.width) << entry.path;
        EXPECT_EQ(image.getHeight(), entry.height) << entry.path;
        EXPECT_EQ(image.isPremultipliedAlpha(), entry.premultiplied) << entry.path;
        EXPECT_EQ(image.getDataLen(), ssize_t(entry.width) * entry.height * image.getBitPerPixel() / 8) << entry.path;
        const int difference = largestDifference(widened(image), readBytes(fixture(entry.expected)));
        // Needed beside the next check, because the -1 for different lengths would pass as being
        // below the tolerance.
        EXPECT_GE(difference, 0) << entry.path;
        EXPECT_LE(difference, entry.tolerance) << entry.path;
        ++checked;
    }
    // Without a lower bound an empty manifest would let the test pass with nothing compared.
    EXPECT_GT(checked, 20);
}

TEST(ImageDecoding, every_pngsuite_image_decodes_to_pils_pixels) {
    checkAgainstReference(true);
}

TEST(ImageDecoding, made_png_jpeg_webp_tiff_tga_and_wrapped_files_decode_to_pils_pixels) {
    checkAgainstReference(false);
}

TEST(ImageDecoding, file_types_are_detected_by_their_leading_bytes) {
    struct Case {
        const char* file;
        Format type;
    };
    const Case cases[] = {
        {"rgba.png", Format::PNG},   {"photo.jpg", Format::JPG}, {"rgba.tif", Format::TIFF},
        {"alpha.webp", Format::WEBP}, {"dxt1.dds", Format::S3TC}, {"rle.tga", Format::TGA},
        {"rgba.png.gz", Format::PNG}, {"rgba.png.krz", Format::PNG},
    };
    for (const Case& c : cases) {
        Decoded decoded;
        // Only the bytes are passed, no file name, so an extension cannot help. The two wrapped
        // files report the type of the PNG inside them.
        decode(decoded, readBytes(fixture(c.file)));
        EXPECT_TRUE(decoded.ok) << c.file;
        EXPECT_EQ(decoded.image->getFileType(), c.type) << c.file;
    }
    Decoded unknown;
    decode(unknown, korrin::testing::toBytes("neither an image nor a TGA header at all"));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.image->getFileType(), Format::UNKNOWN);
    EXPECT_EQ(unknown.image->getBitPerPixel(), 0) << "no table entry after a failed decode";
}

// ---- Containers, built byte by byte ----

void putLE32(Bytes& b, size_t at, uint32_t v) {
    // Lowest byte first: 0x00000034 is stored as 34 00 00 00. The buffer must already reach past
    // `at` + 3, as operator[] does not grow or check it.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void putLE16(Bytes& b, size_t at, uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void putBE16(Bytes& b, size_t at, uint16_t v) {
    b[at] = v >> 8;
    b[at + 1] = v & 0xFF;
}

Bytes pvr3(uint64_t pixelFormat, uint32_t width, uint32_t height, uint32_t levels, size_t payload,
           uint32_t flags = 0, uint32_t metadata = 0) {
    // A 52-byte header, the metadata and then the payload. Header fields not written here keep the
    // 0x5A filler, so an image that loads also shows that the loader does not depend on them.
    // Height comes before width.
    Bytes b(52 + metadata + payload, 0x5A);
    std::memcpy(b.data(), "PVR\x03", 4);
    putLE32(b, 4, flags);
    putLE32(b, 8, uint32_t(pixelFormat));
    putLE32(b, 12, uint32_t(pixelFormat >> 32));
    putLE32(b, 24, height);
    putLE32(b, 28, width);
    putLE32(b, 44, levels);
    putLE32(b, 48, metadata);
    return b;
}

// The shift binds tighter than the or, so the letters fill the lower 32 bits and the channel
// widths the upper 32. With 'r' = 0x72 in the lowest byte, the file holds r, g, b, a in that
// order.
constexpr uint64_t kRGBA8888 = 0x61626772ull | 0x08080808ull << 32;  // 'r','g','b','a' / 8,8,8,8
constexpr uint64_t kRGB565 = 0x00626772ull | 0x00050605ull << 32;

// No level count is passed: the loader finds the levels by using up `dataLength`. That is why it
// is separate from `payload`, the bytes really present, and a test can make the two disagree.
Bytes pvr2(uint32_t code, uint32_t width, uint32_t height, uint32_t dataLength, size_t payload) {
    Bytes b(52 + payload, 0x33);
    putLE32(b, 0, 52);
    putLE32(b, 4, height);
    putLE32(b, 8, width);
    putLE32(b, 16, code);
    putLE32(b, 20, dataLength);
    std::memcpy(b.data() + 44, "PVR!", 4);
    return b;
}

Bytes pkm(const char* magic, uint16_t type, uint16_t width, uint16_t height, size_t payload) {
    Bytes b(16 + payload, 0x11);
    std::memcpy(b.data(), magic, 6);
    putBE16(b, 6, type);
    // The stored size is rounded up to whole 4 x 4 blocks, followed by the real size: width 6
    // gives (6 + 3) & ~3 = 8. `magic` must have at least six characters.
    putBE16(b, 8, uint16_t((width + 3) & ~3));
    putBE16(b, 10, uint16_t((height + 3) & ~3));
    putBE16(b, 12, width);
    putBE16(b, 14, height);
    return b;
}

Bytes dds(const char* fourcc, uint32_t width, uint32_t height, uint32_t levels, size_t payload) {
    Bytes b(128 + payload, 0x22);
    std::memcpy(b.data(), "DDS ", 4);
    putLE32(b, 12, height);
    putLE32(b, 16, width);
    putLE32(b, 28, levels);
    std::memcpy(b.data() + 84, fourcc, 4);
    return b;
}

Bytes tgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor = 0) {
    Bytes b(18, 0);
    b[2] = type;
    putLE16(b, 12, width);
    putLE16(b, 14, height);
    b[16] = depth;
    b[17] = descriptor;
    return b;
}

std::vector<int> levelLengths(const Image& image) {
    std::vector<int> lengths;
    for (int i = 0; i < image.getNumberOfMipmaps(); ++i) lengths.push_back(image.getMipmaps()[i].len);
    return lengths;
}

class ImageContainers : public ::testing::Test {
protected:
    void TearDown() override { Configuration::destroyInstance(); }
};

TEST_F(ImageContainers, levels_are_recorded_from_the_header) {
    struct Case {
        const char* what;
        Bytes file;
        PixelFormat format;
        std::vector<int> lengths;
        bool premultiplied;
    };
    // 84 bytes are three levels of four-byte pixels: 4 x 4 x 4 = 64, 2 x 2 x 4 = 16 and 1 x 1 x 4
    // = 4.
    Bytes multiLevel = pvr2(0x12, 4, 4, 84, 84);
    // DXT sizes count 4 x 4 blocks, at least one a level, of 8 bytes for DXT1 and 16 for DXT3 and
    // DXT5. DXT1 at 8 x 8 gives 4 x 8 = 32, then 8 for each of 4 x 4, 2 x 2 and 1 x 1. DXT3 at 2 x
    // 2 declares six levels, but after 2 x 2 and 1 x 1 the size is 0 x 0, so two are recorded and
    // the last 16 payload bytes go unused.
    const Case cases[] = {
        {"PVR3 RGBA8888 4x4, 2x2, 1x1", pvr3(kRGBA8888, 4, 4, 3, 84), PixelFormat::RGBA8888, {64, 16, 4}, false},
        {"PVR3 premultiplied flag", pvr3(kRGB565, 2, 2, 1, 8, 2), PixelFormat::RGB565, {8}, true},
        {"PVR3 metadata is skipped", pvr3(kRGB565, 2, 2, 1, 8, 0, 12), PixelFormat::RGB565, {8}, false},
        {"PVR2 levels by data length", multiLevel, PixelFormat::RGBA8888, {64, 16, 4}, false},
        {"DDS DXT1 8x8 4 levels", dds("DXT1", 8, 8, 4, 56), PixelFormat::S3TC_DXT1, {32, 8, 8, 8}, false},
        {"DDS DXT5 level count 0 counts as 1", dds("DXT5", 8, 8, 0, 64), PixelFormat::S3TC_DXT5, {64}, false},
        {"DDS walk stops at 0 x 0", dds("DXT3", 2, 2, 6, 48), PixelFormat::S3TC_DXT3, {16, 16}, false},
    };
    for (const Case& c : cases) {
        Decoded decoded;
        decode(decoded, c.file);
        ASSERT_TRUE(decoded.ok) << c.what;
        EXPECT_EQ(decoded.image->getRenderFormat(), c.format) << c.what;
        EXPECT_EQ(levelLengths(*decoded.image), c.lengths) << c.what;
        EXPECT_EQ(decoded.image->isPremultipliedAlpha(), c.premultiplied) << c.what;
        EXPECT_EQ(decoded.image->getMipmaps()[0].address, decoded.image->getData()) << c.what;
    }
}

TEST_F(ImageContainers, imagemagick_dds_levels_tile_the_payload) {
    for (const char* name : {"dxt1.dds", "dxt5.dds"}) {
        Decoded decoded;
        decoded.ok = decoded.image->initWithImageFile(fixture(name));
        ASSERT_TRUE(decoded.ok) << name;
        const Image& image = *decoded.image;
        EXPECT_EQ(image.getWidth(), 16);
        // The fourth letter of the name tells DXT1 from DXT5. 16 x 16 pixels are 16 blocks, so 16
        // x 8 = 128 or 16 x 16 = 256 bytes.
        EXPECT_EQ(image.getMipmaps()[0].len, name[3] == '1' ? 128 : 256) << name;
        int sum = 0;
        for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
            // Each level must start where the one before ended, and the last must end at the
            // data's end, so there are no gaps or overlaps.
            EXPECT_EQ(image.getMipmaps()[i].offset, sum) << name << " level " << i;
            sum += image.getMipmaps()[i].len;
        }
        EXPECT_EQ(sum, image.getDataLen()) << name;
        EXPECT_TRUE(image.isCompressed());
    }
}

TEST_F(ImageContainers, pvr2_without_npot_support_refuses_100_by_64) {
    const Bytes file = pvr2(0x12, 100, 64, 100 * 64 * 4, 100 * 64 * 4);
    // Only the second argument differs between the two loads, so it alone decides whether 100,
    // which is no power of two, is accepted.
    Configuration::getInstance()->overrideSupport(false, false, false);
    Decoded refused;
    decode(refused, file);
    EXPECT_FALSE(refused.ok);
    Configuration::getInstance()->overrideSupport(false, true, false);
    Decoded loaded;
    decode(loaded, file);
    EXPECT_TRUE(loaded.ok);
    EXPECT_FALSE(loaded.image->isPremultipliedAlpha()) << "version 2 files follow the process flag";
}

TEST_F(ImageContainers, pkm_etc1_is_detected_and_refused_and_etc2_loads_without_levels) {
    Decoded etc1;
    decode(etc1, pkm("PKM 10", 0, 8, 8, 32));
    EXPECT_FALSE(etc1.ok);
    EXPECT_EQ(etc1.image->getFileType(), Format::ETC);

    Decoded etc2;
    // 6 x 5 pixels occupy 8 x 8, so four blocks of 16 bytes make the 64. The width reported is the
    // real 6, not the stored 8.
    decode(etc2, pkm("PKM 20", 3, 6, 5, 64));
    ASSERT_TRUE(etc2.ok);
    EXPECT_EQ(etc2.image->getFileType(), Format::ETC2);
    EXPECT_EQ(etc2.image->getRenderFormat(), PixelFormat::ETC2_RGBA);
    EXPECT_EQ(etc2.image->getNumberOfMipmaps(), 0);
    EXPECT_EQ(etc2.image->getWidth(), 6);
    EXPECT_EQ(etc2.image->getDataLen(), 64);
}

TEST_F(ImageContainers, pvrtc_is_refused_and_etc1_in_pvr_becomes_etc2_only_where_the_driver_takes_it) {
    Decoded pvrtc;
    decode(pvrtc, pvr3(3, 8, 8, 1, 32));
    EXPECT_FALSE(pvrtc.ok) << "PVRTC bytes are no RGBA8888 pixels";

    const Bytes etc1 = pvr3(6, 8, 8, 4, 32 + 8 + 8 + 8);
    // An empty report replaces the flags of the machine's driver, so the outcome does not depend
    // on where the test runs.
    Configuration::DriverReport noEtc2;
    Configuration::getInstance()->gatherGPUInfo(noEtc2);
    Decoded refused;
    decode(refused, etc1);
    EXPECT_FALSE(refused.ok);

    Configuration::DriverReport etc2;
    etc2.compressedFormats = {0x9274, 0x9278};
    Configuration::getInstance()->gatherGPUInfo(etc2);
    Decoded loaded;
    decode(loaded, etc1);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.image->getRenderFormat(), PixelFormat::ETC2_RGB);
    EXPECT_EQ(levelLengths(*loaded.image), (std::vector<int>{32, 8, 8, 8}));
}

TEST(ImageTGA, rows_packets_and_skipped_fields) {
    // 2 x 2, 24 bits: rows as stored are bottom row first.
    Bytes stored = tgaHeader(2, 2, 2, 24);
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    stored.insert(stored.end(), pixels.begin(), pixels.end());
    Bytes topFirst = stored;
    topFirst[17] = 0x20;
    // An identification field and a colour map before the pixels.
    Bytes withFields = tgaHeader(2, 2, 2, 24);
    // Field length 3 plus a map of 2 entries of 24 bits, 6 bytes, makes the 9 bytes to skip. If
    // one of the two were ignored, the pixels would start at the wrong byte.
    withFields[0] = 3;
    withFields[1] = 1;
    putLE16(withFields, 5, 2);
    withFields[7] = 24;
    withFields.insert(withFields.end(), {'i', 'd', '!', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    withFields.insert(withFields.end(), pixels.begin(), pixels.end());
    // 0x83 repeats the next pixel four times.
    Bytes packet = tgaHeader(10, 2, 2, 24);
    packet.insert(packet.end(), {0x83, 10, 20, 30});

    struct Case {
        const char* what;
        Bytes file;
        Bytes expected;
    };
    // Stored pixels are blue, green, red, so 1, 2, 3 comes out as 3, 2, 1. The decoded image keeps
    // the bottom row first; a file with bit 0x20 in the descriptor has its rows exchanged, so 7 to
    // 12 comes before 1 to 6.
    const Case cases[] = {
        {"bottom row first stays", stored, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"top row first is reversed", topFirst, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"id field and colour map skipped", withFields, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"repeat packet", packet, {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10}},
    };
    for (const Case& c : cases) {
        Decoded decoded;
        decode(decoded, c.file);
        ASSERT_TRUE(decoded.ok) << c.what;
        EXPECT_EQ(decoded.image->getRenderFormat(), PixelFormat::RGB888) << c.what;
        EXPECT_EQ(Bytes(decoded.image->getData(), decoded.image->getData() + 12), c.expected) << c.what;
    }

    // A packet longer than the pixels left writes only those (ASan watches the buffer).
    Bytes clamped = tgaHeader(10, 1, 1, 24);
    clamped.insert(clamped.end(), {0x83, 10, 20, 30});
    Decoded one;
    decode(one, clamped);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.image->getDataLen(), 3);
    EXPECT_EQ(Bytes(one.image->getData(), one.image->getData() + 3), (Bytes{30, 20, 10}));
}

// ---- Bad input ----

// A PNG signature and one IHDR chunk with a correct CRC.
Bytes pngWithHeader(uint32_t width, uint32_t height, uint32_t declaredLength = 13) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Type and data together, as the CRC covers both. Width goes to offset 4 and height to offset
    // 8; the 8 and 6 after them mean 8 bits a channel and RGBA.
    Bytes chunk = {'I', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        chunk[4 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        chunk[8 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : chunk) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch. The CRC has to be right, or the file could be
        // refused for that and not for its size.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(declaredLength >> (24 - 8 * i)));
    b.insert(b.end(), chunk.begin(), chunk.end());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(crc >> (24 - 8 * i)));
    // A tiny IDAT that cannot fill the picture.
    const Bytes idat = {0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0};
    b.insert(b.end(), idat.begin(), idat.end());
    return b;
}

TEST(ImageHostile, huge_sizes_bad_lengths_and_short_payloads_are_refused) {
    Bytes rleOverrun = tgaHeader(10, 2, 1, 24);
    rleOverrun.insert(rleOverrun.end(), {0x7F, 1, 2, 3});  // 128 literal pixels announced, one present
    Bytes hugeTga = tgaHeader(10, 65535, 65535, 32);
    hugeTga.insert(hugeTga.end(), {0xFF, 1, 2, 3, 4});
    Bytes badTgaDepth = tgaHeader(2, 1, 1, 15);
    badTgaDepth.insert(badTgaDepth.end(), {1, 2});
    struct Case {
        const char* what;
        Bytes file;
    };
    // Several rows miss by the smallest step: 31 of 32 ETC2 bytes, 55 of 56 DXT1 bytes. In the
    // 17-level rows at 1 x 1 the payload is long enough, so the level count is what refuses them.
    // 65536 x 65536 x 4 is 2^34, which would wrap to 0 in 32 bits and then seem to fit into 16
    // bytes.
    const Case cases[] = {
        {"PNG 100000 x 100000", pngWithHeader(100000, 100000)},
        {"PNG 2^31 x 1", pngWithHeader(0x7FFFFFFFu, 1)},
        {"PNG header chunk longer than the file", pngWithHeader(16, 16, 0x7FFFFFF0u)},
        {"PNG with data for no rows", pngWithHeader(16, 16)},
        {"TGA run-length packet past the input", rleOverrun},
        {"TGA 65535 x 65535 from five bytes", hugeTga},
        {"TGA depth 15", badTgaDepth},
        {"TGA colour map past the input", [] { Bytes b = tgaHeader(2, 1, 1, 24); b[1] = 1; putLE16(b, 5, 900); b[7] = 24; b.insert(b.end(), {1, 2, 3}); return b; }()},
        {"PVR3 metadata past the input", pvr3(kRGBA8888, 1, 1, 1, 4, 0, 0) /* patched below */},
        {"PVR3 17 levels", pvr3(kRGBA8888, 1, 1, 17, 17 * 4)},
        {"PVR3 0 levels", pvr3(kRGBA8888, 1, 1, 0, 4)},
        {"PVR3 level 0 longer than the payload", pvr3(kRGBA8888, 64, 64, 1, 100)},
        {"PVR3 65536 x 65536", pvr3(kRGBA8888, 65536, 65536, 1, 16)},
        {"PVR3 unknown pixel format", pvr3(0x1234, 1, 1, 1, 4)},
        {"PVR2 data length beyond the payload", pvr2(0x12, 4, 4, 64, 60)},
        {"PVR2 more than 16 levels", pvr2(0x12, 1, 1, 17 * 4, 17 * 4)},
        {"PVR2 BGRA without driver support", pvr2(0x1A, 1, 1, 4, 4)},
        {"PKM ETC2 payload short of the blocks", pkm("PKM 20", 1, 8, 8, 31)},
        {"PKM ETC2 width 0", pkm("PKM 20", 1, 0, 8, 32)},
        {"DDS 17 levels", dds("DXT1", 65536, 65536, 17, 8)},
        {"DDS levels past the payload", dds("DXT1", 8, 8, 4, 55)},
        {"DDS unknown four-character code", dds("ATI2", 4, 4, 1, 16)},
        {"DDS header only", Bytes(dds("DXT1", 4, 4, 1, 0))},
        {"DDS 65535 x 65535 with 8 bytes", dds("DXT1", 65535, 65535, 1, 8)},
    };
    for (const Case& c : cases) {
        Bytes file = c.file;
        // Written afterwards because pvr3() also sizes its buffer from this value: in 32 bits 52 +
        // 0xFFFFFFF0 wraps to 36, less than the header itself. A loader adding the two in 32 bits
        // would get the same offset, inside the file.
        if (std::string(c.what) == "PVR3 metadata past the input") putLE32(file, 48, 0xFFFFFFF0u);
        Decoded decoded;
        decode(decoded, file);
        EXPECT_FALSE(decoded.ok) << c.what;
        EXPECT_EQ(decoded.image->getNumberOfMipmaps(), 0) << c.what;
    }
}

// Every cut of a file either fails or gives exactly the whole file's image:
// a truncated file never yields a half-filled picture.
TEST(ImageHostile, truncated_files_fail_or_decode_whole) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"rgba.png", "grey2.png", "photo.jpg", "progressive.jpg", "alpha.webp", "lossy.webp",
                             "rgba.tif", "rgb.tif", "strips.tif", "bottom.tga", "rle.tga", "magick_rle.tga", "dxt1.dds",
                             "rgba.png.gz"}) {
        files.emplace_back(name, readBytes(fixture(name)));
    }
    files.emplace_back("interlaced PngSuite", readBytes(kPngSuite + "/ibasn6a16.png"));
    files.emplace_back("PVR3", pvr3(kRGBA8888, 4, 4, 3, 84));
    files.emplace_back("PVR2", pvr2(0x12, 4, 4, 84, 84));
    files.emplace_back("PKM", pkm("PKM 20", 1, 8, 8, 32));

    for (const auto& [name, whole] : files) {
        ASSERT_FALSE(whole.empty()) << name;
        Decoded full;
        decode(full, whole);
        // The uncut file must load, or every failing cut would count as a pass for the wrong
        // reason.
        ASSERT_TRUE(full.ok) << name;
        const Bytes fullPixels(full.image->getData(), full.image->getData() + full.image->getDataLen());
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // An exact-size copy, so that ASan sees any read past the cut.
            Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
            Decoded decoded;
            decoded.ok = decoded.image->initWithImageData(part.empty() ? nullptr : part.data(),
                                                          static_cast<ssize_t>(part.size()));
            // Some cuts may still load, when only bytes the pixels do not need are gone; then the
            // picture must be the whole one.
            if (decoded.ok) {
                EXPECT_EQ(Bytes(decoded.image->getData(), decoded.image->getData() + decoded.image->getDataLen()),
                          fullPixels)
                    << name << " cut at " << cut;
            }
        }
    }
}

// A JPEG's header may declare up to 65,500 x 65,500 pixels whatever follows.
// Once the compressed data runs out (the end of the input, or the end-of-image
// marker inside a scan) the decoder fails at once instead of filling every
// remaining row grey.
Bytes withJpegSize(Bytes jpeg, int width, int height) {
    // Starts after the two-byte start marker and takes the first 0xFF 0xC0 (baseline) or 0xFF 0xC2
    // (progressive). After the marker come two length bytes and one for precision, so height is at
    // i + 5 and width at i + 7, high byte first: 20000 is 0x4E20, stored as 4E 20. The bound keeps
    // i + 8 inside the data.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no start-of-frame marker";
    return jpeg;
}

struct HostileFile {
    const char* what;
    Bytes file;
};

// Every file is refused, and `peak` (a process memory figure) grows by less
// than `limitKilobytes` while they are read (checked in plain builds).
void expectRefusedWithinPeak(const std::vector<HostileFile>& files, long (*peak)(), long limitKilobytes) {
    // A peak never falls, so growth is measured over all the files together. Builds without
    // KORRIN_PLAIN_BUILD do not use the value, hence maybe_unused.
    [[maybe_unused]] const long peakBefore = peak();
    for (const HostileFile& f : files) {
        Decoded decoded;
        decode(decoded, f.file);
        EXPECT_FALSE(decoded.ok) << f.what;
    }
#ifdef KORRIN_PLAIN_BUILD
    const long growth = peak() - peakBefore;
    EXPECT_LT(growth, limitKilobytes) << "the peak grew by " << growth << " KiB";
#endif
}

TEST(ImageHostile, a_small_jpeg_declaring_a_huge_picture_is_refused_without_filling_it) {
    // Cutting 40 bytes below takes the end-of-image marker away with the last scan data, so both
    // ways of running out are covered.
    const Bytes baseline = readBytes(fixture("photo.jpg"));
    const Bytes progressive = readBytes(fixture("progressive.jpg"));
    // Filling one of them would touch 1.2 GB.
    expectRefusedWithinPeak(
        {
            {"baseline, scan ends at the end-of-image marker", withJpegSize(baseline, 20000, 20000)},
            {"baseline, input cut inside the scan", withJpegSize(Bytes(baseline.begin(), baseline.end() - 40), 20000, 20000)},
            {"progressive, scan ends at the end-of-image marker", withJpegSize(progressive, 20000, 20000)},
            {"progressive, input cut inside a scan", withJpegSize(Bytes(progressive.begin(), progressive.end() - 40), 20000, 20000)},
        },
        korrin::testing::peakResidentKilobytes, 64 * 1024);
}

// A few bytes declaring a 1.6 GB picture are refused before the picture is
// allocated; run-length data at the most it can expand to still decodes.
TEST(ImageHostile, a_small_tga_declaring_a_huge_picture_is_refused_before_allocating_it) {
    Bytes plain = tgaHeader(2, 65535, 6000, 32);
    plain.insert(plain.end(), 12, 7);
    Bytes grey = tgaHeader(3, 40000, 40000, 8);
    grey.insert(grey.end(), 12, 7);
    Bytes runs = tgaHeader(10, 65535, 6000, 32);
    // 0xFF repeats one pixel 128 times, so 100 packets give at most 12,800 of the 393,210,000
    // pixels declared.
    for (int i = 0; i < 100; ++i) runs.insert(runs.end(), {0xFF, 1, 2, 3, 4});
    // Allocating one of them maps 1.6 GB, touched or not.
    expectRefusedWithinPeak({{"uncompressed, 12 bytes", plain}, {"grey, 12 bytes", grey}, {"100 run packets", runs}},
                            korrin::testing::peakMappedKilobytes, 256 * 1024);
    // 64 x 64 pixels from 32 packets of 128 repeats: the largest expansion.
    Bytes densest = tgaHeader(10, 64, 64, 24);
    // 32 x 128 = 4096 = 64 x 64, so the runs fill the image exactly. The packet number is the blue
    // byte, which comes out last; the final byte is therefore 31.
    for (int i = 0; i < 32; ++i) densest.insert(densest.end(), {0xFF, uint8_t(i), 2, 3});
    Decoded decoded;
    decode(decoded, densest);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.image->getDataLen(), 64 * 64 * 3);
    EXPECT_EQ(decoded.image->getData()[64 * 64 * 3 - 1], 31) << "the last run's pixel, red and blue swapped";
}

// ---- Raw data and saving ----

std::string pilReadBack(const std::string& path) {
    // Prints one line with the format, the mode, the size and the pixels in hex. If PIL cannot
    // open the file, the standard output lacks that line and the comparison fails.
    auto result = korrin::testing::runCommand(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.format, im.mode, im.size[0], im.size[1], im.tobytes().hex())\" " +
        korrin::testing::shellQuote(path));
    return result.output;
}

std::string hex(const Bytes& bytes) {
    std::ostringstream out;
    // Two digits per byte, so 5 gives "05" and the text lines up with Python's hex(). The shift
    // and the mask also turn the byte into an int, which would otherwise be printed as a
    // character.
    for (unsigned char b : bytes) out << std::hex << (b >> 4) << (b & 15);
    return out.str();
}

TEST(ImageSaving, png_and_jpeg_files_read_back_with_pil) {
    TempFolder folder;
    const int width = 7, height = 5;
    Bytes rgba;
    for (int i = 0; i < width * height; ++i) {
        // The channels run at different rates, so an exchanged channel shows. Alpha goes from 10
        // to 180 and is never 255, so losing or applying it shows as well.
        rgba.insert(rgba.end(), {uint8_t(i * 7), uint8_t(255 - i * 3), uint8_t(i * 11), uint8_t(i * 5 + 10)});
    }
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);

    Image* image = new Image();
    ASSERT_TRUE(image->initWithRawData(rgba.data(), ssize_t(rgba.size()), width, height, 8));
    EXPECT_TRUE(image->saveToFile(folder.file("a.png"), false));
    EXPECT_EQ(pilReadBack(folder.file("a.png")), "PNG RGBA 7 5 " + hex(rgba) + "\n");
    EXPECT_TRUE(image->saveToFile(folder.file("b.png"), true));
    EXPECT_EQ(pilReadBack(folder.file("b.png")), "PNG RGB 7 5 " + hex(rgb) + "\n") << "alpha dropped";
    EXPECT_TRUE(image->saveToFile(folder.file("c.JPG"), false)) << "the extension is compared lower-cased";
    // JPEG is lossy, so only the 13 characters before the pixels are compared.
    EXPECT_EQ(pilReadBack(folder.file("c.JPG")).substr(0, 13), "JPEG RGB 7 5 ");
    EXPECT_FALSE(image->saveToFile(folder.file("d.jpeg"), false));
    EXPECT_FALSE(image->saveToFile(folder.file("e.bmp"), false));
    EXPECT_FALSE(image->saveToFile(folder.file("no/such/folder/f.png"), false));
    image->release();

    Image* empty = new Image();
    EXPECT_FALSE(empty->initWithRawData(rgba.data(), ssize_t(rgba.size()), 0, height, 8));
    EXPECT_EQ(empty->getData(), nullptr);
    // One byte less than 7 x 5 x 4 = 140. The object is the one refused above for width 0, and it
    // still has no pixels when saveToFile is tried below.
    EXPECT_FALSE(empty->initWithRawData(rgba.data(), ssize_t(rgba.size()) - 1, width, height, 8))
        << "a buffer shorter than width x height x 4 is refused";
    EXPECT_FALSE(empty->saveToFile(folder.file("g.png"), false)) << "nothing to save";
    empty->release();
}

}  // namespace
