/*
 * Turns characters into places on texture pages. A letter lookup that misses has the face render a
 * bitmap, which is checked, copied into the current page and recorded with its texture
 * coordinates; a full page joins the list of full ones and a fresh page takes over. Copying only
 * marks an area dirty, and the pixels reach the texture when it is next asked for. Label atlases
 * pair a face with such pages, and a keyed cache shares the pair.
 */
#include "text/FontAtlas.h"

#include <cstring>

#include "base/FileUtils.h"
#include "platform/Log.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/Texture2D.h"
#include "text/LabelBlocks.h"

namespace korrin {

// ---- FontAtlasFrame ----

FontAtlasFrame::~FontAtlasFrame() { releaseTexture(); }

FontAtlasFrame::FontAtlasFrame(FontAtlasFrame&& other) noexcept { *this = std::move(other); }

// Nulls the source's texture pointer so that just one frame releases it. The source is left
// without pixels and needs a reset before it takes another glyph.
FontAtlasFrame& FontAtlasFrame::operator=(FontAtlasFrame&& other) noexcept
{
    if (this == &other) return *this;
    releaseTexture();
    data = std::move(other.data);
    other.data.clear();
    dirty = other.dirty;
    dirtyRect = other.dirtyRect;
    width = other.width;
    height = other.height;
    y = other.y;
    x = other.x;
    rowHeight = other.rowHeight;
    pixelMode = other.pixelMode;
    texture = other.texture;
    other.texture = nullptr;
    return *this;
}

void FontAtlasFrame::releaseTexture()
{
    if (texture) texture->release();
    texture = nullptr;
}

void FontAtlasFrame::reset(GlyphPixelMode mode, int pageWidth, int pageHeight)
{
    rowHeight = 0;
    pixelMode = mode;
    width = pageWidth;
    height = pageHeight;
    x = gutter;
    y = gutter;
    data.assign(size_t(width) * size_t(height) * size_t(getBytesPerPixel(mode)), 0);
    // Cleared before the texture is made, which sends the zeroed pixels whole; a leftover dirty
    // rectangle would cause a second upload.
    dirty = 0;
    releaseTexture();  // a reset page gets a new, empty texture
    getTexture();
}

// A true result may move the cursor to a new row; false leaves it untouched. With width 1024, x =
// 1000 and w = 30, only 24 of the 32 needed columns remain, so from y = 2 and row height 20 the
// next row starts at y = 24.
bool FontAtlasFrame::hasSpace(int w, int h)
{
    if (width - x >= w + gutter && height - y >= h + gutter) return true;
    if (width < w + gutter) return false;
    if (height - rowHeight - y < h + gutter) return false;
    x = gutter;
    y = y + rowHeight + gutter;
    rowHeight = 0;
    return true;
}

int FontAtlasFrame::appendData(int w, int h, const std::vector<uint8_t>& bytes, Rect& out)
{
    if (!hasSpace(w, h)) return 1;
    const size_t bpp = size_t(getBytesPerPixel(pixelMode));
    const size_t rowBytes = size_t(w) * bpp;
    for (int i = 0; i < h; ++i) {
        std::memcpy(data.data() + (size_t(y + i) * size_t(width) + size_t(x)) * bpp, bytes.data() + i * rowBytes,
                    rowBytes);
    }
    const Rect placed{float(x), float(y), float(w), float(h)};
    if (dirty) {
        dirtyRect.merge(placed);
    } else {
        dirty = 1;
        dirtyRect = placed;
    }
    out = placed;
    rowHeight = std::max(rowHeight, h);
    x += w + gutter;
    return 0;
}

renderer::Texture2D* FontAtlasFrame::getTexture()
{
    const int bpp = getBytesPerPixel(pixelMode);
    if (!texture) {
        renderer::TextureOptions options;
        options.width = uint16_t(width);
        options.height = uint16_t(height);
        options.glInternalFormat = GL_ALPHA;
        options.glFormat = GL_ALPHA;
        options.glType = GL_UNSIGNED_BYTE;
        options.bpp = uint8_t(8 * bpp);
        options.images.push_back({data.data(), uint32_t(data.size())});
        texture = new renderer::Texture2D();
        texture->init(renderer::DeviceGraphics::getInstance(), options);
    }
    if (dirty) {
        const int top = int(dirtyRect.origin.y);
        const int rows = int(dirtyRect.size.height);
        renderer::TextureSubImageOption option;
        option.x = 0;
        option.y = uint16_t(top);
        option.width = uint16_t(width);
        option.height = uint16_t(rows);
        // Whole rows are contiguous, so no stride is needed: on a 1024-wide A8 page, dirty rows 2
        // to 21 start at byte 2048 and take 20480 bytes.
        option.data = data.data() + size_t(top) * size_t(width) * size_t(bpp);
        option.length = uint32_t(size_t(bpp) * size_t(width) * size_t(rows));
        texture->updateSubImage(option);
    }
    dirty = 0;
    return texture;
}

// ---- FontAtlas ----

FontAtlas::FontAtlas(GlyphPixelMode mode, int width, int height, bool distanceField)
    : pageWidth(width), pageHeight(height), pixelMode(mode), sdf(distanceField)
{
}

bool FontAtlas::init()
{
    currentFrame.reset(pixelMode, pageWidth, pageHeight);
    letters = std::unordered_map<char32_t, LetterInfo>(8);
    return true;
}

// Use the pointer before another page opens: the vector may then move its frames, and currentFrame
// stands for the next index.
FontAtlasFrame* FontAtlas::getFrame(int pageIndex)
{
    if (pageIndex == currentPageIndex) return &currentFrame;
    if (pageIndex < 0 || size_t(pageIndex) >= fullFrames.size()) return nullptr;
    return &fullFrames[size_t(pageIndex)];
}

bool FontAtlas::prepareLetter(char32_t code, const std::shared_ptr<GlyphBitmap>& bitmap)
{
    if (letters.count(code)) return true;
    if (!bitmap) return false;
    const int w = bitmap->width, h = bitmap->height;
    const int gutter = FontAtlasFrame::gutter;
    if (w < 0 || h < 0 || w + gutter > pageWidth || h + 2 * gutter > pageHeight) {
        log("[error] glyph %u of %d x %d pixels cannot fit a %d x %d atlas page", unsigned(code), w, h, pageWidth,
            pageHeight);
        return false;
    }
    const size_t needed = size_t(w) * size_t(h) * size_t(getBytesPerPixel(pixelMode));
    // A blank glyph such as a space needs no bytes, so its mode is ignored and it still gets a
    // letter with its advance.
    if ((needed > 0 && bitmap->pixelMode != pixelMode) || bitmap->data.size() < needed) {
        log("[error] glyph %u has no %d x %d bitmap the atlas can copy", unsigned(code), w, h);
        return false;
    }
    // Ends by the second pass at the latest, since the size check above guarantees room on an
    // empty page.
    for (;;) {
        Rect placed;
        if (currentFrame.appendData(w, h, bitmap->data, placed) == 0) {
            addLetter(code, bitmap, placed);
            return true;
        }
        fullFrames.push_back(std::move(currentFrame));
        ++currentPageIndex;
        currentFrame.reset(pixelMode, pageWidth, pageHeight);
    }
}

void FontAtlas::addLetter(char32_t code, const std::shared_ptr<GlyphBitmap>& bitmap, const Rect& r)
{
    LetterInfo& letter = letters[code];
    letter.valid = true;
    letter.pageIndex = currentPageIndex;
    letter.xAdvance = bitmap->xAdvance;
    letter.rect = bitmap->rect;
    letter.margin = bitmap->margin;
    const auto width = float(pageWidth), height = float(pageHeight);
    // The sampled area reaches half a pixel beyond the glyph on each side, into the gutter. A
    // 10-pixel-wide glyph at x = 2 on a 1024 page gets u = 1.5 / 1024 and uvWidth = 11 / 1024.
    letter.u = (r.origin.x - 0.5f) / width;
    letter.v = (r.origin.y - 0.5f) / height;
    letter.uvWidth = (r.size.width + 1) / width;
    letter.uvHeight = (r.size.height + 1) / height;
}

// The pointer survives later insertions, as unordered_map does not move its elements. A failed
// glyph is not remembered, so the next call tries it again.
LetterInfo* FontAtlas::getLetter(char32_t code, FontFreeType* face)
{
    auto found = letters.find(code);
    if (found != letters.end()) return &found->second;
    if (!face) return nullptr;
    auto bitmap = face->getGlyphBitmap(code, sdf);
    if (!bitmap || !prepareLetter(code, bitmap)) return nullptr;
    return &letters.at(code);
}

bool FontAtlas::prepareLetters(const std::u32string& text, FontFreeType* face)
{
    bool all = true;
    for (char32_t code : text) {
        if (letters.count(code)) continue;
        auto bitmap = face ? face->getGlyphBitmap(code, sdf) : nullptr;
        if (!bitmap) {
            all = false;
            continue;
        }
        // prepareLetter stands first so that an earlier failure does not short-circuit it and
        // leave later characters without letters.
        all = prepareLetter(code, bitmap) && all;
    }
    return all;
}

// ---- TTFLabelAtlas ----

TTFLabelAtlas::TTFLabelAtlas(const std::string& path, float size, LabelLayoutInfo* layoutInfo)
    : fontPath(path), fontSize(size), info(layoutInfo)
{
}

bool TTFLabelAtlas::init()
{
    face = std::make_shared<FontFreeType>(fontPath, fontSize, info);
    if (!face->loadFont()) return false;
    // Reached only once the font has loaded, so a failed load allocates no page.
    fontAtlas = std::make_shared<FontAtlas>(GlyphPixelMode::A8, pageSize, pageSize, usesDistanceField(info));
    fontAtlas->init();
    return true;
}

// ---- TTFLabelAtlasCache ----

namespace {
TTFLabelAtlasCache* cacheInstance = nullptr;
}

TTFLabelAtlasCache* TTFLabelAtlasCache::getInstance()
{
    if (!cacheInstance) cacheInstance = new TTFLabelAtlasCache();
    return cacheInstance;
}

void TTFLabelAtlasCache::destroyInstance()
{
    delete cacheInstance;
    cacheInstance = nullptr;
}

// Size 24 with a bold layout gives s:24/sdf:1/p: plus the full path. Outline width is left out, so
// outlines of 2 and 5 share one atlas.
std::string TTFLabelAtlasCache::makeKey(const std::string& fontPath, int size, const LabelLayoutInfo* info)
{
    char key[512];
    std::snprintf(key, sizeof key, "s:%d/sdf:%d/p:%s", size, usesDistanceField(info) ? 1 : 0,
                  FileUtils::getInstance()->fullPathForFilename(fontPath).c_str());
    return key;
}

std::shared_ptr<TTFLabelAtlas> TTFLabelAtlasCache::load(const std::string& fontPath, float fontSize,
                                                        LabelLayoutInfo* info)
{
    const int size = wholePixels(fontSize);
    // A new key gets an empty slot here. It stays empty if init fails, so the next load tries
    // again.
    std::weak_ptr<TTFLabelAtlas>& entry = cache[makeKey(fontPath, size, info)];
    if (auto live = entry.lock()) return live;
    auto atlas = std::make_shared<TTFLabelAtlas>(fontPath, float(size), info);
    if (!atlas->init()) return nullptr;
    entry = atlas;
    return atlas;
}

void TTFLabelAtlasCache::unload(const TTFLabelAtlas& atlas)
{
    cache.erase(makeKey(atlas.getFontPath(), wholePixels(atlas.getFontSize()), atlas.getInfo()));
}

// Atlases still held elsewhere live on, but the next load of the same key builds a second one.
void TTFLabelAtlasCache::clear() { cache.clear(); }

}  // namespace korrin
