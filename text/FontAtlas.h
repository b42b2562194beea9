// Glyph atlases: 1024 x 1024 alpha pages that one face's glyphs are packed
// into in shelf rows, the letter table that says where each character lies,
// and the process-wide cache that shares one atlas among all labels with the
// same font file (full path), whole pixel size and glyph kind (plain or
// distance field).
//
// Design decisions:
// - 2-pixel gutter: a page's first glyph sits at (2, 2), every glyph is
//   followed by 2 free columns and every row by 2 free lines.
// - A glyph that could not fit even an empty page, or whose pixels are not a
//   whole bitmap in the page's mode, is refused with a log line (no letter),
//   so it never opens page after page.
// - Letters are never evicted; full pages keep their textures until the
//   atlas dies. Texture uploads send only the changed rows, at full width.
// - The cache holds weak pointers: the labels' layouts keep atlases alive.
//
// Threading: main thread only (GL); nothing is locked.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/math/Geometry.h"
#include "text/FontFreeType.h"

namespace korrin {

namespace renderer {
class Texture2D;
}

struct LabelLayoutInfo;

class FontAtlasFrame {
public:
    FontAtlasFrame() = default;
    virtual ~FontAtlasFrame();
    FontAtlasFrame(FontAtlasFrame&& other) noexcept;
    FontAtlasFrame& operator=(FontAtlasFrame&& other) noexcept;
    FontAtlasFrame(const FontAtlasFrame&) = delete;
    FontAtlasFrame& operator=(const FontAtlasFrame&) = delete;

    void reset(GlyphPixelMode mode, int pageWidth, int pageHeight);
    bool hasSpace(int w, int h);
    // 0 when placed (out = x, y, w, h of the place), 1 when the page is full.
    int appendData(int w, int h, const std::vector<uint8_t>& bytes, Rect& out);
    // Made on the first call; uploads the dirty rows.
    renderer::Texture2D* getTexture();

    const std::vector<uint8_t>& getData() const { return data; }
    std::vector<uint8_t>& getData() { return data; }
    bool isDirty() const { return dirty != 0; }
    const Rect& getDirtyRect() const { return dirtyRect; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getX() const { return x; }
    int getY() const { return y; }
    int getRowHeight() const { return rowHeight; }
    GlyphPixelMode getPixelMode() const { return pixelMode; }

    static constexpr int gutter = 2;

private:
    void releaseTexture();

    std::vector<uint8_t> data;
    uint32_t dirty = 0;
    Rect dirtyRect;
    int width = 0;
    int height = 0;
    int y = gutter;
    int x = gutter;
    int rowHeight = 0;
    GlyphPixelMode pixelMode = GlyphPixelMode::A8;
    renderer::Texture2D* texture = nullptr;
};

struct LetterInfo {
    float u = 0;
    float v = 0;
    float uvWidth = 0;
    float uvHeight = 0;
    Rect rect;
    int pageIndex = -1;
    int xAdvance = 0;
    int margin = 0;
    bool valid = false;
};

class FontAtlas {
public:
    FontAtlas(GlyphPixelMode mode, int pageWidth, int pageHeight, bool sdf);
    virtual ~FontAtlas() = default;

    bool init();
    LetterInfo* getLetter(char32_t code, FontFreeType* face);
    bool prepareLetters(const std::u32string& text, FontFreeType* face);
    bool prepareLetter(char32_t code, const std::shared_ptr<GlyphBitmap>& bitmap);
    void addLetter(char32_t code, const std::shared_ptr<GlyphBitmap>& bitmap, const Rect& placed);
    FontAtlasFrame* getFrame(int pageIndex);

    int getCurrentPageIndex() const { return currentPageIndex; }
    bool isSDF() const { return sdf; }
    size_t letterCount() const { return letters.size(); }

private:
    std::unordered_map<char32_t, LetterInfo> letters{8};
    FontAtlasFrame currentFrame;
    std::vector<FontAtlasFrame> fullFrames;
    int currentPageIndex = 0;
    int pageWidth = 0;
    int pageHeight = 0;
    GlyphPixelMode pixelMode = GlyphPixelMode::A8;
    bool sdf = false;
};

class TTFLabelAtlas {
public:
    TTFLabelAtlas(const std::string& fontPath, float fontSize, LabelLayoutInfo* info);

    bool init();
    const std::string& getFontPath() const { return fontPath; }
    float getFontSize() const { return fontSize; }
    LabelLayoutInfo* getInfo() const { return info; }
    FontAtlas* getFontAtlas() const { return fontAtlas.get(); }
    FontFreeType* getTTF() const { return face.get(); }

    static constexpr int pageSize = 1024;

private:
    std::string fontPath;
    float fontSize = 0;
    LabelLayoutInfo* info = nullptr;
    std::shared_ptr<FontAtlas> fontAtlas;
    std::shared_ptr<FontFreeType> face;
};

class TTFLabelAtlasCache {
public:
    static TTFLabelAtlasCache* getInstance();
    static void destroyInstance();

    std::shared_ptr<TTFLabelAtlas> load(const std::string& fontPath, float fontSize, LabelLayoutInfo* info);
    void unload(const TTFLabelAtlas& atlas);
    void clear();
    static std::string makeKey(const std::string& fontPath, int size, const LabelLayoutInfo* info);
    size_t entryCount() const { return cache.size(); }

private:
    std::unordered_map<std::string, std::weak_ptr<TTFLabelAtlas>> cache;
};

}  // namespace korrin
