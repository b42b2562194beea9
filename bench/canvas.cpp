// 2D canvas text: fillText of a 40-character string on 512 x 512 and 2048 x 2048 canvases, split
// into the drawing (FreeType into the coverage buffer) and the RGBA conversion of the whole buffer,
// beside a memcpy of a buffer of the same size in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/CanvasRenderingContext2D.h"
#include "text/CanvasRenderingContext2DImpl.h"

namespace {

const std::string kText = "The quick brown fox jumps over a lazy dog";  // 40 characters

// Returns the canvas it was given, so callers can chain on it; the setup stays outside the timed
// loops.
korrin::CanvasRenderingContext2D& preparedCanvas(korrin::CanvasRenderingContext2D& canvas) {
    canvas.set_font("24px sans");
    canvas.set_fillStyle("rgba(200, 120, 40, 0.8)");
    canvas.set_textBaseline("top");
    return canvas;
}

void BM_CanvasFillText(benchmark::State& state) {
    const float side = float(state.range(0));
    korrin::CanvasRenderingContext2D canvas(side, side);
    preparedCanvas(canvas);
    // Nothing clears the canvas between iterations, so each one draws over the text before it.
    for (auto _ : state) {
        canvas.fillText(kText, 10, 10);
    }
    // Counts the whole canvas, not the text's box, so the rate compares with the memcpy row. At
    // side 2048 the float product is 16,777,216 (2^24), still exact; larger sides may round.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side * side * 4));
}

void BM_CanvasFillTextDrawingOnly(benchmark::State& state) {
    const float side = float(state.range(0));
    korrin::CanvasRenderingContext2D canvas(side, side);
    // Goes to the implementation directly to time the drawing step without the conversion.
    korrin::CanvasRenderingContext2DImpl* impl = preparedCanvas(canvas).getImpl();
    for (auto _ : state) {
        impl->rasterizeText(kText, 10, 10);
    }
}

void BM_CanvasRgbaConversion(benchmark::State& state) {
    const float side = float(state.range(0));
    korrin::CanvasRenderingContext2D canvas(side, side);
    // Draws once before timing, so the loop converts a buffer that already holds text.
    preparedCanvas(canvas).fillText(kText, 10, 10);
    korrin::CanvasRenderingContext2DImpl* impl = canvas.getImpl();
    for (auto _ : state) {
        impl->updateData();
        benchmark::DoNotOptimize(impl->getDataRef().getBytes());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side * side * 4));
}

void BM_MemcpyOfTheCanvasBuffer(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(0)) * 4;
    // Both buffers are filled here, so their first writes fall outside the timed loop.
    std::vector<unsigned char> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Makes the compiler treat memory as read here, so it cannot drop the copy as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

// The argument is the side in pixels: 2048 has 16 times the pixels of 512. Keep the sizes alike in
// all four rows, or they no longer compare.
BENCHMARK(BM_CanvasFillText)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFillTextDrawingOnly)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasRgbaConversion)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheCanvasBuffer)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
