/*
 * Turns a label's UTF-8 text into positioned glyph rectangles and then into textured quads.
 * LabelLayout's init loads the atlas and creates the groups, so it must come first; updateContent
 * then builds the lines and keeps their placement as per-line offsets. fillAssembler folds those
 * offsets and contentScale into the glyphs and adds them to a TextRenderGroup for the shadow and
 * one for the text. A group sorts quads by atlas page into items with their own mesh buffers,
 * which its fill hands to the assembler with an effect for each.
 */
#include "text/LabelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/StringUtils.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "renderer/EffectVariant.h"
#include "renderer/Pass.h"
#include "renderer/Texture2D.h"
#include "text/FontAtlas.h"
#include "text/LabelRenderer.h"
#include "text/TextAssembler.h"

namespace korrin {

using renderer::Technique;

// ---- LabelLine ----

float LabelLine::widthWith(float x0, float x1) const
{
    if (glyphs.empty()) return x1 - x0;
    return std::max(maxX, x1) - std::min(minX, x0);
}

void LabelLine::addGlyph(int pageIndex, const Rect& rect, const Rect& uv)
{
    glyphs.push_back({rect, uv, pageIndex, false});
    minX = std::min(minX, rect.getMinX());
    minY = std::min(minY, rect.getMinY());
    maxX = std::max(maxX, rect.getMaxX());
    maxY = std::max(maxY, rect.getMaxY());
}

Rect LabelLine::getRect() const { return Rect(minX + offsetX, minY + offsetY, maxX - minX, maxY - minY); }

namespace {

bool containsBothCorners(const Rect& box, const Rect& r)
{
    return box.containsPoint(Vec2(r.getMinX(), r.getMinY())) && box.containsPoint(Vec2(r.getMaxX(), r.getMaxY()));
}

Rect intersection(const Rect& a, const Rect& b)
{
    const float x0 = std::max(a.getMinX(), b.getMinX()), y0 = std::max(a.getMinY(), b.getMinY());
    const float x1 = std::min(a.getMaxX(), b.getMaxX()), y1 = std::min(a.getMaxY(), b.getMaxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

// Cuts the line to box after alignment. Glyphs that are kept get the offsets added to their rects,
// so the offsets are zeroed at the end; otherwise a fill would move them twice. A line wholly
// outside keeps its rects and offsets, and fill skips it by its clipped flag.
void LabelLine::clip(const Rect& box)
{
    if (!box.intersectsRect(getRect())) {
        clipped = true;
        return;
    }
    for (LabelGlyph& glyph : glyphs) {
        const Rect g(glyph.rect.origin.x + offsetX, glyph.rect.origin.y + offsetY, glyph.rect.size.width,
                     glyph.rect.size.height);
        if (!box.intersectsRect(g)) {
            glyph.ignored = true;
            continue;
        }
        if (containsBothCorners(box, g)) {
            glyph.rect = g;
            continue;
        }
        const Rect cut = intersection(g, box);
        Rect& uv = glyph.uv;
        // The texture rect is cut in the same proportion as the glyph. For a glyph at x 0 to 10
        // and a box starting at 4, the uv origin moves by 0.4 of the uv width and 0.6 of that
        // width remains.
        if (g.size.width > 0) {
            uv.origin.x += (cut.origin.x - g.origin.x) / g.size.width * uv.size.width;
            uv.size.width *= cut.size.width / g.size.width;
        }
        if (g.size.height > 0) {
            // With height 10 and the lowest 3 cut away, the uv origin moves by 1 - 0.7 - 0.3 = 0
            // of its height, since v starts at the glyph's top. With the top 3 cut away, it moves
            // by 1 - 0.7 - 0 = 0.3.
            const float newHeight = cut.size.height / g.size.height * uv.size.height;
            // Texture v grows downwards while y grows upwards.
            uv.origin.y += uv.size.height - newHeight - (cut.origin.y - g.origin.y) / g.size.height * uv.size.height;
            uv.size.height = newHeight;
        }
        glyph.rect = cut;
    }
    offsetX = offsetY = 0;
}

// ---- TextRenderGroupItem ----

TextRenderGroupItem::TextRenderGroupItem(renderer::Texture2D* pageTexture)
    : meshBuffer(std::make_unique<middleware::MeshBuffer>(middleware::VF_XYUVC, 384, 128)), texture(pageTexture)
{
}

TextRenderGroupItem::~TextRenderGroupItem() = default;

void TextRenderGroupItem::addQuad(const Rect& rect, const Rect& uv, uint32_t color, bool italic)
{
    middleware::IOBuffer& vb = meshBuffer->getVB();
    vb.ensureSpace(4 * 20, true);
    // The top edge moves right and the bottom edge left by this amount, so the quad leans about
    // its centre: a height of 20 gives 4.251 each way.
    const float shear = italic ? italicShear * rect.size.height : 0.0f;
    const float minX = rect.getMinX(), maxX = rect.getMaxX(), minY = rect.getMinY(), maxY = rect.getMaxY();
    const float u0 = uv.getMinX(), u1 = uv.getMaxX(), v0 = uv.getMinY(), v1 = uv.getMaxY();
    const float vertices[4][4] = {
        {minX + shear, maxY, u0, v0}, {maxX + shear, maxY, u1, v0}, {minX - shear, minY, u0, v1},
        {maxX - shear, minY, u1, v1}};
    for (const auto& vertex : vertices) {
        for (float value : vertex) vb.writeFloat32(value);
        vb.writeUint32(color);
    }
    ++quadCount;
}

void TextRenderGroupItem::upload()
{
    middleware::IOBuffer& ib = meshBuffer->getIB();
    ib.ensureSpace(uint32_t(quadCount - indexedQuads) * 12, true);
    for (int quad = indexedQuads; quad < quadCount; ++quad) {
        // Fits 16 bits as long as callers respect isFull: the last quad is 16382, with vertices
        // 65528 to 65531.
        const auto q = uint16_t(4 * quad);
        // Vertices run top left, top right, bottom left, bottom right; both triangles wind the
        // same way and share a diagonal.
        for (uint16_t index : {q, uint16_t(q + 1), uint16_t(q + 2), uint16_t(q + 1), uint16_t(q + 3), uint16_t(q + 2)}) {
            ib.writeUint16(index);
        }
    }
    indexedQuads = quadCount;
    meshBuffer->uploadVB();
    meshBuffer->uploadIB();
}

// ---- TextRenderGroup ----

void TextRenderGroup::addQuad(renderer::Texture2D* texture, const Rect& rect, const Rect& uv, const uint32_t* color,
                              bool italic)
{
    auto& list = itemsByTexture[texture];
    if (list.empty()) order.push_back(texture);
    if (list.empty() || list.back()->isFull()) list.push_back(std::make_shared<TextRenderGroupItem>(texture));
    list.back()->addQuad(rect, uv, *color, italic);
}

void TextRenderGroup::reset()
{
    for (auto& [texture, list] : itemsByTexture) {
        for (auto& item : list) item->getMeshBuffer()->reset();
    }
    itemsByTexture.clear();
    order.clear();
}

size_t TextRenderGroup::itemCount() const { return items().size(); }

std::vector<TextRenderGroupItem*> TextRenderGroup::items() const
{
    std::vector<TextRenderGroupItem*> all;
    for (renderer::Texture2D* texture : order) {
        for (const auto& item : itemsByTexture.at(texture)) all.push_back(item.get());
    }
    return all;
}

// Each item with quads takes one index, and the returned index lets the next group carry on: a
// shadow on two pages uses 0 and 1, and the text starts at 2.
int TextRenderGroup::fill(TextAssembler* assembler, int index, renderer::EffectVariant* effectTemplate)
{
    for (TextRenderGroupItem* item : items()) {
        if (item->getQuadCount() == 0) continue;
        item->upload();
        middleware::MeshBuffer* mesh = item->getMeshBuffer();
        assembler->updateIABuffer(size_t(index), mesh->getGLVB(), mesh->getGLIB());
        assembler->updateIARange(size_t(index), 0, item->getQuadCount() * 6);
        renderer::EffectVariant* effect = assembler->getEffect(size_t(index));
        if (!effect && effectTemplate) {
            effect = new renderer::EffectVariant();
            effect->copy(effectTemplate);
            assembler->updateEffect(size_t(index), effect);
            effect->release();  // the assembler holds it now
        }
        // An effect the assembler already holds may have been copied from another template, so it
        // is copied again when the first pass's defines key differs.
        if (effect && effectTemplate && !effect->getPasses().empty() && !effectTemplate->getPasses().empty() &&
            effect->getPasses()[0]->getDefinesKey() != effectTemplate->getPasses()[0]->getDefinesKey()) {
            effect->copy(effectTemplate);
        }
        if (effect) effect->setProperty("texture", item->getTexture());
        ++index;
    }
    return index;
}

// ---- LabelLayout ----

LabelLayout::LabelLayout(LabelRenderer* renderer) : owner(renderer) {}

LabelLayout::~LabelLayout() = default;

// Loads the atlas at the larger size and scales glyphs by fontScale: for size 20 and sizeRetina
// 40, an atlas that reports 40 gives 0.5. initialised tells that init ran, not that it succeeded.
// layoutInfo is kept as a pointer and read again by each lay-out and fill, so it must stay valid.
bool LabelLayout::init(const std::string& path, const std::string& content, float size, float sizeRetina,
                       LabelLayoutInfo* layoutInfo)
{
    initialised = true;
    info = layoutInfo;
    atlasFontSize = std::max(size, sizeRetina);
    atlas = TTFLabelAtlasCache::getInstance()->load(path, atlasFontSize, info);
    if (!atlas) return false;
    fontScale = size / atlas->getFontSize();
    textGroup = std::make_shared<TextRenderGroup>();
    // A negative blur means no shadow; 0 still gives one.
    if (info->shadowBlur >= 0) shadowGroup = std::make_shared<TextRenderGroup>();
    text = content;
    fontPath = path;
    fontSize = size;
    text32.clear();
    StringUtils::UTF8ToUTF32(text, text32);
    lines.clear();
    return updateContent();
}

// force lays out unchanged text again, for when the layout block has changed or a fill has moved
// the glyphs. text32 depends on the text alone and is then reused.
void LabelLayout::setString(const std::string& content, bool force)
{
    if (content == text && !force) return;
    if (content != text) {
        text = content;
        text32.clear();
        StringUtils::UTF8ToUTF32(text, text32);
    }
    updateContent();
}

renderer::Texture2D* LabelLayout::pageTexture(int pageIndex) const
{
    FontAtlasFrame* frame = atlas->getFontAtlas()->getFrame(pageIndex);
    return frame ? frame->getTexture() : nullptr;
}

// Sets glyphs on lines from pen 0, aligns the lines with one another, then places the whole block
// by overflow mode: 0 free, 1 clipped to the box, 2 shrunk into it, 3 wrapped to its width. Modes
// 0 and 2 break lines at newlines only.
bool LabelLayout::updateContent()
{
    if (!atlas) return false;
    FontAtlas* fontAtlas = atlas->getFontAtlas();
    FontFreeType* face = atlas->getTTF();
    const float s = fontScale;
    const int W = wholePixels(info->width);
    const int H = wholePixels(info->height);
    const int overflow = info->overflow;
    const bool wrapping = overflow == 3 || (flag(info->wrap) && overflow == 1);
    const float lineHeight = info->lineHeight;

    std::unique_ptr<std::vector<int>> kerning = kerningEnabled ? face->getKerningForText(text32) : nullptr;
    fontAtlas->prepareLetters(text32, face);

    std::vector<LabelLine> laid;
    LabelLine line;
    float penX = 0;
    float lastMargin = 0;
    maxLineWidth = 0;
    // Empty lines are pushed too, so a blank line keeps its row. A move leaves the old bounds in
    // line, hence the fresh LabelLine.
    auto finishLine = [&] {
        if (!line.empty()) maxLineWidth = std::max(maxLineWidth, line.width());
        laid.push_back(std::move(line));
        line = LabelLine();
    };

    for (size_t i = 0; i < text32.size(); ++i) {
        const char32_t c = text32[i];
        if (c == U'\r') {
            penX = 0;
            continue;
        }
        if (c == U'\n') {
            finishLine();
            penX = 0;
            continue;
        }
        LetterInfo* letter = fontAtlas->getLetter(c, face);
        if (!letter) continue;
        const Rect r(letter->rect.origin.x * s, letter->rect.origin.y * s, letter->rect.size.width * s,
                     letter->rect.size.height * s);
        if (kerning) penX += float((*kerning)[i]) * s;
        const float m = float(letter->margin) * s;
        float x = penX - m + r.origin.x;
        // Flips the letter from y down to y up. Scaled origin -18, height 22 and margin 2 put the
        // bottom at 2 - 4 = -2 and the top at 20.
        const float y = m - (r.origin.y + r.size.height);
        // Breaks before the glyph that would make the line too wide, with no search for a word
        // boundary. With W 100, a line starting at 0 and a glyph at 93 to 103, the width would be
        // 103. The glyph's x is then taken from pen 0, without the kerning added above.
        if (wrapping && float(W) < line.widthWith(x, x + r.size.width)) {
            finishLine();
            penX = 0;
            x = r.origin.x - m;
        }
        line.addGlyph(letter->pageIndex, Rect(x, y, r.size.width, r.size.height),
                      Rect(letter->u, letter->v, letter->uvWidth, letter->uvHeight));
        lastMargin = m;
        penX += float(letter->xAdvance) * s + info->spaceX;
    }
    finishLine();
    const auto lineCount = float(laid.size());
    const float total = lineCount * lineHeight;

    // The underline is added as ordinary glyphs, so it is aligned, clipped and shadowed with its
    // line. maxLineWidth was measured before and leaves it out.
    if (flag(info->underline)) {
        if (LetterInfo* u = fontAtlas->getLetter(U'_', face)) {
            const Rect b(u->rect.origin.x * s, u->rect.origin.y * s, u->rect.size.width * s, u->rect.size.height * s);
            for (LabelLine& l : laid) {
                if (l.empty()) continue;
                const Rect t(l.minX - lastMargin, float(u->margin) * s - (b.origin.y + b.size.height), l.width(),
                             b.size.height);
                const float side = 0.3f * b.size.width;
                l.addGlyph(u->pageIndex, Rect(t.origin.x, t.origin.y, side, t.size.height),
                           Rect(u->u, u->v, 0.3f * u->uvWidth, u->uvHeight));
                l.addGlyph(u->pageIndex, Rect(t.origin.x + side, t.origin.y, t.size.width - 0.6f * b.size.width, t.size.height),
                           Rect(u->u + 0.3f * u->uvWidth, u->v, 0.4f * u->uvWidth, u->uvHeight));
                l.addGlyph(u->pageIndex, Rect(t.origin.x + t.size.width - side, t.origin.y, side, t.size.height),
                           Rect(u->u + 0.70000005f * u->uvWidth, u->v, 0.3f * u->uvWidth, u->uvHeight));
            }
        }
    }

    const float anchorX = info->anchorX, anchorY = info->anchorY;
    const int halign = info->halign, valign = info->valign;
    // Centre of the first line; each later one sits lineHeight lower. Three lines of 20 with
    // anchorY 0.5 give (60 - 20) * 0.5 = 20, so the centres are 20, 0 and -20.
    const float topCentre = (total - lineHeight) * (1 - anchorY);
    Rect bounds(0, 0, 0, 0);
    for (size_t i = 0; i < laid.size(); ++i) {
        LabelLine& l = laid[i];
        if (l.empty()) continue;
        float targetX = 0;
        if (halign == 0) targetX = l.width() / 2 - maxLineWidth * anchorX;
        else if (halign == 1) targetX = (0.5f - anchorX) * float(W);
        else if (halign == 2) targetX = maxLineWidth * (1 - anchorX) - l.width() / 2;
        l.offsetX += targetX - (l.minX + l.maxX) / 2;
        l.offsetY += topCentre - float(i) * lineHeight - (l.minY + l.maxY) / 2;
        bounds.merge(l.getRect());
    }

    const float cx = bounds.origin.x + bounds.size.width / 2;
    const float cy = bounds.origin.y + bounds.size.height / 2;
    const float Wf = float(W), Hf = float(H);
    // tx, ty is the wanted centre of the block and cx, cy the present one, so one common shift
    // keeps the lines' alignment. In mode 1 with W 200, anchorX 0.5 and a block 80 wide, left
    // gives 40 - 100 = -60, a span of -100 to -20.
    if (overflow == 0 || overflow == 1 || overflow == 3) {
        const float areaW = overflow == 0 ? bounds.size.width : Wf;
        const float areaH = overflow == 0 ? bounds.size.height : Hf;
        float tx = 0, ty = 0;
        if (halign == 0) tx = bounds.size.width / 2 - areaW * anchorX;
        else if (halign == 1) tx = (0.5f - anchorX) * areaW;
        else if (halign == 2) tx = (1 - anchorX) * areaW - bounds.size.width / 2;
        if (valign == 0) ty = (1 - anchorY) * areaH - bounds.size.height / 2;
        else if (valign == 1) ty = (0.5f - anchorY) * Hf;
        else if (valign == 2) ty = bounds.size.height / 2 - areaH * anchorY;
        for (LabelLine& l : laid) {
            l.offsetX += tx - cx;
            l.offsetY += ty - cy;
        }
        // Clipping needs the final offsets, since it tests glyphs at their shifted places. Empty
        // lines are skipped because their bounds are still inverted.
        if (overflow == 1) {
            const Rect box(-Wf * anchorX, -Hf * anchorY, Wf, Hf);
            for (LabelLine& l : laid) {
                if (!l.empty()) l.clip(box);
            }
        }
    } else if (overflow == 2) {
        // Capped at 1, so text is shrunk but not enlarged. Bounds of 400 by 50 in a box of 200 by
        // 100 give min(0.5, 2, 1) = 0.5.
        const float k = std::min({Wf / bounds.size.width, Hf / bounds.size.height, 1.0f});
        contentScale = k;
        float tx = 0, ty = 0;
        if (halign == 0) tx = (bounds.size.width / 2) * k - Wf * anchorX;
        else if (halign == 1) tx = (0.5f - anchorX) * Wf;
        else if (halign == 2) tx = (1 - anchorX) * Wf - (bounds.size.width / 2) * k;
        if (valign == 0) ty = Hf * (1 - anchorY) - (bounds.size.height / 2) * k;
        else if (valign == 1) ty = (0.5f - anchorY) * Hf;
        else if (valign == 2) ty = (bounds.size.height / 2) * k - Hf * anchorY;
        // A box of no width or height shrinks the text to nothing; no division by 0.
        const float divisor = k > 0 ? k : 1.0f;
        // The negated test also catches a NaN k, which 0 / 0 can give.
        if (!(k > 0)) contentScale = 0;
        for (LabelLine& l : laid) {
            // fillAssembler multiplies the offsets by contentScale, so the target is divided by it
            // here: with k 0.5, a tx of 100 is stored as 200 and comes out as 100.
            l.offsetX += tx / divisor - cx;
            l.offsetY += ty / divisor - cy;
        }
    }

    // This calls into script while the member lines still hold the previous lay-out; the new ones
    // replace them only afterwards.
    if (overflow == 0 || overflow == 3) reportContentSize(overflow == 3 ? Wf : maxLineWidth, total);
    lines = std::move(laid);
    return true;
}

void LabelLayout::reportContentSize(float width, float height) const
{
    se::Object* component = owner ? owner->getJsComponent() : nullptr;
    if (!component) return;
    se::Value node;
    if (!component->getProperty("node", &node) || !node.isObject()) return;
    se::Value setContentSize;
    if (!node.toObject()->getProperty("setContentSize", &setContentSize) || !setContentSize.isObject()) return;
    setContentSize.toObject()->call({se::Value(width), se::Value(height)}, node.toObject());
}

void LabelLayout::fillAssembler(TextAssembler* assembler, renderer::EffectVariant* effect)
{
    assembler->reset();
    if (!textGroup) return;
    textGroup->reset();
    if (lines.empty()) return;
    if (shadowGroup) shadowGroup->reset();
    assembler->setUseModel(true);
    const float k = contentScale;
    const bool italic = flag(info->italic);

    auto setOutline = [&](int from, int to, const Color4B& outlineColor) {
        const float colour[4] = {outlineColor.r / 255.0f, outlineColor.g / 255.0f, outlineColor.b / 255.0f,
                                 outlineColor.a / 255.0f};
        const float size = info->outlineSize;
        for (int i = from; i < to; ++i) {
            renderer::EffectVariant* target = assembler->getEffect(size_t(i));
            if (!target) continue;
            if (info->outlineSize > 0) {
                target->setProperty("outlineColor", Technique::Parameter("outlineColor", Technique::Parameter::Type::COLOR4, colour, 1));
            }
            // Written even when 0, because the effect may be one the assembler already held, with
            // an outline set.
            target->setProperty("outlineSize", Technique::Parameter("outlineSize", Technique::Parameter::Type::FLOAT, &size, 1));
        }
    };

    int shadowEnd = 0;
    if (shadowGroup && info->shadowBlur >= 0) {
        uint32_t shadowColor = 0;
        std::memcpy(&shadowColor, &info->shadowColor, 4);
        // The shadow must come before the text loop, which rewrites g.rect in place; afterwards
        // offset and scale would be applied twice. The shadow's shift is scaled too: with k 0.5,
        // line offset 20, glyph x 10 and shadowX 4, the text lands at 15 and the shadow at 17.
        for (const LabelLine& l : lines) {
            if (l.clipped) continue;
            for (const LabelGlyph& g : l.glyphs) {
                if (g.ignored) continue;
                const Rect rect((l.offsetX + info->shadowX + g.rect.origin.x) * k,
                                (l.offsetY + info->shadowY + g.rect.origin.y) * k, g.rect.size.width * k,
                                g.rect.size.height * k);
                shadowGroup->addQuad(pageTexture(g.pageIndex), rect, g.uv, &shadowColor, italic);
            }
        }
        shadowEnd = shadowGroup->fill(assembler, 0, effect);
        setOutline(0, shadowEnd, info->shadowColor);
    }

    uint32_t color = 0;
    std::memcpy(&color, &info->color, 4);
    for (LabelLine& l : lines) {
        if (l.clipped) continue;
        for (LabelGlyph& g : l.glyphs) {
            if (g.ignored) continue;
            g.rect = Rect((g.rect.origin.x + l.offsetX) * k, (g.rect.origin.y + l.offsetY) * k, g.rect.size.width * k,
                          g.rect.size.height * k);
            textGroup->addQuad(pageTexture(g.pageIndex), g.rect, g.uv, &color, italic);
        }
    }
    const int textEnd = textGroup->fill(assembler, shadowEnd, effect);
    setOutline(shadowEnd, textEnd, info->outlineColor);
}

}  // namespace korrin
