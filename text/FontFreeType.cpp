/*
 * Turns character codes into pixel bitmaps by way of FreeType. A single library object keeps each
 * font file's bytes by path; a face opens on those shared bytes, picks a character map and sets
 * its size, and only then can it render or report kerning. Rendering copies FreeType's slot bitmap
 * into a packed buffer, widening one-bit pixels to 8-bit coverage, and optionally makes a distance
 * field from it. FreeType's 26.6 fixed-point metrics become whole pixels with a shift by 6.
 */
#include "text/FontFreeType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/FileUtils.h"
#include "platform/Log.h"

namespace korrin {

int getBytesPerPixel(GlyphPixelMode mode)
{
    switch (mode) {
    case GlyphPixelMode::AI88: return 2;
    case GlyphPixelMode::A8: return 1;
    case GlyphPixelMode::RGB888: return 3;
    case GlyphPixelMode::BGRA8888: return 4;
    default: return 0;
    }
}

namespace {

// One-bit bitmaps come out as INVALID here, so getGlyphBitmap tests for them separately.
GlyphPixelMode pixelModeOf(unsigned char freetypeMode)
{
    switch (freetypeMode) {
    case FT_PIXEL_MODE_GRAY: return GlyphPixelMode::A8;
    case FT_PIXEL_MODE_LCD: return GlyphPixelMode::RGB888;
    case FT_PIXEL_MODE_BGRA: return GlyphPixelMode::BGRA8888;
    default: return GlyphPixelMode::INVALID;
    }
}

// The bitmap's rows packed at bytesPerRow each, read at FreeType's pitch.
std::vector<uint8_t> packedRows(const FT_Bitmap& bitmap, size_t bytesPerRow)
{
    std::vector<uint8_t> packed;
    const size_t stride = size_t(std::abs(bitmap.pitch));
    if (!bitmap.buffer || bytesPerRow == 0 || stride < bytesPerRow) return packed;
    // With 5-byte rows at pitch 8, rows are read from offsets 0, 8, 16 and land at 0, 5, 10.
    packed.resize(bytesPerRow * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        std::memcpy(packed.data() + row * bytesPerRow, bitmap.buffer + row * stride, bytesPerRow);
    }
    return packed;
}

// A one-bit-per-pixel strike as 8-bit coverage (0 or 255).
std::vector<uint8_t> widenedMono(const FT_Bitmap& bitmap)
{
    std::vector<uint8_t> gray(size_t(bitmap.width) * bitmap.rows);
    const size_t stride = size_t(std::abs(bitmap.pitch));
    if (!bitmap.buffer || stride * 8 < bitmap.width) return {};
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const uint8_t* bits = bitmap.buffer + row * stride;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            // The highest bit is the leftmost pixel: column 10 reads byte 1 with mask 0x20.
            gray[row * bitmap.width + column] = (bits[column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
        }
    }
    return gray;
}

}  // namespace

// ---- FontFreeTypeLibrary ----

FontFreeTypeLibrary::FontFreeTypeLibrary() { FT_Init_FreeType(&library); }

FontFreeTypeLibrary::~FontFreeTypeLibrary()
{
    fontCache.clear();
    if (library) FT_Done_FreeType(library);
}

FontFreeTypeLibrary* FontFreeTypeLibrary::instance()
{
    // Made with the first face, kept until the process ends.
    static std::shared_ptr<FontFreeTypeLibrary> shared = std::make_shared<FontFreeTypeLibrary>();
    return shared.get();
}

std::shared_ptr<Data> FontFreeTypeLibrary::fontData(const std::string& path)
{
    auto found = fontCache.find(path);
    if (found != fontCache.end()) return found->second;
    // Stored whatever it holds: an unreadable file is not read again.
    auto data = std::make_shared<Data>(FileUtils::getInstance()->getDataFromFile(path));
    fontCache.emplace(path, data);
    return data;
}

// ---- FontFreeType ----

FontFreeType::FontFreeType(const std::string& path, float size, LabelLayoutInfo* layoutInfo)
    : info(layoutInfo), fontSize(size), fontPath(path)
{
    FontFreeTypeLibrary::instance();
}

FontFreeType::~FontFreeType()
{
    if (stroker) FT_Stroker_Done(stroker);
    if (face) FT_Done_Face(face);
    // Let go only after FT_Done_Face, because the open face still points into these bytes.
    fontData.reset();
}

bool FontFreeType::loadFont()
{
    FontFreeTypeLibrary* library = FontFreeTypeLibrary::instance();
    std::shared_ptr<Data> bytes = library->fontData(fontPath);
    FT_Face opened = nullptr;
    if (!bytes->getBytes() || bytes->getSize() <= 0 ||
        FT_New_Memory_Face(*library->getLibrary(), bytes->getBytes(), FT_Long(bytes->getSize()), 0, &opened)) {
        log("[error] failed to parse font %s", fontPath.c_str());
        return false;
    }
    // From here the destructor closes the face, so the later failure returns need no cleanup.
    face = opened;
    fontData = bytes;  // FreeType reads the bytes in place

    // Without a Unicode map, the first charmap whose encoding is not NONE is used, and character
    // codes are then looked up in that encoding.
    if (FT_Select_Charmap(face, encoding)) {
        FT_Encoding fallback = FT_ENCODING_NONE;
        for (FT_Int i = 0; i < face->num_charmaps; ++i) {
            if (face->charmaps[i]->encoding != FT_ENCODING_NONE) {
                fallback = face->charmaps[i]->encoding;
                break;
            }
        }
        if (fallback == FT_ENCODING_NONE) return false;
        encoding = fallback;
        if (FT_Select_Charmap(face, encoding)) return false;
    }
    // FreeType counts 64 units per point, and at 72 dpi a point is one pixel, so size 20 becomes
    // 1280 units and a 20-pixel em.
    const auto size26_6 = FT_F26Dot6(fontSize * 64.0f);
    if (FT_Set_Char_Size(face, size26_6, size26_6, FT_UInt(dpi), FT_UInt(dpi))) return false;
    // The descender is negative below the baseline, so subtracting it adds its depth: 1216 and
    // -320 give 1536, or 24 pixels.
    lineHeight = float((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    return true;
}

std::shared_ptr<GlyphBitmap> FontFreeType::getGlyphBitmap(char32_t code, bool sdf)
{
    // A character the font lacks still loads, as glyph 0, the font's missing-glyph shape. The next
    // load overwrites the slot, so the pixels are copied out below.
    if (!face || FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT)) return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Glyph_Metrics& metrics = slot->metrics;
    const auto bearingX = int(metrics.horiBearingX >> 6);
    const auto bearingY = int(metrics.horiBearingY >> 6);
    const auto metricWidth = int(metrics.width >> 6);
    const auto metricHeight = int(metrics.height >> 6);
    const auto advance = int(metrics.horiAdvance >> 6);
    const FT_Bitmap& bitmap = slot->bitmap;
    const auto width = int(bitmap.width);
    const auto rows = int(bitmap.rows);

    GlyphPixelMode mode = pixelModeOf(bitmap.pixel_mode);
    std::vector<uint8_t> pixels;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        pixels = widenedMono(bitmap);
        mode = GlyphPixelMode::A8;
    } else if (mode != GlyphPixelMode::INVALID) {
        pixels = packedRows(bitmap, size_t(width) * size_t(getBytesPerPixel(mode)));
    }

    auto glyph = std::make_shared<GlyphBitmap>();
    glyph->xAdvance = advance;
    glyph->pixelMode = mode;
    if (!sdf) {
        glyph->width = width;
        glyph->height = rows;
        glyph->data = std::move(pixels);
        // FreeType measures the top upwards from the baseline and the rect's y runs the other way:
        // a bearing of 15 gives -15.
        glyph->rect = Rect(float(bearingX), float(-bearingY), float(metricWidth), float(metricHeight));
        return glyph;
    }
    // A field needs one coverage byte per pixel.
    if (mode != GlyphPixelMode::A8 || pixels.size() != size_t(width) * size_t(rows)) return nullptr;
    // A fifth of the longer side, at least 3: a 12 x 24 glyph gets 4 and becomes a 20 x 32 field.
    // The rect grows by the same amount but keeps the bare glyph's origin.
    const int m = std::max(3, int(std::max(0.2 * rows, 0.2 * width)));
    glyph->width = width + 2 * m;
    glyph->height = rows + 2 * m;
    glyph->margin = m;
    glyph->data = makeDistanceField(pixels.data(), width, rows, m);
    glyph->rect = Rect(float(bearingX), float(-bearingY), float(metricWidth + 2 * m), float(metricHeight + 2 * m));
    return glyph;
}

int FontFreeType::getKerningBetween(char32_t first, char32_t second) const
{
    if (!face) return 0;
    const FT_UInt left = FT_Get_Char_Index(face, FT_ULong(first));
    // Index 0 means that the font has no such character.
    if (!left) return 0;
    const FT_UInt right = FT_Get_Char_Index(face, FT_ULong(second));
    if (!right) return 0;
    FT_Vector kerning{};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning)) return 0;
    return int(kerning.x >> 6);
}

// For the text AV, element 1 holds the kerning between A and V. Empty text gives an empty vector,
// not null, when the face has kerning.
std::unique_ptr<std::vector<int>> FontFreeType::getKerningForText(const std::u32string& text) const
{
    if (!face || !FT_HAS_KERNING(face)) return nullptr;
    auto kerning = std::make_unique<std::vector<int>>(text.size(), 0);
    for (size_t i = 1; i < text.size(); ++i) (*kerning)[i] = getKerningBetween(text[i - 1], text[i]);
    return kerning;
}

int FontFreeType::getAscender() const { return face ? int(face->size->metrics.ascender >> 6) : 0; }

// The string belongs to the face and dies with this object.
const char* FontFreeType::getFamilyName() const { return face ? face->family_name : nullptr; }

}  // namespace korrin
