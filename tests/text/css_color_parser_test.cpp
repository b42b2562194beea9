// The CSS colour parser against independent references: the keyword table against PIL's CSS
// colour map, the HSL forms against Python's colorsys, and the number rules as case tables.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "support/FileTestSupport.h"
#include "text/CSSColorParser.h"

namespace {

using korrin::CSSColor;
using korrin::parseCSSColor;
using korrin::testing::runCommand;
using korrin::testing::shellQuote;
using korrin::testing::kSystemPython;


// One expected result. A text goes through expectColor and must give these channels, with r, g and
// b on the 0 to 255 scale and a as a fraction from 0 to 1.
struct ColorCase {
    const char* css;
    int r, g, b;
    float a;
};

// Compares the three colour channels as one tuple, so a failure shows them together next to the
// text. The int casts make them print as numbers. EXPECT rather than ASSERT lets the remaining
// rows of a table run after a mismatch.
void expectColor(const ColorCase& c) {
    const CSSColor got = parseCSSColor(c.css);
    EXPECT_EQ(std::make_tuple(int(got.r), int(got.g), int(got.b)), std::make_tuple(c.r, c.g, c.b)) << c.css;
    EXPECT_FLOAT_EQ(got.a, c.a) << c.css;
}

TEST(CSSColorParser, every_keyword_matches_the_css_colour_table_of_pil) {
    const char* script =
        "from PIL import ImageColor\n"
        "for name in sorted(ImageColor.colormap):\n"
        "    print(name, *ImageColor.getrgb(name)[:3])\n";
    // Quoting keeps the multi-line script a single shell argument.
    const auto result = runCommand(std::string(kSystemPython) + " -c " + shellQuote(script));
    ASSERT_EQ(result.status, 0);
    std::map<std::string, std::tuple<int, int, int>> reference;
    std::istringstream lines(result.output);
    std::string name;
    int r, g, b;
    // Reading stops at the end of the output or at the first line that doesn't fit the pattern.
    // The count below catches an early stop, which would otherwise leave keywords unchecked.
    while (lines >> name >> r >> g >> b) {
        reference[name] = {r, g, b};
    }
    ASSERT_EQ(reference.size(), 148u) << "PIL's map: the 147 keywords of Level 3 and rebeccapurple";

    const auto& table = korrin::namedCSSColors();
    // The same count as PIL's map, but not the same set: this table has transparent where PIL has
    // rebeccapurple.
    ASSERT_EQ(table.size(), 148u);
    EXPECT_STREQ(table[0].name, "transparent");
    EXPECT_FLOAT_EQ(table[0].a, 0.0f);
    // Starts at 2 because entry 0, transparent, stands outside the order, so the first pair
    // compared is entries 1 and 2. The strict comparison also rejects a duplicate name.
    for (size_t i = 2; i < table.size(); ++i) {
        EXPECT_LT(std::string(table[i - 1].name), std::string(table[i].name)) << "alphabetical after transparent";
    }
    for (const auto& [keyword, rgb] : reference) {
        if (keyword == "rebeccapurple") {
            continue;
        }
        const CSSColor got = parseCSSColor(keyword);
        EXPECT_EQ(std::make_tuple(int(got.r), int(got.g), int(got.b)), rgb) << keyword;
        EXPECT_FLOAT_EQ(got.a, 1.0f) << keyword;
    }
    expectColor({"rebeccapurple", 0, 0, 0, 1.0f});  // a Level 4 keyword: not in the table
    // An unknown word gives black as well, so the zero alpha is what proves that this keyword was
    // found.
    expectColor({"transparent", 0, 0, 0, 0.0f});
}

TEST(CSSColorParser, keywords_hex_and_rgb_forms_read_as_the_table_says) {
    // Three-digit hex doubles its digits: #abc gives 0xaa, 0xbb, 0xcc, which is 170, 187, 204.
    // Other lengths than three or six fall back to black. A percentage is scaled and rounded, so
    // 50% is 127.5 and becomes 128, while a plain 12.7 is cut to 12. Hues wrap, so -240 is the
    // same green as 120.
    const ColorCase cases[] = {
        {"Red", 255, 0, 0, 1.0f},
        {"  red ", 255, 0, 0, 1.0f},
        {"RED", 255, 0, 0, 1.0f},
        {"dark gray", 169, 169, 169, 1.0f},  // spaces go before the look-up
        {"#abc", 170, 187, 204, 1.0f},
        {"#ABCDEF", 171, 205, 239, 1.0f},
        {"#000", 0, 0, 0, 1.0f},
        {"#fff", 255, 255, 255, 1.0f},
        {"#12g", 0, 17, 34, 1.0f},  // strtoll stops at 'g': 0x012
        {"#abcd", 0, 0, 0, 1.0f},
        {"#12345", 0, 0, 0, 1.0f},
        {"#", 0, 0, 0, 1.0f},
        {"#-12", 0, 0, 0, 1.0f},  // negative: outside the digits' range
        {"rgb(300, -5, 50%)", 255, 0, 128, 1.0f},
        {"rgb(12.7, 0, 0)", 12, 0, 0, 1.0f},
        {"rgb(100%, 0%, 0%)", 255, 0, 0, 1.0f},
        {"rgb(nan%, 0, 0)", 0, 0, 0, 1.0f},  // NaN is no part of a byte
        {"rgba(0,0,255,50%)", 0, 0, 255, 0.5f},
        {"rgba(0,0,255,2)", 0, 0, 255, 1.0f},
        {"rgba(0,0,255,-1)", 0, 0, 255, 0.0f},
        {"rgba(0,0,255,0.25)", 0, 0, 255, 0.25f},
        {"rgba(0,0,255,50)", 0, 0, 255, 1.0f},  // a fraction, clamped
        {"RGB(1, 2, 3)", 1, 2, 3, 1.0f},
        {"hsl(120, 100%, 50%)", 0, 255, 0, 1.0f},
        {"hsl(-240, 100%, 50%)", 0, 255, 0, 1.0f},
        {"hsla(0, 100%, 50%, 0.5)", 255, 0, 0, 0.5f},
        {"hsl(1e30, 100%, 50%)", 255, 0, 0, 1.0f},  // a huge hue settles rather than looping
        {"hsl(inf, 100%, 50%)", 255, 0, 0, 1.0f},
    };
    for (const ColorCase& c : cases) {
        expectColor(c);
    }
}

TEST(CSSColorParser, unreadable_texts_give_opaque_black) {
    // The part count must match the function name exactly: three for rgb and hsl, four for rgba
    // and hsla. A missing or doubled bracket, or text after it, spoils the whole colour. Tabs are
    // not dropped as spaces are, so "red\t" is no keyword.
    for (const char* css : {"", "rgb(1,2)", "rgb(1,2,3", "rgb(1,2,3))", "rgb(1,2,3)x", "rgba(1,2,3)",
                            "rgb(1,2,3,4)", "hsl(1,2)", "hsla(1,2,3)", "cmyk(1,2,3,4)", "(1,2,3)", "notacolour",
                            "red\t", "\tred"}) {
        expectColor({css, 0, 0, 0, 1.0f});
    }
}

TEST(CSSColorParser, hsl_agrees_with_python_colorsys) {
    // A grid over hue (with values outside one turn), saturation and lightness.
    std::ostringstream grid;
    // Filled in step with the grid, since the results are later matched to these texts by position
    // alone.
    std::vector<std::string> texts;
    // Hues outside one turn must wrap: -400 becomes 320, 480 becomes 120 and 725 becomes 5. The
    // grid has 14 * 5 * 7 = 490 colours.
    for (int h : {-400, -120, 0, 15, 60, 100, 180, 210, 270, 300, 359, 360, 480, 725}) {
        for (int s : {0, 10, 50, 75, 100}) {
            for (int l : {0, 5, 25, 50, 60, 90, 100}) {
                grid << h << ' ' << s << ' ' << l << '\n';
                texts.push_back("hsl(" + std::to_string(h) + ", " + std::to_string(s) + "%, " + std::to_string(l) +
                                "%)");
            }
        }
    }
    // colorsys takes lightness before saturation, the reverse of the CSS order. Halves are rounded
    // up through floor, because Python's own round would take 126.5 to 126.
    const char* script =
        "import colorsys, math, sys\n"
        "for line in sys.argv[1].split('\\n'):\n"
        "    if not line: continue\n"
        "    h, s, l = (float(x) for x in line.split())\n"
        "    rgb = colorsys.hls_to_rgb((h / 360.0) % 1.0, l / 100.0, s / 100.0)\n"
        "    print(*(int(math.floor(c * 255 + 0.5)) for c in rgb))\n";
    // The whole grid travels as one argument, so Python starts once for all 490 colours.
    const auto result = runCommand(std::string(kSystemPython) + " -c " + shellQuote(script) + " " + shellQuote(grid.str()));
    ASSERT_EQ(result.status, 0);
    std::istringstream lines(result.output);
    for (const std::string& text : texts) {
        int r = -1, g = -1, b = -1;
        // A short output ends the test here, since no later text would have a reference.
        ASSERT_TRUE(lines >> r >> g >> b) << text;
        const CSSColor got = parseCSSColor(text);
        // Single against double precision: a channel may land on the other side of a half.
        EXPECT_NEAR(got.r, r, 1) << text;
        EXPECT_NEAR(got.g, g, 1) << text;
        EXPECT_NEAR(got.b, b, 1) << text;
        EXPECT_FLOAT_EQ(got.a, 1.0f) << text;
    }
}

TEST(CSSColorParser, number_parts_read_the_c_way) {
    // Text without a number reads as 0. Infinities clamp to the nearer end, and NaN gives 0
    // whatever its sign.
    const std::tuple<const char*, int> bytes[] = {{"12", 12}, {"12.7", 12}, {"300", 255}, {"-5", 0},
                                                  {"50%", 128}, {"100%", 255}, {"x", 0}, {"", 0},
                                                  {"nan%", 0}, {"-nan%", 0}, {"inf%", 255}, {"-inf%", 0}};
    for (const auto& [text, expected] : bytes) {
        EXPECT_EQ(int(korrin::parseColorByte(text)), expected) << text;
    }
    // Without a percent sign the number is already a fraction, so "50" clamps to 1 whereas "50%"
    // is 0.5.
    const std::tuple<const char*, float> fractions[] = {{"0.5", 0.5f}, {"50%", 0.5f}, {"50", 1.0f}, {"-1", 0.0f},
                                                        {"nan", 0.0f}, {"", 0.0f}};
    for (const auto& [text, expected] : fractions) {
        EXPECT_FLOAT_EQ(korrin::parseAlphaOrPercent(text), expected) << text;
    }
    // An empty part in the middle keeps its place, so the parts after it don't shift.
    EXPECT_EQ(korrin::splitByComma("1,,2"), (std::vector<std::string>{"1", "", "2"}));
    EXPECT_EQ(korrin::splitByComma("1,2,"), (std::vector<std::string>{"1", "2"})) << "getline drops a last empty part";
}

}  // namespace
