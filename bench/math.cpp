// Mat4 multiply and inverse, each beside the same work done by GLM in the
// same run, on the same seeded inputs.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <random>
#include <vector>

#include "base/math/Mat4.h"

namespace {

// Runs each matrix operation over a ring of prepared inputs, so neither random generation nor
// conversion to GLM is timed. The index wraps at this count, which must equal the length of the
// lists.
constexpr int kMatrixCount = 256;

std::vector<korrin::Mat4> randomMatrices()
{
    // The fixed seed makes each call return the same matrices, so the separate benchmarks work on
    // equal inputs.
    std::mt19937 engine(42);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::vector<korrin::Mat4> list(kMatrixCount);
    for (korrin::Mat4& m : list)
        for (float& element : m.m)
            element = value(engine);
    return list;
}

std::vector<glm::mat4> asGlm(const std::vector<korrin::Mat4>& list)
{
    std::vector<glm::mat4> out;
    for (const korrin::Mat4& m : list)
        out.push_back(glm::make_mat4(m.m));
    return out;
}

void BM_Mat4Multiply(benchmark::State& state)
{
    const std::vector<korrin::Mat4> inputs = randomMatrices();
    korrin::Mat4 product;
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbours are multiplied, and the last pairs with the first: i = 255 uses matrices 255
        // and 0.
        korrin::Mat4::multiply(inputs[i % kMatrixCount], inputs[(i + 1) % kMatrixCount], &product);
        benchmark::DoNotOptimize(product);
        ++i;
    }
}
BENCHMARK(BM_Mat4Multiply);

void BM_GlmMat4Multiply(benchmark::State& state)
{
    const std::vector<glm::mat4> inputs = asGlm(randomMatrices());
    glm::mat4 product;
    std::size_t i = 0;
    for (auto _ : state) {
        product = inputs[i % kMatrixCount] * inputs[(i + 1) % kMatrixCount];
        benchmark::DoNotOptimize(product);
        ++i;
    }
}
BENCHMARK(BM_GlmMat4Multiply);

void BM_Mat4Inverse(benchmark::State& state)
{
    const std::vector<korrin::Mat4> inputs = randomMatrices();
    std::size_t i = 0;
    for (auto _ : state) {
        // invert works in place, so each pass needs a fresh copy to keep the inputs intact. The
        // copy is part of the measured time.
        korrin::Mat4 m = inputs[i % kMatrixCount];
        benchmark::DoNotOptimize(m.invert());
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_Mat4Inverse);

void BM_GlmMat4Inverse(benchmark::State& state)
{
    const std::vector<glm::mat4> inputs = asGlm(randomMatrices());
    std::size_t i = 0;
    for (auto _ : state) {
        glm::mat4 m = glm::inverse(inputs[i % kMatrixCount]);
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_GlmMat4Inverse);

} // namespace
