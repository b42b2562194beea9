// Font faces on DejaVu Sans: loading and its failures, plain and distance-
// field glyphs with their margins, kerning against FreeType's own answer, and
// the distance field's properties on a disc whose edge is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "support/ScriptWrapperEnv.h"
#include "text/FontFreeType.h"

namespace {

using namespace korrin;

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontFreeType, loads_dejavu_sans_with_its_metrics)
{
    // The fractional size tells two ways of finding the line height apart. 25 is the rounded
    // ascender less the rounded descender, 20 - (-5), while the unrounded sum, about 24.3, would
    // round to 24 and fail here.
    FontFreeType face(kDejaVuSans, 20.9f, nullptr);
    ASSERT_TRUE(face.loadFont());
    EXPECT_STREQ(face.getFamilyName(), "DejaVu Sans");
    // DejaVu Sans: ascender 1901, descender -483 per 2048 units; 20.9 px is 1337/64 px, and
    // FreeType rounds the scaled ascender up (19.4 -> 20) and the descender down (-4.9 -> -5).
    EXPECT_EQ(face.getLineHeight(), 25.0f);
    EXPECT_EQ(face.getAscender(), 20);
    EXPECT_EQ(face.getEncoding(), FT_ENCODING_UNICODE);
}

TEST(FontFreeType, unreadable_or_unparsable_font_fails_with_a_line)
{
    const std::string notAFont = std::string(KORRIN_BINARY_DIR) + "/not_a_font.ttf";
    FILE* file = std::fopen(notAFont.c_str(), "wb");
    std::fputs("plain text, no font tables", file);
    // The file has to be closed before a face opens it, since the text may sit in the stream's
    // buffer until then.
    std::fclose(file);
    // The first path cannot be opened, the second opens but holds no font. Both must give the same
    // log line, and afterwards the getters answer null although no face was loaded behind them.
    for (const std::string& path : {std::string("/no/such/font.ttf"), notAFont}) {
        FontFreeType face(path, 20, nullptr);
        auto log = korrin::testing::captureScriptLog([&] { EXPECT_FALSE(face.loadFont()) << path; });
        EXPECT_NE(log.out.find("[error] failed to parse font " + path), std::string::npos) << log.out;
        EXPECT_EQ(face.getGlyphBitmap('A', false), nullptr);
        EXPECT_EQ(face.getFamilyName(), nullptr);
    }
}

// The file is deleted between the two loads, so the second can succeed only from bytes kept in
// memory. It asks for size 40 after 20, which shows that the bytes are shared across sizes. The
// first face stays alive throughout, so the test does not tell what the cache holds once the last
// face is gone.
TEST(FontFreeType, a_second_face_of_the_same_path_reads_no_file)
{
    const std::string copy = std::string(KORRIN_BINARY_DIR) + "/face_cache_copy.ttf";
    // Without overwrite_existing, a copy left by an aborted run would make copy_file throw.
    std::filesystem::copy_file(kDejaVuSans, copy, std::filesystem::copy_options::overwrite_existing);
    FontFreeType first(copy, 20, nullptr);
    ASSERT_TRUE(first.loadFont());
    std::filesystem::remove(copy);
    FontFreeType second(copy, 40, nullptr);
    EXPECT_TRUE(second.loadFont()) << "the bytes come from the library's cache";
    EXPECT_NE(second.getGlyphBitmap('g', false), nullptr);
}

TEST(FontFreeType, distance_field_glyphs_add_a_margin_of_a_fifth_of_their_size)
{
    struct Case { float size; char32_t code; };
    const Case cases[] = {{20, 'A'}, {20, '.'}, {40, 'W'}, {80, 'g'}, {80, '|'}};
    for (const Case& c : cases) {
        FontFreeType face(kDejaVuSans, c.size, nullptr);
        ASSERT_TRUE(face.loadFont());
        auto plain = face.getGlyphBitmap(c.code, false);
        auto field = face.getGlyphBitmap(c.code, true);
        ASSERT_TRUE(plain && field);
        // The larger side sets the margin, with 3 as the least. A bitmap 30 wide and 40 high gives
        // m = int(0.2 * 40) = 8 and a field of 46 x 56, while a small '.' falls back to 3.
        const int m = std::max(3, int(0.2 * std::max(plain->width, plain->height)));
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " char " << char(c.code));
        EXPECT_EQ(plain->margin, 0);
        EXPECT_EQ(plain->pixelMode, GlyphPixelMode::A8);
        EXPECT_EQ(plain->data.size(), size_t(plain->width * plain->height));
        EXPECT_EQ(field->margin, m);
        EXPECT_EQ(field->width, plain->width + 2 * m);
        EXPECT_EQ(field->height, plain->height + 2 * m);
        EXPECT_EQ(field->data.size(), size_t(field->width * field->height));
        // The rect's size grows by twice the margin but its origin stays that of the plain glyph,
        // so the shift of the enlarged bitmap is not in the rect and has to be worked out from
        // margin.
        EXPECT_EQ(field->rect.origin.x, plain->rect.origin.x);
        EXPECT_EQ(field->rect.origin.y, plain->rect.origin.y);
        EXPECT_EQ(field->rect.size.width, plain->rect.size.width + 2 * m);
        EXPECT_EQ(field->rect.size.height, plain->rect.size.height + 2 * m);
        EXPECT_EQ(field->xAdvance, plain->xAdvance);
        EXPECT_LT(field->data[0], 128) << "the margin corner lies outside the glyph";
    }
}

// A space has no pixels, so its margin is the least one, 3, and each side is 0 + 2 * 3 = 6. With
// no outline to measure from, all 36 bytes hold 0, the value for far outside.
TEST(FontFreeType, the_space_in_distance_field_mode_is_an_empty_six_by_six_field)
{
    FontFreeType face(kDejaVuSans, 20, nullptr);
    ASSERT_TRUE(face.loadFont());
    auto space = face.getGlyphBitmap(' ', true);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->margin, 3);
    EXPECT_EQ(space->width, 6);
    EXPECT_EQ(space->height, 6);
    EXPECT_EQ(space->data, std::vector<uint8_t>(36, 0));
    EXPECT_EQ(space->xAdvance, 6);  // 651/2048 of 20 px
}

TEST(FontFreeType, kerning_matches_freetypes_own_for_every_pair)
{
    FontFreeType face(kDejaVuSans, 40, nullptr);
    ASSERT_TRUE(face.loadFont());

    FT_Library library = nullptr;
    FT_Face reference = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kDejaVuSans.c_str(), 0, &reference), 0);
    ASSERT_TRUE(FT_HAS_KERNING(reference)) << "DejaVu Sans has a kerning table";
    // At 72 dpi a point is a pixel, so 40 * 64 in 26.6 units is the same 40 px as the tested face;
    // any other size would scale the reference kerning differently.
    FT_Set_Char_Size(reference, 40 * 64, 40 * 64, 72, 72);

    const std::u32string text = U"AVATAR To Ly Wa \u00C5V";
    auto kerning = face.getKerningForText(text);
    ASSERT_NE(kerning, nullptr);
    ASSERT_EQ(kerning->size(), text.size());
    // Entry i belongs to the pair (i - 1, i), so the first character has no partner and gets 0.
    EXPECT_EQ((*kerning)[0], 0);
    int nonZero = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        FT_Vector expected{};
        FT_Get_Kerning(reference, FT_Get_Char_Index(reference, text[i - 1]), FT_Get_Char_Index(reference, text[i]),
                       FT_KERNING_DEFAULT, &expected);
        EXPECT_EQ((*kerning)[i], int(expected.x >> 6)) << "pair " << i;
        EXPECT_EQ(face.getKerningBetween(text[i - 1], text[i]), int(expected.x >> 6));
        nonZero += (*kerning)[i] != 0;
    }
    // Without this check the loop would also pass on a text whose pairs all kern by 0.
    EXPECT_GT(nonZero, 2) << "the pairs were chosen to kern";
    EXPECT_EQ(face.getKerningBetween(U'\U0010FFFD', 'A'), 0) << "a character the face lacks";
    auto none = face.getKerningForText(U"");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
    // The face goes before its library, because FT_Done_FreeType also destroys the faces still
    // open in it.
    FT_Done_Face(reference);
    FT_Done_FreeType(library);
}

// A disc of radius 9.5 pixels at the centre of a 32 x 32 image, its coverage
// supersampled 16 x 16 per pixel: the true outline is known everywhere.
TEST(DistanceField, reads_half_at_the_outline_and_falls_steadily_away_from_it)
{
    const int size = 32, m = 4, field = size + 2 * m;
    const double cx = 16, cy = 16, radius = 9.5;
    std::vector<uint8_t> coverage(size * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 16; ++sy) {
                for (int sx = 0; sx < 16; ++sx) {
                    const double px = x + (sx + 0.5) / 16 - cx, py = y + (sy + 0.5) / 16 - cy;
                    inside += px * px + py * py <= radius * radius;
                }
            }
            // 256 samples are scaled to 255 so that a fully covered pixel fits a byte: 256 gives
            // 255, and 128 gives 127.5, rounded to 128.
            coverage[y * size + x] = uint8_t(std::lround(inside * 255.0 / 256));
        }
    }
    const std::vector<uint8_t> result = makeDistanceField(coverage.data(), size, size, m);
    ASSERT_EQ(result.size(), size_t(field * field));
    // Takes coordinates of the source image and adds the margin, so at(0, 0) reads column 4, row 4
    // of the 40 x 40 field.
    auto at = [&](int x, int y) { return int(result[(y + m) * field + (x + m)]); };

    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;  // signed, outside positive
            if (std::fabs(d) > 6) continue;  // beyond the clamp
            // The outline reads 128 and each pixel of distance is worth 16 levels: 2 pixels
            // outside gives 96, 2 inside gives 160. The tolerance of 16 allows an error of one
            // pixel.
            EXPECT_NEAR(at(x, y), 128 - 16 * d, 16) << "pixel " << x << "," << y << " at distance " << d;
        }
    }
    // Along the row through the centre, from the middle outwards: never rising.
    for (int x = 16; x + 1 < size; ++x) EXPECT_GE(at(x, 16), at(x + 1, 16)) << "x " << x;
    for (int x = 15; x > 0; --x) EXPECT_GE(at(x, 16), at(x - 1, 16)) << "x " << x;
    // This pixel lies about 8.8 pixels inside the outline, where 128 + 16 * 8.8 passes 255 and is
    // clamped.
    EXPECT_EQ(at(16, 16), 255) << "deep inside";
    EXPECT_EQ(result[0], 0) << "far outside";
}

}  // namespace
