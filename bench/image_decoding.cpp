// Decoding speed of PNG, JPEG and WebP through korrin::Image beside the same
// library called directly on the same bytes (the difference is our
// overhead: detection, checks and the copy into the image). Counters give
// megapixels per second. The pictures (1024 x 768, a smooth pattern with
// noise) are encoded once per run by the engine's writers and libwebp.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "platform/Image.h"

namespace {

// Times decoders on three encoded copies of one generated picture. Pictures makes the copies on
// first use and keeps them in memory, so no disk access falls inside a timed loop. The rows
// through the engine share throughImage, which makes and releases an image per iteration, while
// the direct rows decode into one buffer allocated beforehand. All of them report through setRate,
// which relies on these dimensions matching the encoded picture.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Reads blocks of up to 64 KiB until fread returns 0. A file that can't be opened gives an empty
// vector.
std::vector<unsigned char> readFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t count = 0;
        while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
        fclose(file);
    }
    return bytes;
}

struct Pictures {
    std::vector<unsigned char> png, jpeg, webp;

    static const Pictures& get() {
        // The static local is built on the first call and shared by all later ones, so the
        // encoding cost is paid once, before the first timed loop.
        static Pictures pictures;
        return pictures;
    }

private:
    Pictures() {
        std::vector<unsigned char> rgba(size_t(kWidth) * kHeight * 4);
        uint32_t noise = 1;
        for (size_t i = 0; i < rgba.size(); ++i) {
            // A linear congruential step that wraps at 32 bits. The seed is fixed at 1, so each
            // run gets the same picture.
            noise = noise * 1664525u + 1013904223u;
            const size_t pixel = i / 4;
            // The gradients, the channel offset and a noise value of 0 to 7 (the top three bits)
            // are added, then cut to 8 bits. At x = 1000, y = 600, channel 2 with noise 3 the sum
            // is 250 + 200 + 80 + 3 = 533, stored as 21. Alpha varies too, as it is the channel
            // with offset 120.
            rgba[i] = static_cast<unsigned char>((pixel % kWidth) / 4 + (pixel / kWidth) / 3 + (i % 4) * 40 +
                                                 (noise >> 29));
        }
        // mkdtemp replaces the X's in place, so this has to be a writable array. If it fails, the
        // three byte vectors stay empty.
        char folder[] = "/tmp/korrin-image-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        auto* image = new korrin::Image();
        image->initWithRawData(rgba.data(), ssize_t(rgba.size()), kWidth, kHeight, 8);
        const std::string base = folder;
        image->saveToFile(base + "/p.png", false);
        image->saveToFile(base + "/p.jpg", false);
        image->release();
        png = readFile(base + "/p.png");
        jpeg = readFile(base + "/p.jpg");
        uint8_t* encoded = nullptr;
        const size_t size = WebPEncodeRGBA(rgba.data(), kWidth, kHeight, kWidth * 4, 80.0f, &encoded);
        // libwebp allocates the output itself, so the bytes are copied out before WebPFree gives
        // it back.
        webp.assign(encoded, encoded + size);
        WebPFree(encoded);
        std::remove((base + "/p.png").c_str());
        std::remove((base + "/p.jpg").c_str());
        // The folder goes last, because only an empty folder can be removed.
        std::remove(folder);
    }
};

void setRate(benchmark::State& state) {
    // The counter is multiplied by the iterations and divided by the elapsed time. One picture is
    // 0.786432 megapixels, so 4 ms per decode shows as about 197 Mpx/s.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void throughImage(benchmark::State& state, const std::vector<unsigned char>& bytes) {
    for (auto _ : state) {
        auto* image = new korrin::Image();
        if (!image->initWithImageData(bytes.data(), ssize_t(bytes.size()))) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
    setRate(state);
}

void BM_png_through_image(benchmark::State& state) { throughImage(state, Pictures::get().png); }
void BM_jpeg_through_image(benchmark::State& state) { throughImage(state, Pictures::get().jpeg); }
void BM_webp_through_image(benchmark::State& state) { throughImage(state, Pictures::get().webp); }

// libpng's simplified reader, to RGBA.
void BM_png_libpng_directly(benchmark::State& state) {
    const auto& bytes = Pictures::get().png;
    std::vector<unsigned char> out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        png_image image{};
        // libpng requires the version in an otherwise zeroed struct before reading begins.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        // Beginning the read fills in the file's own format, so the wanted one must be set after
        // it and before the finish call. The row stride of 0 below means tightly packed rows.
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state);
}

void BM_jpeg_libjpeg_directly(benchmark::State& state) {
    const auto& bytes = Pictures::get().jpeg;
    std::vector<unsigned char> out(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        // The error handler has to be in place before the decompressor is created, since creation
        // itself may report through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), bytes.size());
        jpeg_read_header(&info, TRUE);
        // Reading the header sets a default output colour space, so the choice is made between
        // that call and the start of decompression.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // libjpeg advances output_scanline by the rows it delivers, which moves the target
            // forward: row 2 starts at byte 2 x 1024 x 3 = 6144.
            JSAMPROW row = out.data() + size_t(info.output_scanline) * kWidth * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state);
}

void BM_webp_libwebp_directly(benchmark::State& state) {
    const auto& bytes = Pictures::get().webp;
    std::vector<unsigned char> out(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        // libwebp checks the given buffer size and stride (4096 bytes per row) and returns null if
        // decoding fails.
        if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data(), out.size(), kWidth * 4) == nullptr) {
            state.SkipWithError("libwebp failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    setRate(state);
}

BENCHMARK(BM_png_through_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_libpng_directly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg_through_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_jpeg_libjpeg_directly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_webp_through_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_webp_libwebp_directly)->Unit(benchmark::kMillisecond);

}  // namespace
