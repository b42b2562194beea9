// Glyph atlases on a real context: the shelf packing with its gutter, pages
// that fill up, refusal of glyphs no page can hold, the letters' texture
// rectangles, uploads of the dirty rows only (read back from the texture),
// and the atlas cache's keys and sharing on DejaVu Sans.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "base/FileUtils.h"
#include "renderer/Texture2D.h"
#include "support/GLTestSupport.h"
#include "support/ScriptWrapperEnv.h"
#include "text/FontAtlas.h"
#include "text/LabelBlocks.h"

namespace {

using namespace korrin;

// Must stay above kDejaVuSans, which is built from it during static initialisation. The closing
// slash matters because the file name is appended directly.
const std::string kFontFolder = "/usr/share/fonts/truetype/dejavu/";
const std::string kDejaVuSans = kFontFolder + "DejaVuSans.ttf";

// A solid glyph of one byte value. The default of 200 stands out from the zeros of an empty page,
// and the advance of w + 1 differs from the width so that the two can't be mistaken for each
// other.
std::shared_ptr<GlyphBitmap> box(int w, int h, uint8_t value = 200)
{
    auto glyph = std::make_shared<GlyphBitmap>();
    glyph->width = w;
    glyph->height = h;
    glyph->data.assign(size_t(w) * size_t(h), value);
    glyph->rect = Rect(1, float(-h), float(w), float(h));
    glyph->xAdvance = w + 1;
    glyph->pixelMode = GlyphPixelMode::A8;
    return glyph;
}

// Reads level 0 back from the GPU, so a test sees what was really uploaded rather than the page's
// own bytes. The buffer fits the fixture's 1024 x 1024 pages, and pixel (x, y) is at y * 1024 + x.
// Needs a current GL context.
std::vector<uint8_t> texturePixels(renderer::Texture2D* texture)
{
    std::vector<uint8_t> pixels(1024 * 1024);
    glBindTexture(GL_TEXTURE_2D, texture->getHandle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Gives each test a fresh A8 atlas with 1024 x 1024 pages on the context that GLTest sets up.
class FontAtlasTest : public korrin::testing::GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        atlas = std::make_unique<FontAtlas>(GlyphPixelMode::A8, 1024, 1024, false);
        atlas->init();
    }
    void TearDown() override
    {
        // The atlas and the cache singleton go before the base class tears down, while the GL
        // context their textures belong to is still there. Destroying the cache also keeps its
        // entries out of the next test.
        atlas.reset();
        TTFLabelAtlasCache::destroyInstance();
        GLTest::TearDown();
    }
    // Stores a solid glyph and looks it up again. With no face given, the look-up can't fill in a
    // missing letter, so a refused glyph comes back as null and callers assert on the pointer
    // before using it.
    const LetterInfo* add(char32_t code, int w, int h)
    {
        EXPECT_TRUE(atlas->prepareLetter(code, box(w, h)));
        return atlas->getLetter(code, nullptr);
    }
    std::unique_ptr<FontAtlas> atlas;
};

TEST_F(FontAtlasTest, shelf_rows_hold_thirty_seven_25px_glyphs_and_the_next_row_starts_below_the_tallest)
{
    for (int i = 0; i < 38; ++i) {
        const LetterInfo* letter = add(char32_t(0x100 + i), 25, 25);
        ASSERT_NE(letter, nullptr);
        // A glyph takes 25 pixels plus a gutter of 2, so glyph 36 starts at 974 and ends at 999.
        // The next would start at 1001 and end at 1026, past the 1024 edge, so it opens a new row
        // at y = 2 + 25 + 2 = 29.
        const int expectedX = i < 37 ? 2 + 27 * i : 2;
        const int expectedY = i < 37 ? 2 : 29;
        // The stored u lies half a texel before the glyph, so scaling by 1024 and adding 0.5 gives
        // back the whole pixel position.
        EXPECT_FLOAT_EQ(letter->u * 1024 + 0.5f, float(expectedX)) << "glyph " << i;
        EXPECT_FLOAT_EQ(letter->v * 1024 + 0.5f, float(expectedY)) << "glyph " << i;
    }
    // The position left for the next glyph: one glyph and its gutter into the second row.
    EXPECT_EQ(atlas->getFrame(0)->getX(), 2 + 25 + 2);
    EXPECT_EQ(atlas->getFrame(0)->getY(), 29);
}

TEST_F(FontAtlasTest, glyphs_follow_each_other_with_a_two_pixel_gutter_and_half_texel_borders)
{
    struct Case { char32_t code; int w, h; float x, y; };
    // The x values follow from the widths: 2, then 2 + 10 + 2 = 14, then 14 + 100 + 2 = 116. All
    // three share y = 2, as glyphs of different heights line up at the top of the row.
    const Case cases[] = {{'a', 10, 30, 2, 2}, {'b', 100, 12, 14, 2}, {'c', 5, 5, 116, 2}};
    for (const Case& c : cases) {
        const LetterInfo* letter = add(c.code, c.w, c.h);
        ASSERT_NE(letter, nullptr);
        EXPECT_FLOAT_EQ(letter->u, (c.x - 0.5f) / 1024);
        EXPECT_FLOAT_EQ(letter->v, (c.y - 0.5f) / 1024);
        // Half a texel on either side makes the rectangle one texel larger than the glyph in both
        // directions.
        EXPECT_FLOAT_EQ(letter->uvWidth, (c.w + 1) / 1024.0f);
        EXPECT_FLOAT_EQ(letter->uvHeight, (c.h + 1) / 1024.0f);
        EXPECT_EQ(letter->pageIndex, 0);
        EXPECT_EQ(letter->xAdvance, c.w + 1);
        EXPECT_TRUE(letter->valid);
    }
    const auto& page = atlas->getFrame(0)->getData();
    EXPECT_EQ(page[2 * 1024 + 14], 200) << "b's top-left pixel";
    EXPECT_EQ(page[2 * 1024 + 13], 0) << "the gutter stays empty";
    // The row keeps the height of its tallest glyph, 'a', although lower ones came after it.
    EXPECT_EQ(atlas->getFrame(0)->getRowHeight(), 30);
}

TEST_F(FontAtlasTest, a_full_page_moves_aside_and_the_glyph_goes_to_a_fresh_page)
{
    // 1000 x 1000 glyphs: one per page.
    const LetterInfo* first = add('A', 1000, 1000);
    ASSERT_NE(first, nullptr);
    // Taken before the second glyph, so the comparison below shows that the full page's texture
    // was not replaced.
    renderer::Texture2D* firstTexture = atlas->getFrame(0)->getTexture();
    const LetterInfo* second = add('B', 1000, 1000);
    ASSERT_NE(second, nullptr);
    // After the first glyph the next free position is 1004 both across and down, so another 1000
    // pixels fit neither beside it nor below it.
    EXPECT_EQ(atlas->getCurrentPageIndex(), 1);
    EXPECT_EQ(atlas->getLetter('A', nullptr)->pageIndex, 0);
    EXPECT_EQ(second->pageIndex, 1);
    EXPECT_FLOAT_EQ(second->u * 1024 + 0.5f, 2);
    EXPECT_FLOAT_EQ(second->v * 1024 + 0.5f, 2);
    EXPECT_EQ(atlas->getFrame(0)->getTexture(), firstTexture) << "the full page keeps its texture";
    EXPECT_NE(atlas->getFrame(1)->getTexture(), firstTexture);
    EXPECT_EQ(atlas->getFrame(0)->getData()[2 * 1024 + 2], 200) << "and its pixels";
    // Asking for a page past the last one gives null.
    EXPECT_EQ(atlas->getFrame(2), nullptr);
}

TEST_F(FontAtlasTest, a_glyph_no_page_can_hold_is_refused_without_opening_pages)
{
    struct Case { const char* what; std::shared_ptr<GlyphBitmap> glyph; };
    auto truncated = box(20, 20);
    truncated->data.resize(100);
    auto wrongMode = box(4, 4);
    wrongMode->pixelMode = GlyphPixelMode::INVALID;
    wrongMode->data.clear();
    // A width must fit with the left gutter alone: 2 + 1022 = 1024, so 1023 is too wide. A height
    // needs a gutter above and below: 2 + 1020 + 2 = 1024, so 1021 is too tall. The truncated
    // glyph has 100 bytes where 20 x 20 needs 400.
    const Case cases[] = {
        {"wider than a page less one gutter", box(1023, 10)},
        {"taller than a page less two gutters", box(10, 1021)},
        {"fewer bytes than its size", truncated},
        {"no pixels in the page's mode", wrongMode},
    };
    char32_t code = 0x4E00;
    for (const Case& c : cases) {
        // The refusal must be logged as an error too, so the log is captured around the call.
        auto log = korrin::testing::captureScriptLog([&] { EXPECT_FALSE(atlas->prepareLetter(code, c.glyph)) << c.what; });
        EXPECT_NE(log.out.find("[error] glyph"), std::string::npos) << c.what << ": " << log.out;
        EXPECT_EQ(atlas->getLetter(code, nullptr), nullptr) << c.what;
        EXPECT_EQ(atlas->getCurrentPageIndex(), 0) << c.what;
        // A new code for the next case, so one case's look-up can't find a letter left by another.
        ++code;
    }
    EXPECT_TRUE(atlas->prepareLetter('x', box(1022, 1020))) << "the largest glyph a page holds";
}

TEST_F(FontAtlasTest, texture_uploads_carry_the_dirty_rows_only)
{
    add('a', 10, 10);
    // Fetching the texture uploads what is pending and leaves the page clean, which is the
    // starting point for the partial upload below.
    renderer::Texture2D* texture = atlas->getFrame(0)->getTexture();
    EXPECT_FALSE(atlas->getFrame(0)->isDirty());
    auto pixels = texturePixels(texture);
    EXPECT_EQ(pixels[2 * 1024 + 2], 200);
    EXPECT_EQ(pixels[11 * 1024 + 11], 200);

    // A byte changed behind the atlas's back, in a row no new glyph touches,
    // must not reach the texture; the new glyph's rows must.
    atlas->getFrame(0)->getData()[500 * 1024 + 500] = 77;
    // Lands at x = 14 and covers rows 2 to 41 and columns 14 to 23, far from the altered byte in
    // row 500.
    add('b', 10, 40);
    EXPECT_TRUE(atlas->getFrame(0)->isDirty());
    EXPECT_FLOAT_EQ(atlas->getFrame(0)->getDirtyRect().size.height, 40);
    // Called for its upload; the texture object is the one already held.
    atlas->getFrame(0)->getTexture();
    pixels = texturePixels(texture);
    EXPECT_EQ(pixels[2 * 1024 + 14], 200);
    EXPECT_EQ(pixels[41 * 1024 + 23], 200);
    EXPECT_EQ(pixels[500 * 1024 + 500], 0);
}

TEST_F(FontAtlasTest, faces_fill_letters_on_demand_and_skip_characters_they_lack)
{
    FontFreeType face(kDejaVuSans, 20, nullptr);
    ASSERT_TRUE(face.loadFont());
    EXPECT_TRUE(atlas->prepareLetters(U"Hello", &face));
    // "Hello" has five characters but four different ones, and the repeated 'l' is stored once.
    EXPECT_EQ(atlas->letterCount(), 4u);
    const LetterInfo* h = atlas->getLetter('H', &face);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->xAdvance, 15);
    // 'a' is not in "Hello", so this look-up has to render it from the face.
    EXPECT_NE(atlas->getLetter('a', &face), nullptr);
}

TEST_F(FontAtlasTest, the_cache_shares_atlases_by_full_path_whole_size_and_glyph_kind)
{
    TTFLabelAtlasCache* cache = TTFLabelAtlasCache::getInstance();
    LabelLayoutInfo plain{};
    initLabelBlocks(nullptr, &plain);
    // Copied after the defaults are filled in, so each variant differs from plain in a single
    // field.
    LabelLayoutInfo outlined = plain;
    outlined.outlineSize = 2;
    LabelLayoutInfo bold = plain;
    bold.bold = 7;  // any non-zero byte

    auto a = cache->load(kDejaVuSans, 20.0f, &plain);
    auto b = cache->load(kDejaVuSans, 20.9f, &plain);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "20.0 and 20.9 both build a size-20 atlas";
    EXPECT_EQ(a->getFontSize(), 20.0f);
    // An outline and bold both call for a distance-field atlas. The key records just that fact,
    // not which of the two asked for it, so they share one.
    auto sdf = cache->load(kDejaVuSans, 20, &outlined);
    EXPECT_NE(sdf, a);
    EXPECT_TRUE(sdf->getFontAtlas()->isSDF());
    EXPECT_EQ(cache->load(kDejaVuSans, 20, &bold), sdf);

    // Lets the bare file name resolve to the full path, which is what goes into the key. Both
    // spellings therefore reach the same atlas.
    FileUtils::getInstance()->addSearchPath(kFontFolder);
    EXPECT_EQ(TTFLabelAtlasCache::makeKey("DejaVuSans.ttf", 20, &plain),
              TTFLabelAtlasCache::makeKey(kDejaVuSans, 20, &plain));
    EXPECT_EQ(TTFLabelAtlasCache::makeKey(kDejaVuSans, 20, &plain), "s:20/sdf:0/p:" + kDejaVuSans);
    EXPECT_EQ(cache->load("DejaVuSans.ttf", 20, &plain), a);

    // A file that isn't found leaves the path empty, so all missing names of one size and kind
    // share this key.
    EXPECT_EQ(TTFLabelAtlasCache::makeKey("missing-one.ttf", 20, &plain), "s:20/sdf:0/p:");
    EXPECT_EQ(cache->load("missing-one.ttf", 20, &plain), nullptr);
    EXPECT_EQ(cache->load("missing-two.ttf", 20, &plain), nullptr) << "each load still tries its own path";

    std::weak_ptr<TTFLabelAtlas> watch = a;
    // Both owners have to let go, since a and b point to the same atlas.
    a.reset();
    b.reset();
    EXPECT_TRUE(watch.expired()) << "the cache does not keep an atlas alive";
    auto again = cache->load(kDejaVuSans, 20, &plain);
    ASSERT_NE(again, nullptr);
    // The old atlas is still held through again, so the next load can't get a new object at the
    // same address and the pointers can be compared reliably.
    cache->unload(*again);
    EXPECT_NE(cache->load(kDejaVuSans, 20, &plain), again) << "unload forgets the entry";
}

}  // namespace
