// Label layout on DejaVu Sans, in glyph rectangles and filled vertices: line
// breaks and empty lines, wrapping at the truncated box width, shrink, clip
// with its texture cut, italic shear, shadow and underline glyphs, retina
// atlases, and more quads on one page than one 16-bit index range holds.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "korrin/editor-support/MeshBuffer.h"
#include "renderer/IndexBuffer.h"
#include "support/GLTestSupport.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/TextAssembler.h"

namespace {

using namespace korrin;

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Mirrors one vertex as it lies in the mesh buffer: position at byte 0, texture coordinates at 8,
// colour at 16. The helper below casts raw buffer bytes to this type, so a change of the vertex
// format must be made here too.
struct Vertex {
    float x, y, u, v;
    uint32_t color;
};
static_assert(sizeof(Vertex) == 20, "format 5");

class LabelLayoutTest : public korrin::testing::GLTest {
protected:
    // Starts each test from the same info block. Tests change its fields before they call lay, and
    // a field stays changed for the later layouts of the same test.
    void SetUp() override
    {
        GLTest::SetUp();
        initLabelBlocks(nullptr, &info);
        info.lineHeight = 30;
        info.color = Color4B(255, 255, 255, 255);
    }
    void TearDown() override
    {
        // Layouts go first, then the atlas cache they draw their glyphs from, and the GL fixture
        // last, so that GL objects freed by the first two are released while the fixture is still
        // up.
        layouts.clear();
        TTFLabelAtlasCache::destroyInstance();
        GLTest::TearDown();
    }
    // Every layout of a test receives a pointer to the one shared info, so a test fills a layout
    // before it changes info for the next. The fixture owns the layout; the returned pointer stays
    // valid until TearDown, since growing the vector moves the unique_ptrs and not the layouts.
    LabelLayout* lay(const std::string& text, float fontSize = 20, float retina = 0)
    {
        layouts.push_back(std::make_unique<LabelLayout>());
        EXPECT_TRUE(layouts.back()->init(kDejaVuSans, text, fontSize, retina, &info));
        return layouts.back().get();
    }
    static size_t glyphCount(const LabelLayout* layout)
    {
        size_t count = 0;
        for (const LabelLine& line : layout->getLines()) count += line.glyphs.size();
        return count;
    }
    // The vertices of every item of a group, in item order.
    static std::vector<Vertex> vertices(TextRenderGroup* group)
    {
        // Copies from the CPU side of the mesh buffers, four vertices per quad, so the result can
        // be kept after other layouts are made. The callers run fillAssembler first, which is what
        // writes the quads.
        std::vector<Vertex> all;
        for (TextRenderGroupItem* item : group->items()) {
            const auto* first = reinterpret_cast<const Vertex*>(item->getMeshBuffer()->getVB().getBuffer());
            all.insert(all.end(), first, first + item->getQuadCount() * 4);
        }
        return all;
    }
    LetterInfo* letter(LabelLayout* layout, char32_t code)
    {
        return layout->getAtlas()->getFontAtlas()->getLetter(code, layout->getAtlas()->getTTF());
    }

    LabelLayoutInfo info{};
    std::vector<std::unique_ptr<LabelLayout>> layouts;
};

TEST_F(LabelLayoutTest, an_empty_middle_line_keeps_its_slot)
{
    LabelLayout* layout = lay("a\n\nb");
    const auto& lines = layout->getLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].empty());
    ASSERT_EQ(lines[0].glyphs.size(), 1u);
    ASSERT_EQ(lines[2].glyphs.size(), 1u);
    auto centreY = [](const LabelLine& line) { return (line.minY + line.maxY) / 2 + line.offsetY; };
    EXPECT_FLOAT_EQ(centreY(lines[0]) - centreY(lines[2]), 2 * 30.0f) << "three line heights in all";
}

// A carriage return neither breaks the line nor yields a glyph. A layout without quads must add no
// range at all, not a range with a count of 0.
TEST_F(LabelLayoutTest, carriage_returns_alone_give_one_empty_line_and_no_quads)
{
    LabelLayout* layout = lay("\r\r\r");
    ASSERT_EQ(layout->getLines().size(), 1u);
    EXPECT_TRUE(layout->getLines()[0].empty());
    TextDrawList drawList;
    layout->fillAssembler(&drawList, nullptr);
    EXPECT_EQ(drawList.getRangeCount(), 0u);
}

TEST_F(LabelLayoutTest, wrapping_breaks_at_the_truncated_box_width)
{
    // Five 'l's spaced so that together they span exactly 99.5 pixels.
    LabelLayout* probe = lay("l");
    LetterInfo* l = letter(probe, 'l');
    const float glyphWidth = l->rect.size.width;
    // Four steps and the last glyph's own width make up the 99.5 pixels. The step is the glyph's
    // advance plus spaceX, so spaceX is set to whatever the advance leaves over.
    const float step = (99.5f - glyphWidth) / 4;
    info.spaceX = step - float(l->xAdvance);
    info.overflow = 1;
    info.wrap = 1;
    info.height = 500;
    struct Case { float width; size_t lines; };
    // 99.9 is the telling case: 99.5 pixels of text would fit it, but the box is cut to 99 first,
    // so the last 'l' wraps. The first line then holds four glyphs and is one step shorter, 99.5 -
    // step.
    const Case cases[] = {{99.9f, 2}, {100.0f, 1}, {99.0f, 2}, {200.0f, 1}};
    for (const Case& c : cases) {
        info.width = c.width;
        LabelLayout* layout = lay("lllll");
        EXPECT_EQ(layout->getLines().size(), c.lines) << "box " << c.width;
        EXPECT_FLOAT_EQ(layout->getMaxLineWidth(), c.lines == 1 ? 99.5f : 99.5f - step) << "box " << c.width;
    }
    info.wrap = 0;
    info.width = 50;
    EXPECT_EQ(lay("lllll")->getLines().size(), 1u) << "clamp without wrap keeps one line";
}

TEST_F(LabelLayoutTest, box_sizes_past_whole_pixels_are_unbounded_and_nan_is_no_box)
{
    // Scripts write these floats: Infinity is a box no text fills, NaN one no glyph fits.
    info.overflow = 3;
    struct Case { float width; size_t lines; };
    // The first three widths lie at or past the end of the int range, 2147483520 being the largest
    // float below 2^31, and the text stays on one line. In the other three no glyph fits, so "lll"
    // gives the empty line before its first glyph and then one line for each, 1 + 3 = 4.
    const Case cases[] = {
        {std::numeric_limits<float>::infinity(), 1}, {3e9f, 1}, {2147483520.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 4}, {0.0f, 4}, {-std::numeric_limits<float>::infinity(), 4},
    };
    for (const Case& c : cases) {
        info.width = c.width;
        EXPECT_EQ(lay("lll")->getLines().size(), c.lines) << "box " << c.width;
    }
}

// The break goes in front of a glyph that does not fit, even when the line so far is empty. The
// glyph is then placed on the next line although it is too wide there as well, which is what keeps
// the wrapping from going on for ever.
TEST_F(LabelLayoutTest, a_glyph_wider_than_the_box_leaves_an_empty_line_before_it)
{
    info.overflow = 3;
    info.width = 5;
    const auto& lines = lay("W")->getLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].empty());
    EXPECT_EQ(lines[1].glyphs.size(), 1u);
}

TEST_F(LabelLayoutTest, shrink_halves_every_vertex_around_the_origin_when_the_text_is_twice_the_box)
{
    info.overflow = 0;
    LabelLayout* natural = lay("HHHH");
    TextDrawList drawList;
    natural->fillAssembler(&drawList, nullptr);
    const std::vector<Vertex> full = vertices(natural->getTextGroup());
    float minX = 1e9f, maxX = -1e9f;
    for (const Vertex& v : full) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
    }
    const float textWidth = maxX - minX;
    ASSERT_EQ(textWidth, std::floor(textWidth)) << "whole pixels at scale 1";
    // With an even width the halved box is a whole number too, 56 giving 28, so cutting the box to
    // whole pixels cannot move the scale away from exactly 0.5.
    ASSERT_EQ(int(textWidth) % 2, 0) << "pick a text of even width";

    info.overflow = 2;
    info.width = textWidth / 2;
    // The height is far more than one line needs, so the width alone decides the scale.
    info.height = 1000;
    LabelLayout* shrunk = lay("HHHH");
    EXPECT_FLOAT_EQ(shrunk->getContentScale(), 0.5f);
    TextDrawList shrunkList;
    shrunk->fillAssembler(&shrunkList, nullptr);
    const std::vector<Vertex> half = vertices(shrunk->getTextGroup());
    ASSERT_EQ(half.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        EXPECT_FLOAT_EQ(half[i].x, full[i].x / 2) << "vertex " << i;
        EXPECT_FLOAT_EQ(half[i].y, full[i].y / 2) << "vertex " << i;
        // Texture coordinates must match exactly: the shrunk label shows the same atlas glyphs on
        // smaller quads.
        EXPECT_EQ(half[i].u, full[i].u);
    }
}

TEST_F(LabelLayoutTest, clipping_cuts_glyphs_and_their_texture_at_the_box_and_drops_what_lies_outside)
{
    LabelLine line;
    line.addGlyph(0, Rect(0, 0, 20, 10), Rect(0.5f, 0.25f, 0.2f, 0.1f));   // right half outside
    line.addGlyph(0, Rect(40, 0, 10, 10), Rect(0, 0, 0.1f, 0.1f));          // wholly outside
    line.addGlyph(0, Rect(0, 5, 10, 10), Rect(0, 0.5f, 0.1f, 0.2f));        // top half outside
    line.addGlyph(0, Rect(1, 1, 2, 2), Rect(0, 0, 0.1f, 0.1f));             // inside
    // Glyph rects are relative to the line, the clip box is not. The offset makes the first glyph
    // span 1 to 21, of which the box keeps 1 to 11: half its width, and so half its texture width,
    // 0.1 of 0.2. Clearing the offset afterwards keeps it from being added a second time.
    line.offsetX = 1;
    line.clip(Rect(1, 0, 10, 10));
    EXPECT_FALSE(line.clipped);
    EXPECT_EQ(line.offsetX, 0.0f) << "the offset moved into the glyphs";

    struct Expected { Rect rect; Rect uv; bool ignored; };
    const Expected expected[] = {
        {Rect(1, 0, 10, 10), Rect(0.5f, 0.25f, 0.1f, 0.1f), false},
        {Rect(41, 0, 10, 10), Rect(0, 0, 0.1f, 0.1f), true},
        // y 5..10 kept of 5..15: the lower half of the glyph is the bottom of its texture.
        {Rect(1, 5, 10, 5), Rect(0, 0.6f, 0.1f, 0.1f), false},
        {Rect(2, 1, 2, 2), Rect(0, 0, 0.1f, 0.1f), false},
    };
    for (size_t i = 0; i < 4; ++i) {
        const LabelGlyph& glyph = line.glyphs[i];
        EXPECT_EQ(glyph.ignored, expected[i].ignored) << "glyph " << i;
        // For a dropped glyph the flag alone counts; its rect and texture are not compared.
        if (glyph.ignored) continue;
        EXPECT_FLOAT_EQ(glyph.rect.origin.x, expected[i].rect.origin.x) << "glyph " << i;
        EXPECT_FLOAT_EQ(glyph.rect.origin.y, expected[i].rect.origin.y) << "glyph " << i;
        EXPECT_FLOAT_EQ(glyph.rect.size.width, expected[i].rect.size.width) << "glyph " << i;
        EXPECT_FLOAT_EQ(glyph.rect.size.height, expected[i].rect.size.height) << "glyph " << i;
        EXPECT_NEAR(glyph.uv.origin.x, expected[i].uv.origin.x, 1e-6) << "glyph " << i;
        EXPECT_NEAR(glyph.uv.origin.y, expected[i].uv.origin.y, 1e-6) << "glyph " << i;
        EXPECT_NEAR(glyph.uv.size.width, expected[i].uv.size.width, 1e-6) << "glyph " << i;
        EXPECT_NEAR(glyph.uv.size.height, expected[i].uv.size.height, 1e-6) << "glyph " << i;
    }

    // The line above kept some of its glyphs and is not clipped as a whole. Here every glyph is
    // outside, and that sets the flag on the line itself.
    LabelLine far;
    far.addGlyph(0, Rect(100, 100, 5, 5), Rect());
    far.clip(Rect(0, 0, 10, 10));
    EXPECT_TRUE(far.clipped);
}

TEST_F(LabelLayoutTest, a_clamped_line_outside_the_box_is_not_drawn)
{
    info.overflow = 1;
    info.width = 300;
    info.height = 20;
    info.lineHeight = 100;
    info.valign = 0;
    LabelLayout* layout = lay("H\nH");
    ASSERT_EQ(layout->getLines().size(), 2u);
    EXPECT_FALSE(layout->getLines()[0].clipped);
    EXPECT_TRUE(layout->getLines()[1].clipped);
    TextDrawList drawList;
    layout->fillAssembler(&drawList, nullptr);
    ASSERT_EQ(drawList.getRangeCount(), 1u);
    EXPECT_EQ(drawList.getRange(0).count, 6) << "one quad";
}

TEST_F(LabelLayoutTest, italic_shears_the_top_right_and_the_bottom_left)
{
    LabelLayout* upright = lay("H");
    TextDrawList a;
    upright->fillAssembler(&a, nullptr);
    const std::vector<Vertex> straight = vertices(upright->getTextGroup());
    info.italic = 1;
    LabelLayout* slanted = lay("H");
    TextDrawList b;
    slanted->fillAssembler(&b, nullptr);
    const std::vector<Vertex> sheared = vertices(slanted->getTextGroup());
    ASSERT_EQ(straight.size(), 4u);
    ASSERT_EQ(sheared.size(), 4u);
    const float height = straight[0].y - straight[2].y;
    // The top corners move right and the bottom ones left by the same amount, so the glyph leans
    // about its middle: a quad 10 pixels high shifts by about 2.13 each way. The heights do not
    // change.
    const float shear = 0.21255f * height;
    const float expectedShift[4] = {shear, shear, -shear, -shear};  // TL, TR, BL, BR
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(sheared[i].x - straight[i].x, expectedShift[i]) << "vertex " << i;
        EXPECT_EQ(sheared[i].y, straight[i].y);
    }
}

TEST_F(LabelLayoutTest, quads_carry_top_left_first_corners_and_six_indices_each)
{
    LabelLayout* layout = lay("Hi");
    TextDrawList drawList;
    layout->fillAssembler(&drawList, nullptr);
    EXPECT_TRUE(drawList.getUseModel());
    ASSERT_EQ(drawList.getRangeCount(), 1u);
    EXPECT_EQ(drawList.getRange(0).count, 12);
    TextRenderGroupItem* item = layout->getTextGroup()->items().at(0);
    EXPECT_EQ(drawList.getRange(0).vb, item->getMeshBuffer()->getGLVB());
    const auto* indices = reinterpret_cast<const uint16_t*>(item->getMeshBuffer()->getIB().getBuffer());
    // Each quad is two triangles, top left, top right, bottom left and then top right, bottom
    // right, bottom left, sharing the edge between corners 1 and 2. The second quad repeats the
    // pattern with 4 added.
    const uint16_t expected[] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12), std::vector<uint16_t>(expected, expected + 12));
    const std::vector<Vertex> quad = vertices(layout->getTextGroup());
    const LetterInfo* h = letter(layout, 'H');
    EXPECT_LT(quad[0].x, quad[1].x);
    EXPECT_GT(quad[0].y, quad[2].y);
    EXPECT_FLOAT_EQ(quad[0].u, h->u);
    // The top left vertex takes the smaller v, so texture rows run downwards while label y runs
    // upwards.
    EXPECT_FLOAT_EQ(quad[0].v, h->v);
    EXPECT_FLOAT_EQ(quad[3].u, h->u + h->uvWidth);
    EXPECT_FLOAT_EQ(quad[3].v, h->v + h->uvHeight);
    EXPECT_EQ(quad[0].color, 0xFFFFFFFFu);
}

TEST_F(LabelLayoutTest, a_shadow_group_exists_from_blur_zero_and_draws_first)
{
    struct Case { int32_t blur; bool shadow; size_t ranges; };
    // Blur 0 already means a shadow, a sharp one; a negative value turns it off. The shadow has
    // its own group and so its own range.
    const Case cases[] = {{-1, false, 1}, {0, true, 2}, {5, true, 2}};
    for (const Case& c : cases) {
        info.shadowBlur = c.blur;
        info.shadowX = 3;
        info.shadowY = -2;
        LabelLayout* layout = lay("A");
        EXPECT_EQ(layout->getShadowGroup() != nullptr, c.shadow) << "blur " << c.blur;
        TextDrawList drawList;
        layout->fillAssembler(&drawList, nullptr);
        EXPECT_EQ(drawList.getRangeCount(), c.ranges) << "blur " << c.blur;
        if (!c.shadow) continue;
        const std::vector<Vertex> shadow = vertices(layout->getShadowGroup());
        const std::vector<Vertex> text = vertices(layout->getTextGroup());
        EXPECT_FLOAT_EQ(shadow[0].x - text[0].x, 3);
        EXPECT_FLOAT_EQ(shadow[0].y - text[0].y, -2);
        // Ranges are drawn in list order, so the shadow has to be range 0 to lie beneath the text.
        EXPECT_EQ(drawList.getRange(0).vb, layout->getShadowGroup()->items()[0]->getMeshBuffer()->getGLVB());
    }
}

TEST_F(LabelLayoutTest, underline_adds_three_pieces_to_every_line_with_glyphs)
{
    info.underline = 1;
    LabelLayout* layout = lay("ab\n\ncd");
    const auto& lines = layout->getLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].glyphs.size(), 5u);
    EXPECT_EQ(lines[1].glyphs.size(), 0u);
    EXPECT_EQ(lines[2].glyphs.size(), 5u);
    const LetterInfo* u = letter(layout, '_');
    // The three pieces follow the two letters, so index 4 is the last of them. It shows the final
    // 30 percent of the '_' glyph's texture.
    const LabelGlyph& right = lines[0].glyphs[4];
    EXPECT_FLOAT_EQ(right.uv.origin.x, u->u + 0.70000005f * u->uvWidth);
    EXPECT_FLOAT_EQ(right.uv.size.width, 0.3f * u->uvWidth);
}

TEST_F(LabelLayoutTest, a_retina_size_renders_from_a_larger_atlas_at_a_fractional_scale)
{
    LabelLayout* layout = lay("Hi", 20, 40);
    EXPECT_EQ(layout->getAtlas()->getFontSize(), 40.0f);
    // The scale is the wanted size over the atlas size, 20 / 40.
    EXPECT_FLOAT_EQ(layout->getFontScale(), 0.5f);
    info.lineHeight = 30;
    LabelLayout* plain = lay("Hi", 20, 0);
    // Advances are rounded to whole pixels at each atlas size, so halving those of size 40 need
    // not give exactly those of size 20.
    EXPECT_NEAR(layout->getMaxLineWidth(), plain->getMaxLineWidth(), 1.5f) << "about the same size on screen";
}

TEST_F(LabelLayoutTest, more_quads_of_one_page_than_16bit_indices_reach_start_a_new_item)
{
    const std::string text(17000, 'x');
    LabelLayout* layout = lay(text);
    TextDrawList drawList;
    layout->fillAssembler(&drawList, nullptr);
    auto items = layout->getTextGroup()->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->getTexture(), items[1]->getTexture());
    // 16383 quads have 65532 vertices, so the highest index is 65531. The remaining 617 quads go
    // to a second item with the same texture, so it is the index range and not a full atlas page
    // that splits them.
    EXPECT_EQ(items[0]->getQuadCount(), 16383);
    EXPECT_EQ(items[1]->getQuadCount(), 17000 - 16383);
    ASSERT_EQ(drawList.getRangeCount(), 2u);
    EXPECT_EQ(drawList.getRange(0).count, 16383 * 6);
    EXPECT_EQ(drawList.getRange(1).count, (17000 - 16383) * 6);
    for (TextRenderGroupItem* item : items) {
        EXPECT_EQ(item->getMeshBuffer()->getBufferPos(), 0u) << "each item stays in its first GPU buffer";
        const auto* indices = reinterpret_cast<const uint16_t*>(item->getMeshBuffer()->getIB().getBuffer());
        const size_t count = size_t(item->getQuadCount()) * 6;
        // Indices start again from 0 in each item: the second one ends at 617 * 4 - 1 = 2467.
        EXPECT_EQ(*std::max_element(indices, indices + count), item->getQuadCount() * 4 - 1);
    }
}

}  // namespace
