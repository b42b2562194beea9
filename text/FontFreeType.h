// One TrueType/OpenType face of one font file at one pixel size, opened with
// FreeType from the file's bytes in memory. It renders single characters as
// plain coverage bitmaps or as signed distance fields and reports kerning.
// Faces are made by the label atlases (one per cached atlas); the bytes of a
// font file are read once per path and shared by every face of it.
//
// Design decisions:
// - Bitmap rows are read at FreeType's pitch (its row stride), never assumed
//   packed; the result is packed, width x bytes-per-pixel bytes per row.
// - Monochrome strikes are widened to 8-bit coverage; other pixel modes give
//   plain glyphs with no data (mode INVALID) and no distance field.
// - Distance fields: 128 at the outline, 16 steps per pixel, inside above.
//
// Threading: faces on the main thread only; makeDistanceField on any thread
// (its scratch arrays are per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include "base/Data.h"
#include "base/math/Geometry.h"

namespace korrin {

struct LabelLayoutInfo;

enum class GlyphPixelMode { AI88 = 0, A8 = 1, RGB888 = 2, BGRA8888 = 3, INVALID = 4 };

int getBytesPerPixel(GlyphPixelMode mode);

struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int margin = 0;
    std::vector<uint8_t> data;
    Rect rect;
    int xAdvance = 0;
    GlyphPixelMode pixelMode = GlyphPixelMode::INVALID;
};

class FontFreeTypeLibrary {
public:
    FontFreeTypeLibrary();
    ~FontFreeTypeLibrary();
    FontFreeTypeLibrary(const FontFreeTypeLibrary&) = delete;
    FontFreeTypeLibrary& operator=(const FontFreeTypeLibrary&) = delete;

    FT_Library* getLibrary() { return &library; }
    // The font file's bytes, read on the first call for this exact path.
    std::shared_ptr<Data> fontData(const std::string& path);
    size_t cachedFontCount() const { return fontCache.size(); }

    static FontFreeTypeLibrary* instance();

private:
    std::unordered_map<std::string, std::shared_ptr<Data>> fontCache;
    FT_Library library = nullptr;
};

class FontFreeType {
public:
    FontFreeType(const std::string& fontPath, float fontSize, LabelLayoutInfo* info);
    virtual ~FontFreeType();
    FontFreeType(const FontFreeType&) = delete;
    FontFreeType& operator=(const FontFreeType&) = delete;

    bool loadFont();
    std::shared_ptr<GlyphBitmap> getGlyphBitmap(char32_t code, bool sdf);
    int getKerningBetween(char32_t first, char32_t second) const;
    // Kerning before each character (element 0 is 0); null without a kerning table.
    std::unique_ptr<std::vector<int>> getKerningForText(const std::u32string& text) const;

    float getLineHeight() const { return lineHeight; }
    int getAscender() const;
    const char* getFamilyName() const;
    FT_Encoding getEncoding() const { return encoding; }
    float getFontSize() const { return fontSize; }

private:
    LabelLayoutInfo* info = nullptr;
    float fontSize = 0;
    float lineHeight = 0;
    std::string fontPath;
    std::shared_ptr<Data> fontData;
    FT_Face face = nullptr;
    FT_Stroker stroker = nullptr;
    FT_Encoding encoding = FT_ENCODING_UNICODE;
    int dpi = 72;
};

// The distance field of a width x rows 8-bit coverage bitmap with a margin of
// m pixels on every side: (width + 2m) x (rows + 2m) bytes.
std::vector<uint8_t> makeDistanceField(const uint8_t* coverage, int width, int rows, int margin);

}  // namespace korrin
