// Shader text from the scripts through the limits check that stands before the
// driver: any bytes, the first choosing the stage and small limits, so that
// every refusal is reached within the fuzzer's input sizes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/ShaderLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    using namespace korrin::renderer;
    ShaderLimits limits;
    if (data[0] & 1) {
        limits.maxCallStackDepth = 8;
        limits.maxExpressionDepth = 16;
        limits.maxInlinedCalls = 64;
        limits.maxTokens = 4096;
        limits.maxMacroDepth = 8;
        limits.maxVertexUniformVectors = limits.maxFragmentUniformVectors = 16;
        limits.maxVaryingVectors = 8;
    }
    const ShaderStage stage = (data[0] & 2) ? ShaderStage::VERTEX : ShaderStage::FRAGMENT;
    const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string log = checkShaderLimits(source, stage, limits);
    (void)log;
    return 0;
}
