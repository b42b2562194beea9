// The particle simulator's frame (emission bookkeeping, motion in gravity mode with radial and
// tangential acceleration, colour, size and spin, and the quad written into the shared mesh
// buffer) in ns per particle at 1,000, 10,000 and 16,000 live particles, beside a plain
// structure-of-arrays loop doing the same update and quad write (the goal: within 3x of it) and
// beside memcpy of the 80 bytes each particle's quad takes. The simulator runs inside the
// middleware manager's render pass, as in a game; its uploads are not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/ParticleSimulator.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/CustomAssembler.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "PassDriver.h"
#include "RendererBench.h"

namespace {

using namespace korrin;

constexpr float kStep = 1.0f / 60;

// Seconds per particle per frame (shown with its SI prefix: "79n" is 79 ns).
benchmark::Counter perParticle(size_t particles)
{
    return benchmark::Counter(double(particles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Particles that live for the whole run: the count stays put.
void configure(ParticleSimulator& s)
{
    s.positionType = ParticleSimulator::POSITION_LOCAL;
    s.life = 1e6f;
    s.startSize = 8;
    s.startSizeVar = 2;
    s.endSize = 2;
    s.speed = 80;
    s.speedVar = 20;
    s.angle = 90;
    s.angleVar = 60;
    s.radialAccel = 4;
    s.tangentialAccel = 2;
    s.startSpin = 0;
    s.endSpin = 90;
    s.setGravity(0, -10, 0);
}

// A window, the script engine (node memory lives in typed arrays) and one node with a custom assembler.
struct Stage {
    std::unique_ptr<Application> app = std::make_unique<Application>("particle bench", 64, 64);
    std::vector<se::Object*> arrays;
    std::unique_ptr<renderer::NodeMemPool> pool;
    renderer::NodeProxy* node = nullptr;
    renderer::CustomAssembler* assembler = new renderer::CustomAssembler();
    std::vector<Ref*> owned;

    Stage()
    {
        app->getView();  // makes the window and its GL context
        se::ScriptEngine::getInstance()->init();
        pool = std::make_unique<renderer::NodeMemPool>();
        bench::bindUnit(*pool, 0, 1, arrays);
        node = new renderer::NodeProxy(0, 0, "emitter", "emitter");
        node->setAssembler(assembler);
    }
};

Stage& stage()
{
    static Stage* made = new Stage();  // lives for the run: V8 starts once per process
    return *made;
}

using bench::PassDriver;

void BM_Simulator(benchmark::State& state)
{
    Stage& s = stage();
    const auto count = uint32_t(state.range(0));
    auto* simulator = new ParticleSimulator();
    configure(*simulator);
    simulator->bindNodeProxy(s.node);
    simulator->setEffect(bench::colorEffect(s.owned));
    simulator->updateUVs({0, 1, 1, 1, 0, 0, 1, 0});
    simulator->reset();
    for (uint32_t i = 0; i < count; ++i) simulator->emitParticle(Vec3());
    auto* manager = middleware::MiddlewareManager::getInstance();
    middleware::MeshBuffer* mesh = manager->getMeshBuffer(middleware::VF_XYUVC);
    PassDriver driver([&] {
        for (auto _ : state) {
            mesh->reset();
            simulator->render(kStep);
        }
    });
    manager->addMiddleware(&driver);
    manager->render(kStep);
    manager->removeMiddleware(&driver);
    state.counters["per_particle"] =
        perParticle(count);
    if (simulator->getParticleCount() != count) state.SkipWithError("particles died");
    simulator->release();
}

// The same frame in plain arrays: one array per field, the quads into one buffer.
void BM_PlainArrays(benchmark::State& state)
{
    const auto n = size_t(state.range(0));
    std::vector<float> x(n), y(n), vx(n), vy(n), radial(n, 4), tangential(n, 2), size(n, 8), dsize(n, -0.01f);
    std::vector<float> rotation(n), drotation(n, 0.1f), ttl(n, 1e6f);
    std::vector<float> colour[4], dcolour[4];
    for (int c = 0; c < 4; ++c) {
        colour[c].assign(n, 200);
        dcolour[c].assign(n, -0.01f);
    }
    for (size_t i = 0; i < n; ++i) {
        vx[i] = std::cos(float(i)) * 80;
        vy[i] = std::sin(float(i)) * 80;
    }
    struct Vertex {
        float x, y, u, v;
        uint8_t rgba[4];
    };
    std::vector<Vertex> quads(4 * n);
    std::vector<uint16_t> indices(6 * n);
    const float gravityY = -10, u[4] = {0, 1, 0, 1}, v[4] = {1, 1, 0, 0};
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            ttl[i] -= kStep;
            float rx = 0, ry = 0;
            if (x[i] != 0 || y[i] != 0) {
                const float length = std::sqrt(x[i] * x[i] + y[i] * y[i]);
                rx = x[i] / length;
                ry = y[i] / length;
            }
            vx[i] += (rx * radial[i] - ry * tangential[i]) * kStep;
            vy[i] += (ry * radial[i] + rx * tangential[i] + gravityY) * kStep;
            x[i] += vx[i] * kStep;
            y[i] += vy[i] * kStep;
            for (int c = 0; c < 4; ++c) colour[c][i] = std::fmin(255.0f, std::fmax(0.0f, colour[c][i] + dcolour[c][i] * kStep));
            size[i] = std::fmax(0.0f, size[i] + dsize[i] * kStep);
            rotation[i] += drotation[i] * kStep;
            const double half = size[i] * 0.5, t = -(rotation[i] * 0.017453292);
            const auto cs = float(std::cos(t)), sn = float(std::sin(t));
            const double lx[4] = {-half, half, -half, half}, ly[4] = {-half, -half, half, half};
            Vertex* quad = &quads[4 * i];
            for (int k = 0; k < 4; ++k) {
                quad[k].x = float(cs * lx[k] - sn * ly[k] + x[i]);
                quad[k].y = float(sn * lx[k] + cs * ly[k] + y[i]);
                quad[k].u = u[k];
                quad[k].v = v[k];
                for (int c = 0; c < 4; ++c) quad[k].rgba[c] = uint8_t(colour[c][i]);
            }
            const auto base = uint16_t(4 * i);
            uint16_t* six = &indices[6 * i];
            six[0] = base, six[1] = uint16_t(base + 1), six[2] = uint16_t(base + 2);
            six[3] = uint16_t(base + 1), six[4] = uint16_t(base + 3), six[5] = uint16_t(base + 2);
        }
        benchmark::DoNotOptimize(quads.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_particle"] = perParticle(n);
}

// Copying each particle's 80 quad bytes and nothing else.
void BM_Memcpy80(benchmark::State& state)
{
    const auto n = size_t(state.range(0));
    std::vector<uint8_t> from(80 * n, 1), to(80 * n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_particle"] = perParticle(n);
}

}  // namespace

BENCHMARK(BM_Simulator)->Arg(1000)->Arg(10000)->Arg(16000);
BENCHMARK(BM_PlainArrays)->Arg(1000)->Arg(10000)->Arg(16000);
BENCHMARK(BM_Memcpy80)->Arg(1000)->Arg(10000)->Arg(16000);
