// Text layout and its geometry: a label's text is laid out in lines from the
// shared glyph atlas (kerning, wrapping, alignment, overflow: clamp, shrink
// or resize height, underline), and filled as quads into middleware mesh
// buffers, one draw range per atlas page and group (shadow first, then text).
// Coordinates are label pixels, y up, around the label's anchor.
//
// Design decisions:
// - A group item holds at most 16,383 quads (65,532 vertices, within one GPU
//   buffer of 16-bit indices); more quads of the same page start a new item.
// - Every fill follows a fresh lay-out: filling moves and scales the glyphs
//   in place.
//
// Threading: main thread only.
#pragma once

#include <cfloat>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/math/Geometry.h"
#include "text/LabelBlocks.h"

namespace korrin {

namespace middleware {
class MeshBuffer;
}
namespace renderer {
class EffectVariant;
class Texture2D;
}

class LabelRenderer;
class TextAssembler;
class TTFLabelAtlas;

struct LabelGlyph {
    Rect rect;
    Rect uv;
    int pageIndex = 0;
    bool ignored = false;
};

struct LabelLine {
    float minX = FLT_MAX, minY = FLT_MAX;
    float maxX = -FLT_MAX, maxY = -FLT_MAX;
    float offsetX = 0, offsetY = 0;
    std::vector<LabelGlyph> glyphs;
    bool clipped = false;

    bool empty() const { return glyphs.empty(); }
    float width() const { return glyphs.empty() ? 0 : maxX - minX; }
    // The width the line would have with a glyph spanning x0 .. x1.
    float widthWith(float x0, float x1) const;
    void addGlyph(int pageIndex, const Rect& rect, const Rect& uv);
    Rect getRect() const;
    void clip(const Rect& box);
};

class TextRenderGroupItem {
public:
    explicit TextRenderGroupItem(renderer::Texture2D* texture);
    virtual ~TextRenderGroupItem();

    void addQuad(const Rect& rect, const Rect& uv, uint32_t color, bool italic);
    // Writes the indices of quads added since the last call and uploads.
    void upload();

    middleware::MeshBuffer* getMeshBuffer() const { return meshBuffer.get(); }
    renderer::Texture2D* getTexture() const { return texture; }
    int getQuadCount() const { return quadCount; }
    bool isFull() const { return quadCount >= maxQuads; }

    static constexpr int maxQuads = 16383;
    static constexpr float italicShear = 0.21255f;

private:
    std::unique_ptr<middleware::MeshBuffer> meshBuffer;
    renderer::Texture2D* texture = nullptr;
    int quadCount = 0;
    int indexedQuads = 0;
};

class TextRenderGroup {
public:
    void addQuad(renderer::Texture2D* texture, const Rect& rect, const Rect& uv, const uint32_t* color, bool italic);
    void reset();
    // Hands one draw range per item to the assembler from `index` on; the next free index.
    int fill(TextAssembler* assembler, int index, renderer::EffectVariant* effectTemplate);
    size_t itemCount() const;
    std::vector<TextRenderGroupItem*> items() const;

private:
    // Per page texture, in the order the pages were first used.
    std::vector<renderer::Texture2D*> order;
    std::unordered_map<renderer::Texture2D*, std::vector<std::shared_ptr<TextRenderGroupItem>>> itemsByTexture;
};

class LabelLayout {
public:
    explicit LabelLayout(LabelRenderer* owner = nullptr);
    virtual ~LabelLayout();

    bool init(const std::string& fontPath, const std::string& text, float fontSize, float fontSizeRetina,
              LabelLayoutInfo* info);
    void setString(const std::string& text, bool force);
    bool updateContent();
    void fillAssembler(TextAssembler* assembler, renderer::EffectVariant* effect);

    bool isInited() const { return initialised; }
    const std::vector<LabelLine>& getLines() const { return lines; }
    float getFontScale() const { return fontScale; }
    float getContentScale() const { return contentScale; }
    float getMaxLineWidth() const { return maxLineWidth; }
    TTFLabelAtlas* getAtlas() const { return atlas.get(); }
    TextRenderGroup* getTextGroup() const { return textGroup.get(); }
    TextRenderGroup* getShadowGroup() const { return shadowGroup.get(); }

private:
    // Calls the component's node's setContentSize (overflow 0 and 3).
    void reportContentSize(float width, float height) const;
    renderer::Texture2D* pageTexture(int pageIndex) const;

    std::string text;
    std::u32string text32;
    std::string fontPath;
    float fontSize = 0;
    float atlasFontSize = 0;
    float fontScale = 1.0f;
    float contentScale = 1.0f;
    LabelLayoutInfo* info = nullptr;
    std::shared_ptr<TTFLabelAtlas> atlas;
    bool kerningEnabled = true;
    bool initialised = false;
    std::vector<LabelLine> lines;
    std::shared_ptr<TextRenderGroup> textGroup;
    std::shared_ptr<TextRenderGroup> shadowGroup;
    LabelRenderer* owner = nullptr;
    float maxLineWidth = 0;
};

}  // namespace korrin
