// The GL device layer on Mesa under Xvfb: 1,000 quads a frame through the
// device (state diff + draw) with one state and with alternating states,
// beside a raw glDrawElements loop over the same buffers; GL calls per steady
// draw from the test call counter; and a 2048 x 2048 RGBA upload through the
// device with and without flip and premultiply, beside a plain glTexImage2D
// and beside memcpy of the same bytes. Every draw loop ends with glFinish so
// that the driver's work is counted alike.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/Application.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/IndexBuffer.h"
#include "renderer/Program.h"
#include "renderer/Texture2D.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"
#include "support/GLCallCounter.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// Quads per timed iteration, and the divisor of the per-draw counters. Because it is even, each
// frame ends on an odd quad (999) and the next begins on an even one (0), so in the alternating
// run the state also changes across the frame boundary.
constexpr int kQuads = 1000;
constexpr int kUploadSize = 2048;

// No matrix is applied: positions are already clip coordinates. The attribute names must match
// those in the VertexFormat that Scene builds.
const char* kVertexSource = R"(#version 120
attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
varying vec2 v_uv;
varying vec4 v_color;
void main() { v_uv = a_uv0; v_color = a_color; gl_Position = vec4(a_position, 1.0); }
)";
const char* kFragmentSource = R"(#version 120
uniform sampler2D u_texture;
varying vec2 v_uv;
varying vec4 v_color;
void main() { gl_FragColor = texture2D(u_texture, v_uv) * v_color; }
)";

// One context, device and set of draw objects for the whole run.
struct Scene {
    std::unique_ptr<Application> app;
    DeviceGraphics* device = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    Program* program = nullptr;
    Texture2D* textures[2] = {};

    Scene() {
        app = std::make_unique<Application>("device bench", 256, 256);
        device = DeviceGraphics::getInstance();
        // Must match Vertex below field by field: 3 floats, 2 floats and 4 bytes make 12 + 8 + 4 =
        // 24 bytes per vertex. The colour is normalised, so a byte of 255 reaches the shader as
        // 1.0.
        auto* format = new VertexFormat(
            {{"a_position", 3, GL_FLOAT, false}, {"a_uv0", 2, GL_FLOAT, false}, {"a_color", 4, GL_UNSIGNED_BYTE, true}});
        struct Vertex { float x, y, z, u, v; uint8_t color[4]; };
        // A tiny quad, so that the loop measures submission rather than fill.
        const Vertex quad[] = {{0, 0, 0, 0, 0, {255, 255, 255, 255}}, {0.01f, 0, 0, 1, 0, {255, 255, 255, 255}},
                               {0.01f, 0.01f, 0, 1, 1, {255, 255, 255, 255}}, {0, 0.01f, 0, 0, 1, {255, 255, 255, 255}}};
        // Two triangles sharing the diagonal from corner 0 to corner 2; these 6 indices are what
        // every draw call below consumes.
        const uint16_t quadIndices[] = {0, 1, 2, 0, 2, 3};
        vertices = new VertexBuffer();
        vertices->init(device, format, GL_STATIC_DRAW, quad, sizeof(quad), 4);
        format->release();
        indices = new IndexBuffer();
        indices->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, quadIndices, sizeof(quadIndices), 6);
        program = new Program();
        program->init(device, kVertexSource, kFragmentSource);
        program->link();
        // Iterates by reference so that the new pointers land in the member array. Both textures
        // are 4 x 4 and get no image data, since only the switch between them matters here, not
        // the colour drawn.
        for (Texture2D*& texture : textures) {
            TextureOptions options;
            options.width = options.height = 4;
            options.glFormat = options.glInternalFormat = GL_RGBA;
            texture = new Texture2D();
            texture->init(device, options);
        }
    }

    // Submits quad i, stating everything it needs each time. With `alternate`, odd quads ask for
    // blending, the depth test and textures[1], while even ones ask for textures[0] alone; without
    // it, every quad makes the same requests. The name hash is computed per call, so it is part of
    // the measured cost.
    void draw(bool alternate, int i) {
        device->setVertexBuffer(0, vertices);
        device->setIndexBuffer(indices);
        device->setProgram(program);
        if (alternate && (i & 1)) {
            device->enableBlend();
            device->setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            device->enableDepthTest();
        }
        device->setTexture(hashName("u_texture"), textures[alternate ? (i & 1) : 0], 0);
        device->draw(0, 6);
    }
};

// Built on the first call and shared afterwards. Callers fetch it before their timed loop, which
// keeps the setup out of the results.
Scene& scene() {
    static Scene instance;
    return instance;
}

void deviceQuads(benchmark::State& state, bool alternate) {
    Scene& s = scene();
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) s.draw(alternate, i);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    // GL calls per draw once the loop is steady, counted over one more frame.
    korrin::testing::GLCallCounter counter;
    // The counter is created after the timed loop, so it sees just this frame. For example, 3,000
    // calls over the 1,000 quads would report 3.0 per draw.
    for (int i = 0; i < kQuads; ++i) s.draw(alternate, i);
    state.counters["gl_calls_per_draw"] = double(counter.total()) / kQuads;
    state.counters["state_calls_per_draw"] = double(counter.stateCalls().size()) / kQuads;
}

void BM_DeviceQuadsOneState(benchmark::State& state) { deviceQuads(state, false); }
void BM_DeviceQuadsAlternatingStates(benchmark::State& state) { deviceQuads(state, true); }

void BM_RawDrawElementsQuads(benchmark::State& state) {
    Scene& s = scene();
    s.draw(false, 0);  // leaves buffers, program and texture bound
    for (auto _ : state) {
        // The null pointer is a byte offset of 0 into the bound index buffer, not client memory,
        // so this relies on the bindings left by the draw above.
        for (int i = 0; i < kQuads; ++i) glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}

// Filled once, on first use: 2048 * 2048 * 4 = 16,777,216 bytes. The pattern wraps at 256 (byte 37
// holds 259 - 256 = 3), so alpha varies from pixel to pixel and premultiplying has real values to
// work on.
std::vector<uint8_t>& uploadBytes() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> filled(size_t(kUploadSize) * kUploadSize * 4);
        for (size_t i = 0; i < filled.size(); ++i) filled[i] = uint8_t(i * 7);
        return filled;
    }();
    return bytes;
}

void deviceUpload(benchmark::State& state, bool rewrite) {
    Scene& s = scene();
    std::vector<uint8_t>& bytes = uploadBytes();
    TextureOptions options;
    options.width = options.height = kUploadSize;
    options.glFormat = options.glInternalFormat = GL_RGBA;
    options.mipFilter = -1;
    options.flipY = options.premultiplyAlpha = rewrite;
    options.images.push_back({bytes.data(), uint32_t(bytes.size())});
    Texture2D texture;
    // Creation stays outside the timed loop, which measures update() alone.
    texture.init(s.device, options);
    for (auto _ : state) {
        texture.update(options);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_DeviceUpload2048(benchmark::State& state) { deviceUpload(state, false); }
void BM_DeviceUpload2048FlipPremultiply(benchmark::State& state) { deviceUpload(state, true); }

void BM_RawTexImage2048(benchmark::State& state) {
    // Called for its side effect: the GL calls below need a context, even when this row is the
    // first or the only one to run.
    scene();
    std::vector<uint8_t>& bytes = uploadBytes();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Declares rows as tightly packed. A row is 2048 * 4 = 8192 bytes, a multiple of every
    // alignment GL accepts, so the data is read the same way under any setting.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kUploadSize, kUploadSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_Memcpy2048(benchmark::State& state) {
    std::vector<uint8_t>& bytes = uploadBytes();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // The copy is not read afterwards; without these two barriers the compiler could drop the
        // memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

}  // namespace

// One iteration is 1,000 quads, so a time in microseconds reads directly as nanoseconds per quad.
BENCHMARK(BM_DeviceQuadsOneState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceQuadsAlternatingStates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawDrawElementsQuads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceUpload2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceUpload2048FlipPremultiply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTexImage2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy2048)->Unit(benchmark::kMillisecond);
