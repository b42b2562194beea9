// Text on DejaVu Sans: glyphs per second made by a face, plain and as
// distance fields, at 20, 40 and 80 px, beside FreeType's own rendering of
// the same glyphs (FT_Load_Char with rendering) in the same run; and the
// microseconds of one relayout of a 100- and a 1,000-character label (lines,
// wrap, alignment) with its atlas already filled, on a real context.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/GLView.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/LabelBlocks.h"
#include "text/LabelLayout.h"

namespace {

using namespace korrin;

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// 62 characters, held as UTF-32 so that each element is a whole code point to pass to the face.
const std::u32string kGlyphs = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The two wrappers below fix sdf; the benchmark argument is the pixel size. A font that fails to
// load skips the row with an error instead of timing nothing.
void BM_FaceGlyphs(benchmark::State& state, bool sdf)
{
    FontFreeType face(kDejaVuSans, float(state.range(0)), nullptr);
    if (!face.loadFont()) {
        state.SkipWithError("no font");
        return;
    }
    size_t made = 0;
    for (auto _ : state) {
        for (char32_t code : kGlyphs) benchmark::DoNotOptimize(face.getGlyphBitmap(code, sdf));
        // Adds 62 per iteration. The counter is already a total over the run, so kIsRate only has
        // to divide it by the time.
        made += kGlyphs.size();
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}

void BM_FreeTypeRender(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, kDejaVuSans.c_str(), 0, &face);
    // FreeType takes sizes in 1/64 units: 20 becomes 1,280. At 72 dpi a point equals a pixel, so
    // the argument is the size in pixels.
    const auto size = FT_F26Dot6(state.range(0) * 64);
    FT_Set_Char_Size(face, size, size, 72, 72);
    size_t made = 0;
    for (auto _ : state) {
        for (char32_t code : kGlyphs) {
            // FT_LOAD_RENDER makes the bitmap in the same call. Each load overwrites the face's
            // single glyph slot, so the buffer is only looked at before the next one.
            FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        made += kGlyphs.size();
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
    // The face belongs to the library, so it goes first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_FaceGlyphsPlain(benchmark::State& state) { BM_FaceGlyphs(state, false); }
void BM_FaceGlyphsDistanceField(benchmark::State& state) { BM_FaceGlyphs(state, true); }

Application* context()
{
    // The lambda runs on the first call only; later calls get the same application, which the
    // static keeps owning.
    static std::unique_ptr<Application> app = [] {
        auto made = std::make_unique<Application>("text bench", 64, 64);
        made->getView();
        return made;
    }();
    return app.get();
}

void BM_Relayout(benchmark::State& state)
{
    // Called for its effect alone: the application and its view must exist before the layout is
    // made.
    context();
    LabelLayoutInfo info{};
    // Runs before the assignments below, so that their values are the ones that stand.
    initLabelBlocks(nullptr, &info);
    info.lineHeight = 24;
    info.width = 400;
    info.height = 400;
    info.overflow = 3;
    std::string text;
    while (text.size() < size_t(state.range(0))) text += "The quick brown fox jumps over the lazy dog. ";
    // The sentence has 45 characters, so 100 is reached with three copies (135) and cut back. The
    // text is ASCII, so the cut can't split a character.
    text.resize(size_t(state.range(0)));
    LabelLayout layout;
    // Done once outside the loop, so the cost of the first layout isn't measured.
    if (!layout.init(kDejaVuSans, text, 20, 0, &info)) {
        state.SkipWithError("no layout");
        return;
    }
    for (auto _ : state) {
        layout.setString(text, true);
        benchmark::DoNotOptimize(layout.getLines().data());
    }
}

}  // namespace

BENCHMARK(BM_FreeTypeRender)->Arg(20)->Arg(40)->Arg(80);
BENCHMARK(BM_FaceGlyphsPlain)->Arg(20)->Arg(40)->Arg(80);
BENCHMARK(BM_FaceGlyphsDistanceField)->Arg(20)->Arg(40)->Arg(80);
BENCHMARK(BM_Relayout)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
