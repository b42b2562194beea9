// The 2D canvas on its own drawing layer: exact pixels of rectangles, clears and lines, the colour
// and premultiply arithmetic, text boxes against FreeType's metrics as PIL reads them, the font
// text parser and the reports to the buffer callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/FileTestSupport.h"
#include "support/ScriptWrapperEnv.h"
#include "text/CSSColorParser.h"
#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"
#include "text/FontFileRegistry.h"

namespace {

using korrin::CanvasRenderingContext2D;
using korrin::Data;
using korrin::testing::runCommand;
using korrin::testing::shellQuote;
using korrin::testing::kSystemPython;

// Ends in '/' because file names are appended to it directly.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";

// The channels are ints, so expected values can be computed without wrapping at 256 and a failure
// prints them as numbers.
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

// Rows run from the top with four bytes a pixel and no padding: (5, 3) at width 6 starts at byte
// (3 x 6 + 5) x 4 = 92. Nothing is bounds-checked, so the caller must pass the buffer's real width
// and a point inside it.
Pixel pixelAt(const Data& data, int width, int x, int y) {
    const unsigned char* p = data.getBytes() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The buffer as rows of '#' (alpha not 0) and '.'.
std::string alphaMask(const Data& data, int width, int height) {
    // Only alpha counts, so a wrong colour does not show in the mask. The last row ends in a
    // newline too, as the expected strings do.
    std::string mask;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            mask += pixelAt(data, width, x, y).a != 0 ? '#' : '.';
        }
        mask += '\n';
    }
    return mask;
}

// Starts inside out, so the first ink pixel sets all four edges through min and max. After that
// right is at least left + 1, which is why left > right can only mean that no ink was found.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // right, bottom exclusive
    bool empty() const { return left > right; }
};
Box inkBox(const Data& data, int width, int height) {
    Box box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixelAt(data, width, x, y).a != 0) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // The + 1 makes the far edges exclusive: a single pixel at (3, 2) gives the box 3,
                // 2, 4, 3.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

// FreeType's reading of a font through PIL (basic layout, hinted): ascent, descent, advance width
// and the ink box of the text drawn by PIL with the left end of its ascender line at (0, 0).
struct FaceMetrics {
    // Ascent and descent are both distances from the baseline, so their sum is the line height.
    // The ink box can start below 0 where a glyph reaches left of its origin.
    int ascent = 0, descent = 0, advance = 0;
    Box ink;
};
// The text is drawn at (8, 8) and 8 is taken off the box again, so ink left of or above the origin
// is not lost at the image edge. For 24 pixels and 4 characters the image is 4 x 24 x 4 + 16 = 400
// wide and 96 high.
FaceMetrics metricsFromPil(const std::string& fontFile, int pixels, const std::string& text) {
    const char* script =
        "import sys\n"
        "from PIL import ImageFont\n"
        "f = ImageFont.truetype(sys.argv[1], int(sys.argv[2]), layout_engine=ImageFont.Layout.BASIC)\n"
        "a, d = f.getmetrics()\n"
        "from PIL import Image, ImageDraw\n"
        "image = Image.new('L', (4 * int(sys.argv[2]) * len(sys.argv[3]) + 16, 4 * int(sys.argv[2])))\n"
        "ImageDraw.Draw(image).text((8, 8), sys.argv[3], font=f, fill=255, anchor='la')\n"
        "l, t, r, b = image.getbbox()\n"
        "print(a, d, int(f.getlength(sys.argv[3])), l - 8, t - 8, r - 8, b - 8)\n";
    // Font path and text are shell-quoted, since either may hold spaces or quotes; the size is
    // plain digits.
    const auto result = runCommand(std::string(kSystemPython) + " -c " + shellQuote(script) + " " + shellQuote(fontFile) +
                                   " " + std::to_string(pixels) + " " + shellQuote(text));
    FaceMetrics m;
    std::istringstream in(result.output);
    in >> m.ascent >> m.descent >> m.advance >> m.ink.left >> m.ink.top >> m.ink.right >> m.ink.bottom;
    // A failed script is reported here but does not stop the caller. With no output the advance
    // stays 0, which a caller can test before relying on the rest.
    EXPECT_EQ(result.status, 0);
    return m;
}

// A canvas whose reports are counted and whose last reported buffer is kept.
struct ReportedCanvas {
    // The callback is set in the constructor body, when `reports` and `last` are already
    // initialised. It captures `this`, so the object has to stay where it was made.
    explicit ReportedCanvas(float w, float h) : canvas(w, h) {
        canvas.setCanvasBufferUpdatedCallback([this](const Data& data) {
            ++reports;
            last = data;
        });
    }
    CanvasRenderingContext2D canvas;
    int reports = 0;
    Data last;
};

// Each case draws on a fresh canvas. The mask checks which pixels are covered, the loop after it
// which colour they got.
TEST(CanvasRect, fill_rect_writes_the_fill_colour_clipped_to_the_buffer) {
    struct Case {
        float x, y, w, h;
        const char* mask;  // 6 x 4 canvas
    };
    // Position and size are truncated separately: {1.9, 0.9, 1.9, 1.2} becomes x 1, y 0, 1 x 1.
    // Truncating the far edges instead would give 3.8 -> 3 and 2.1 -> 2, a block of 2 x 2. A
    // rectangle that starts off the canvas keeps its far edge, so x -2 with width 4 covers columns
    // 0 and 1. Zero and negative widths draw nothing.
    const Case cases[] = {
        {1, 1, 2, 2, "......\n.##...\n.##...\n......\n"},
        {-2, 2, 4, 9, "......\n......\n##....\n##....\n"},
        {4, -1, 5, 2, "....##\n......\n......\n......\n"},
        {1.9f, 0.9f, 1.9f, 1.2f, ".#....\n......\n......\n......\n"},  // whole pixels by truncation
        {2, 1, 0, 3, "......\n......\n......\n......\n"},
        {3, 1, -2, 2, "......\n......\n......\n......\n"},
        {0, 0, 100000, 100000, "######\n######\n######\n######\n"},
    };
    for (const Case& c : cases) {
        CanvasRenderingContext2D canvas(6, 4);
        canvas.set_fillStyle("rgba(255, 128, 0, 0.5)");
        canvas.fillRect(c.x, c.y, c.w, c.h);
        const Data& data = canvas.getImpl()->getDataRef();
        // Has to stop the test on failure, because alphaMask and pixelAt read 96 bytes without
        // checking.
        ASSERT_EQ(data.getSize(), 6 * 4 * 4);
        EXPECT_EQ(alphaMask(data, 6, 4), c.mask) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const Pixel p = pixelAt(data, 6, x, y);
                if (p.a != 0) {
                    // trunc(component x 255), the alpha too, and never premultiplied
                    EXPECT_EQ(p, (Pixel{255, 128, 0, 127})) << x << "," << y;
                }
            }
        }
    }
}

// Pixel (0, 0) lies outside the rectangle given to clearRect, yet both its alpha and its stored
// coverage must be 0 afterwards.
TEST(CanvasRect, clear_rect_zeroes_the_whole_buffer_without_reporting) {
    ReportedCanvas rc(5, 3);
    rc.canvas.set_fillStyle("#fff");
    rc.canvas.fillRect(0, 0, 5, 3);
    // Taken after the fill, so that the fill's own report does not count against the clear.
    const int before = rc.reports;
    rc.canvas.clearRect(4, 2, 1, 1);  // the rectangle is not used
    EXPECT_EQ(rc.reports, before);
    EXPECT_EQ(alphaMask(rc.canvas.getImpl()->getDataRef(), 5, 3), ".....\n.....\n.....\n");
    EXPECT_EQ(rc.canvas.getImpl()->coverageAt(0, 0), 0);
}

// A report stands for an operation that wrote or replaced the buffer, not for visible ink: stroke
// with no path and a height of 0 still report once, while empty text and clearRect do not.
TEST(CanvasReports, each_operation_reports_as_the_canvas_promises) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; what they need
        // comes in through the canvas argument.
        void (*run)(CanvasRenderingContext2D&);
        int reports;
    };
    const Case cases[] = {
        {"fillRect", [](CanvasRenderingContext2D& c) { c.fillRect(0, 0, 1, 1); }, 1},
        {"fillText", [](CanvasRenderingContext2D& c) { c.fillText("a", 0, 0); }, 1},
        {"fillText empty", [](CanvasRenderingContext2D& c) { c.fillText("", 0, 0); }, 0},
        {"strokeText", [](CanvasRenderingContext2D& c) { c.strokeText("a", 0, 0); }, 1},
        {"strokeText empty", [](CanvasRenderingContext2D& c) { c.strokeText("", 0, 0); }, 0},
        {"stroke", [](CanvasRenderingContext2D& c) { c.stroke(); }, 1},
        {"clearRect", [](CanvasRenderingContext2D& c) { c.clearRect(0, 0, 1, 1); }, 0},
        {"width", [](CanvasRenderingContext2D& c) { c.set__width(12); }, 1},
        {"height", [](CanvasRenderingContext2D& c) { c.set__height(0); }, 1},
        {"styles", [](CanvasRenderingContext2D& c) {
             // Six calls with one expected total of 0: setters, path building and measuring only
             // change or read state, and a path reaches the buffer at stroke.
             c.set_fillStyle("red");
             c.set_font("20px x");
             c.set_lineWidth(3);
             c.moveTo(1, 1);
             c.lineTo(2, 2);
             c.measureText("abc");
         }, 0},
    };
    for (const Case& c : cases) {
        ReportedCanvas rc(10, 10);
        EXPECT_EQ(rc.reports, 0) << "the callback is set after construction";
        c.run(rc.canvas);
        EXPECT_EQ(rc.reports, c.reports) << c.what;
    }
}

// One canvas goes through four sizes: 4 x 4, 6 x 4, a height below one pixel and a height too
// large to allocate. Each step starts from what the one before left behind.
TEST(CanvasSize, a_size_change_makes_a_zeroed_buffer_and_reports_it) {
    ReportedCanvas rc(4, 4);
    rc.canvas.set_fillStyle("#fff");
    rc.canvas.fillRect(0, 0, 4, 4);
    rc.canvas.set__width(6.7f);
    EXPECT_EQ(rc.last.getSize(), 6 * 4 * 4) << "whole pixels: trunc(6.7) x 4";
    EXPECT_EQ(alphaMask(rc.last, 6, 4), "......\n......\n......\n......\n");
    // Column 5 did not exist at the old width of 4, so this shows that drawing uses the new size
    // and the new buffer.
    rc.canvas.fillRect(5, 3, 1, 1);
    EXPECT_EQ(pixelAt(rc.last, 6, 5, 3), (Pixel{255, 255, 255, 255}));

    // Below one pixel: nothing draws, the old bytes stay.
    rc.canvas.set__height(0.5f);
    // 0.5 truncates to 0 rows, but the reported buffer keeps its 6 x 4 x 4 = 96 bytes.
    EXPECT_EQ(rc.last.getSize(), 6 * 4 * 4);
    rc.canvas.fillRect(0, 0, 6, 4);
    // Only (5, 3) had been filled, so (0, 0) still being clear shows that the fill just before did
    // nothing.
    EXPECT_EQ(pixelAt(rc.last, 6, 0, 0).a, 0);

    // Too large for a buffer: refused with a line, never a crash.
    const auto log = korrin::testing::captureScriptLog([&] { rc.canvas.set__height(1e9f); });
    // At a width of 6 this height would need 6 x 1e9 x 4 = 24 billion bytes.
    EXPECT_NE(log.err.find("too large"), std::string::npos) << log.err;
    // Drawing on a canvas that has no buffer must be ignored, so the last reported data is still
    // empty after both calls.
    rc.canvas.fillRect(0, 0, 10, 10);
    rc.canvas.fillText("abc", 0, 0);
    EXPECT_TRUE(rc.last.isEmpty());
}

// Covers both ways of drawing a line: a thin one that leaves out its end point and a wide one that
// includes both ends.
TEST(CanvasLines, lines_are_drawn_at_their_canvas_rows_with_the_pen_width) {
    struct Case {
        float lineWidth;
        float x0, y0, x1, y1;
        const char* mask;  // 7 x 5
    };
    // At width 1 the line from (1, 2) to (5, 2) covers columns 1 to 4. At width 3 it covers
    // columns 0 to 6 and rows 1 to 3, corners included, since (0, 1) is about 1.41 from the end
    // (1, 2) and the limit is 1.5. A wide line of no length still leaves a 3 x 3 block. The line
    // of 2e9 pixels must be cut to the canvas before it is walked.
    const Case cases[] = {
        // One pixel: the end point is left out.
        {1, 1, 2, 5, 2, ".......\n.......\n.####..\n.......\n.......\n"},
        {1, 0, 0, 4, 4, "#......\n.#.....\n..#....\n...#...\n.......\n"},
        {1, 10, 0, 10, 4, ".......\n.......\n.......\n.......\n.......\n"},
        {0, 1, 0, 1, 3, ".#.....\n.#.....\n.#.....\n.......\n.......\n"},  // width 0 is one pixel
        // Three pixels: every pixel within 1.5 of the segment, ends included.
        {3, 1, 2, 5, 2, ".......\n#######\n#######\n#######\n.......\n"},
        {3, 3, 2, 3, 2, ".......\n..###..\n..###..\n..###..\n.......\n"},
        {1, -1e9f, 1, 1e9f, 1, ".......\n#######\n.......\n.......\n.......\n"},
    };
    for (const Case& c : cases) {
        CanvasRenderingContext2D canvas(7, 5);
        canvas.set_fillStyle("#0f0");
        canvas.setPremultiply(false);
        canvas.set_lineWidth(c.lineWidth);
        // Needed before the path: the next test shows a stroke without beginPath leaving no ink.
        canvas.beginPath();
        canvas.moveTo(c.x0, c.y0);
        canvas.lineTo(c.x1, c.y1);
        canvas.stroke();
        const Data& data = canvas.getImpl()->getDataRef();
        EXPECT_EQ(alphaMask(data, 7, 5), c.mask) << c.lineWidth << ": " << c.x0 << "," << c.y0 << " -> " << c.x1
                                                 << "," << c.y1;
    }
}

// The path calls and the stroke are accepted, but no pixel gets any alpha. Script code that relies
// on a line must therefore call beginPath first, unlike in a browser.
TEST(CanvasLines, without_begin_path_the_default_pen_leaves_no_ink) {
    CanvasRenderingContext2D canvas(7, 5);
    canvas.set_fillStyle("#fff");
    canvas.moveTo(0, 1);
    canvas.lineTo(6, 1);
    canvas.stroke();
    EXPECT_EQ(inkBox(canvas.getImpl()->getDataRef(), 7, 5).empty(), true);
}

// save keeps the pen at (0, 0) and restore undoes the move to (0, 2). Without that the line would
// start in row 2, and the last row of the mask would not be blank.
TEST(CanvasState, restore_brings_back_the_saved_pen_once) {
    CanvasRenderingContext2D canvas(7, 3);
    canvas.set_fillStyle("#fff");
    canvas.set_lineWidth(1);
    canvas.beginPath();
    canvas.moveTo(0, 0);
    canvas.save();
    canvas.moveTo(0, 2);
    canvas.restore();
    canvas.lineTo(3, 0);  // from the saved point (0, 0)
    canvas.stroke();
    EXPECT_EQ(alphaMask(canvas.getImpl()->getDataRef(), 7, 3), "###....\n.......\n.......\n");
    // The one saved state is used up, so this second restore has nothing to go back to and only
    // writes a line to standard output.
    const auto log = korrin::testing::captureScriptLog([&] { canvas.restore(); });
    EXPECT_NE(log.out.find("CanvasRenderingContext2DImpl restore context failed.\n"), std::string::npos) << log.out;
    // rfind with position 0 can match only at the start, so this checks that the log begins with
    // the tag.
    EXPECT_EQ(log.out.rfind("D/jswrapper (", 0), 0u) << log.out;
}

// Rebuilds each pixel from the glyph coverage and the fill colour. With rgba(255,0,0,0.5) and a
// coverage of 100, premultiplied gives (50,0,0,50) and plain gives (255,0,0,100): without
// premultiply the fill's own alpha is not used.
TEST(CanvasColour, covered_pixels_take_the_fill_colour_with_or_without_premultiply) {
    struct Case {
        const char* fill;
        bool premultiply;
    };
    const Case cases[] = {{"rgba(255,0,0,0.5)", true}, {"rgba(255,0,0,0.5)", false}, {"#4080c0", true},
                          {"rgba(10,200,90,0.3)", true}, {"rgba(10,200,90,0.3)", false}};
    for (const Case& c : cases) {
        CanvasRenderingContext2D canvas(60, 30);
        canvas.set_font("20px x");
        canvas.set_textBaseline("top");
        canvas.setPremultiply(c.premultiply);
        canvas.set_fillStyle(c.fill);
        canvas.fillText("Wg", 2, 2);
        const korrin::CSSColor fill = korrin::parseCSSColor(c.fill);
        // The channels are scaled to 0..1, while alpha already comes that way from the parser. The
        // products below run in floats from left to right and are truncated, so another order of
        // factors could differ by one.
        const float r = fill.r / 255.0f, g = fill.g / 255.0f, b = fill.b / 255.0f, a = fill.a;
        const auto* impl = canvas.getImpl();
        int full = 0, partial = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int cov = impl->coverageAt(x, y);
                const Pixel got = pixelAt(impl->getDataRef(), 60, x, y);
                Pixel want{0, 0, 0, 0};
                if (cov != 0) {
                    want = c.premultiply ? Pixel{int(cov * r * a), int(cov * g * a), int(cov * b * a), int(cov * a)}
                                         : Pixel{int(r * 255), int(g * 255), int(b * 255), cov};
                    (cov == 255 ? full : partial)++;
                }
                // Asserts so that the first wrong pixel ends the test, rather than reporting up to
                // 60 x 30 = 1800 of them.
                ASSERT_EQ(got, want) << c.fill << " at " << x << "," << y << " coverage " << cov;
            }
        }
        // Without these counts, a canvas on which no text was drawn would match the expected zeros
        // and pass.
        EXPECT_GT(full, 10) << "the glyphs have solid pixels";
        EXPECT_GT(partial, 10) << "and anti-aliased edges";
    }
    // The worked numbers: a fully covered pixel under rgba(255,0,0,0.5).
    for (bool premultiply : {true, false}) {
        CanvasRenderingContext2D canvas(40, 40);
        canvas.set_font("30px x");
        canvas.set_textBaseline("top");
        canvas.setPremultiply(premultiply);
        canvas.set_fillStyle("rgba(255,0,0,0.5)");
        canvas.fillText("I", 5, 5);
        const Data& data = canvas.getImpl()->getDataRef();
        bool found = false;
        for (int i = 0; i < 40 * 40 && !found; ++i) {
            // The index runs over rows, so i % 40 is x and i / 40 is y. The search ends at the
            // first fully covered pixel, and `found` makes the test fail if there is none.
            if (canvas.getImpl()->coverageAt(i % 40, i / 40) == 255) {
                // 255 x 0.5 = 127.5 is cut to 127 in both red and alpha; without premultiply the
                // half alpha is dropped and the pixel is solid.
                EXPECT_EQ(pixelAt(data, 40, i % 40, i / 40), premultiply ? (Pixel{127, 0, 0, 127}) : (Pixel{255, 0, 0, 255}));
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
}

// Colour is not stored per drawing: the buffer is made again from the coverage with the current
// fill style, so drawing a blue B also turns the red A blue.
TEST(CanvasColour, later_conversions_recolour_everything_drawn_since_the_last_clear) {
    CanvasRenderingContext2D canvas(80, 30);
    canvas.setPremultiply(false);
    canvas.set_font("20px x");
    canvas.set_textBaseline("top");
    canvas.set_fillStyle("#f00");
    canvas.fillText("A", 0, 0);
    canvas.set_fillStyle("#00f");
    canvas.fillText("B", 40, 0);
    const Data& data = canvas.getImpl()->getDataRef();
    for (int i = 0; i < 80 * 30; ++i) {
        const Pixel p = pixelAt(data, 80, i % 80, i / 80);
        if (p.a != 0) {
            // Alpha is set to 0 on both sides because it varies along the glyph edges. The colour
            // does not, since premultiply is off.
            ASSERT_EQ((Pixel{p.r, p.g, p.b, 0}), (Pixel{0, 0, 255, 0})) << "pixel " << i;
        }
    }
    // An empty rectangle is enough, as clearRect ignores its arguments. It also drops the
    // coverage, so A cannot come back with the next conversion.
    canvas.clearRect(0, 0, 0, 0);
    canvas.set_fillStyle("#0f0");
    canvas.fillText("B", 40, 0);
    // An empty box has left at INT_MAX, which would pass the next check; this one makes sure that
    // there is ink at all.
    EXPECT_LT(inkBox(data, 80, 30).left, 80);
    EXPECT_GE(inkBox(canvas.getImpl()->getDataRef(), 80, 30).left, 40) << "A went with the clear";
}

// Works out where the text box should land from PIL's metrics and compares it with the ink on the
// canvas, for each of the 16 pairs of alignment and baseline. One pixel of tolerance allows for
// rounding.
TEST(CanvasText, text_boxes_match_freetype_metrics_for_every_alignment_and_baseline) {
    // The reference is read from the fallback font, so the test depends on "bold 24px sans"
    // resolving to that same file.
    const std::string fontFile = korrin::CanvasRenderingContext2DImpl::fallbackFontPath();
    // A capital for the top of the ink and two descenders for its bottom, so that both vertical
    // edges mean something.
    const std::string text = "Hxgj";
    const int pixels = 24;
    const FaceMetrics m = metricsFromPil(fontFile, pixels, text);
    // A reference that could not be read would leave zeros, and the comparisons below would say
    // nothing useful.
    ASSERT_GT(m.advance, 0);

    struct Align {
        const char* name;
        float shift;  // of the advance width
    };
    struct Baseline {
        const char* name;
        float shift;  // of the font size
    };
    const Align aligns[] = {{"left", 0}, {"center", 0.5f}, {"middle", 0.5f}, {"right", 1}};
    const Baseline baselines[] = {{"top", 1}, {"middle", 0.5f}, {"bottom", 0}, {"alphabetic", 0}};
    // The fractions make the truncation to whole pixels matter.
    const float x = 100.5f, y = 70.75f;
    for (const Align& align : aligns) {
        for (const Baseline& baseline : baselines) {
            CanvasRenderingContext2D canvas(220, 140);
            canvas.set_fillStyle("#fff");
            canvas.set_font("bold 24px sans");
            canvas.set_textAlign(align.name);
            canvas.set_textBaseline(baseline.name);
            const korrin::Size size = canvas.measureText(text);
            EXPECT_NEAR(size.width, m.advance, 1) << "advance width";
            EXPECT_NEAR(size.height, m.ascent + m.descent, 1) << "ascender minus descender";
            canvas.fillText(text, x, y);
            // With a measured width of 60, "center" starts at int(100.5 - 30) = 70 and "right" at
            // int(100.5 - 60) = 40.
            const int left = int(x - align.shift * size.width);
            // The baseline sits at y plus the shift times 24, and the box starts one ascent
            // higher. With an ascent of 22, "top" gives int(70.75 + 24 - 22) = 72, and "bottom"
            // and "alphabetic" both give int(70.75 - 22) = 48.
            const int top = int(y + baseline.shift * pixels - m.ascent);
            const Box got = inkBox(canvas.getImpl()->getDataRef(), 220, 140);
            const std::string where = std::string(align.name) + "/" + baseline.name;
            EXPECT_NEAR(got.left, left + m.ink.left, 1) << where;
            EXPECT_NEAR(got.top, top + m.ink.top, 1) << where;
            // Ink past the advance width is cut off by the text box, so the smaller of the two is
            // the edge to expect. The bottom edge below is limited by the line height in the same
            // way.
            EXPECT_NEAR(got.right, left + std::min(m.ink.right, m.advance), 1) << where << " (clipped to the box)";
            EXPECT_NEAR(got.bottom, top + std::min(m.ink.bottom, m.ascent + m.descent), 1) << where;
        }
    }
}

// Sets two alignments in turn and compares the left ink edge with that of the first one set twice;
// equal edges mean that the second name was ignored.
TEST(CanvasText, start_end_and_unknown_alignments_keep_the_previous_one) {
    auto leftOf = [](const char* first, const char* second) {
        CanvasRenderingContext2D canvas(200, 40);
        canvas.set_fillStyle("#fff");
        canvas.set_font("20px x");
        canvas.set_textBaseline("top");
        canvas.set_textAlign(first);
        canvas.set_textAlign(second);
        canvas.fillText("abc", 100, 5);
        return inkBox(canvas.getImpl()->getDataRef(), 200, 40).left;
    };
    EXPECT_EQ(leftOf("right", "start"), leftOf("right", "right"));
    EXPECT_EQ(leftOf("center", "end"), leftOf("center", "center"));
    EXPECT_EQ(leftOf("left", "nonsense"), leftOf("left", "left"));
    // The control: a name that is known does move the text, so the equalities above are not met
    // merely because alignment has no effect.
    EXPECT_LT(leftOf("left", "right"), leftOf("left", "left"));
}

// A family is looked up under the exact text that the font parser returns, quotes included, so a
// quoted name needs a key that holds the quotes.
TEST(CanvasText, a_family_registered_by_load_font_is_used_and_a_missing_file_falls_back) {
    const std::string mono = std::string(kFontDir) + "DejaVuSansMono-Bold.ttf";
    korrin::getFontFilesByFamily().emplace("Mono Test", mono);
    CanvasRenderingContext2D canvas(300, 60);
    canvas.set_font("18px \"Mono Test\"");
    // In a fixed-pitch face the two widths would be equal; a difference shows that another face is
    // in use.
    EXPECT_NE(canvas.measureText("iiii").width, canvas.measureText("WWWW").width)
        << "quotes stay part of the family, so this is not the registered face";
    korrin::getFontFilesByFamily().emplace("\"Mono Test\"", mono);
    canvas.set_font("19px \"Mono Test\"");
    // The reported name is the file's, without folder and extension, and not the family that was
    // asked for.
    EXPECT_EQ(canvas.getImpl()->getFontName(), "DejaVuSansMono-Bold");
    const FaceMetrics m = metricsFromPil(mono, 19, "iiiiWWWW");
    EXPECT_NEAR(canvas.measureText("iiiiWWWW").width, m.advance, 1);
    EXPECT_EQ(canvas.measureText("iiii").width, canvas.measureText("WWWW").width) << "a fixed-pitch face";

    // The family is known here but its file cannot be opened, which takes a different path from an
    // unknown family: a line goes to standard error and the default font is used.
    korrin::getFontFilesByFamily().emplace("Gone", "/nonexistent/Gone.ttf");
    const auto log = korrin::testing::captureScriptLog([&] { canvas.set_font("20px Gone"); });
    EXPECT_NE(log.err.find("Failed to create custom font(font name: Gone, font size: 20.000000), use default font.\n"),
              std::string::npos)
        << log.err;
    EXPECT_GT(canvas.measureText("abc").width, 0) << "text still measures in the default font";
}

// The far positions put the text wholly off the 30-pixel canvas and the near ones let it cross an
// edge; either way the copy has to be cut to the buffer.
TEST(CanvasText, text_is_clipped_to_the_buffer_and_odd_input_is_harmless) {
    CanvasRenderingContext2D canvas(30, 20);
    canvas.set_fillStyle("#fff");
    canvas.set_font("40px x");
    for (float x : {-1e9f, -25.0f, 25.0f, 1e9f}) {
        canvas.fillText("WWW", x, 10);
    }
    // 0xff and 0xfe cannot occur in UTF-8, and the text ends in the first two bytes of a
    // three-byte character, so a decoder must not read past the end.
    canvas.fillText("\xff\xfe broken \xe2\x82", 0, 10);  // bytes that are not UTF-8
    canvas.fillText(std::string(5000, 'x'), -3, 15);
    canvas.set_font("99999999999999999999px x");  // drawn at the largest face size, not gigabytes
    // The remembered size is capped at INT_MAX / 2, while the face itself is limited by
    // kMaxFontPixels, as the height check below shows.
    EXPECT_EQ(canvas.getImpl()->getFontSize(), INT_MAX / 2);
    canvas.set_textBaseline("bottom");
    canvas.fillText("W", -100, 1000);  // the glyph's box covers the canvas
    // Ascent plus descent may exceed the nominal size, hence the factor of two on the limit.
    EXPECT_LE(canvas.measureText("W").height, 2.0f * korrin::CanvasRenderingContext2DImpl::kMaxFontPixels);
    const Box ink = inkBox(canvas.getImpl()->getDataRef(), 30, 20);
    EXPECT_FALSE(ink.empty());
}

// parseFont needs a size with "px" followed by a family. When that does not match, size and family
// both fall back to 30 and Arial, so "16px" alone does not keep its 16. The size stays text, which
// lets "12.5" through unrounded.
TEST(CanvasFont, font_texts_select_bold_size_and_family) {
    struct Case {
        const char* font;
        bool bold;
        const char* size;
        const char* family;
    };
    // "bold" is found even when joined to the size, as in "bold20px"; other words such as "italic"
    // have no effect on the result. The quotes around a family remain part of it.
    const Case cases[] = {
        {"bold 24px Arial", true, "24", "Arial"},
        {"12.5px serif", false, "12.5", "serif"},
        {"italic 10px x", false, "10", "x"},
        {"no size here", false, "30", "Arial"},
        {"20px \"My Font\"", false, "20", "\"My Font\""},
        {"20px \"My Font\" extra", false, "30", "Arial"},  // a quoted family must end the text
        {"bold20px sans-serif", true, "20", "sans-serif"},
        {"16px", false, "30", "Arial"},
    };
    for (const Case& c : cases) {
        const auto spec = CanvasRenderingContext2D::parseFont(c.font);
        EXPECT_EQ(spec.bold, c.bold) << c.font;
        EXPECT_EQ(spec.size, c.size) << c.font;
        EXPECT_EQ(spec.family, c.family) << c.font;
    }
    CanvasRenderingContext2D canvas(10, 10);
    canvas.set_font("12.5px serif");
    EXPECT_EQ(canvas.getImpl()->getFontSize(), 12) << "whole pixels";
    // The canvas keeps the text as it was given, while the drawing layer has already cut the size
    // to 12.
    EXPECT_EQ(canvas._font, "12.5px serif");
    canvas.getImpl()->updateFont("dir/Arial", 24, true);
    EXPECT_EQ(canvas.getImpl()->getFontName(), "Arial") << "the text after the last '/'";
    // With nothing after the last '/', the name is empty rather than the folder's.
    canvas.getImpl()->updateFont("dir/", 24, true);
    EXPECT_EQ(canvas.getImpl()->getFontName(), "");
}

// The four texts stretch the family, the leading spaces, a quote that is not closed and the
// digits. A matcher that recurses once per character could run out of stack at 300000. Matched or
// not, a family comes back, since the default is Arial.
TEST(CanvasFont, font_texts_of_any_length_are_read_without_harm) {
    for (const std::string& font : {"20px " + std::string(300000, 'a'), std::string(300000, ' ') + "x",
                                    "20px \"" + std::string(300000, 'a'), std::string(300000, '9') + "px x"}) {
        const auto spec = CanvasRenderingContext2D::parseFont(font);
        EXPECT_FALSE(spec.family.empty());
    }
}

// A caller gets a null pointer from createLinearGradient and must cope with it. A gradient object
// can still be built directly, and its colour stops are taken without any visible result.
TEST(CanvasGradient, gradients_are_not_made) {
    CanvasRenderingContext2D canvas(4, 4);
    EXPECT_EQ(canvas.createLinearGradient(0, 0, 1, 1), nullptr);
    korrin::CanvasGradient gradient;
    gradient.addColorStop(0.5f, "red");  // accepted, nothing to see
}

}  // namespace
