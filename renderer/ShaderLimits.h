// Checks a GLSL ES 1.0 shader against the resource limits a WebGL context
// keeps, before the GL driver sees it. Mesa's compiler has none of them: a
// chain of a thousand nested calls made it take gigabytes, a uniform array of
// ten million vectors overflowed its stack, a long expression compiled for
// minutes. A refused shader never reaches the driver's compiler; the caller
// reports the returned text as the shader's compile log.
//
// The check runs its own small preprocessor (object- and function-like
// macros, #if/#ifdef/#elif/#else/#endif; the other directives are left to the
// driver) with GL_ES, __VERSION__ 100 and GL_FRAGMENT_PRECISION_HIGH defined,
// as a WebGL context compiles scripts' shaders, then scans the tokens.
//
// Design decisions:
// - What the check cannot understand it lets through: the driver's compiler
//   still reports the shader's ordinary errors. Only array sizes of uniforms
//   and varyings must evaluate, since they decide the packing.
// - Overloads of one function name count as one function in the call graph.
// - Packing is a lower bound of the GLSL ES packing rules (3- and 4-column
//   rows, 2-column pairs, single components filling the gaps): a shader the
//   rules accept is never refused; samplers are not counted.
//
// Threading: any thread; no state.
#pragma once

#include <cstddef>
#include <string>

namespace korrin {
namespace renderer {

struct ShaderLimits {
    // What the context reports (GL_MAX_*_VECTORS).
    int maxVertexUniformVectors = 256;
    int maxFragmentUniformVectors = 224;
    int maxVaryingVectors = 15;
    // What a WebGL context keeps: call stack depth and expression nesting.
    int maxCallStackDepth = 256;
    int maxExpressionDepth = 256;
    // What this driver handles in well under a second: calls inlined into one
    // function (each call of a function counts its own inlined calls), and
    // tokens after macro expansion.
    size_t maxInlinedCalls = 2048;
    size_t maxTokens = 200000;
    // Macro expansions nested in one another.
    int maxMacroDepth = 64;
};

enum class ShaderStage { VERTEX, FRAGMENT };

// The limits of the current GL context: the three vector counts it reports,
// the fixed limits above. Main thread (a GL context current).
ShaderLimits shaderLimitsOfContext();

// An empty text when the shader keeps every limit; else the compile log, one
// "ERROR: 0:LINE: ..." line with a line end.
std::string checkShaderLimits(const std::string& source, ShaderStage stage, const ShaderLimits& limits);

}  // namespace renderer
}  // namespace korrin
