// The shader check that stands before the driver's compiler: the shapes that
// exhausted Mesa (deep call chains, calls that inline exponentially, long
// expressions, uniform and varying arrays past the context's vectors, macro
// bombs) are refused with a line of their own, also when hidden behind macros
// or a condition on an implementation name; ordinary shaders pass.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "renderer/ShaderLimits.h"

namespace {

using korrin::renderer::checkShaderLimits;
using korrin::renderer::ShaderLimits;
using korrin::renderer::ShaderStage;

// Fragment shaders in GLSL ES have no default float precision, so the generated ones start with
// this. It takes up one line, which counts in the line numbers the logs report.
const char* const kHeader = "precision mediump float;\n";

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += text;
    return out;
}

// f0 .. f{n-1}, each calling the one before `calls` times, and main calling the last.
std::string callChain(int n, int calls) {
    // `f0` is the leaf and calls nothing, so n must be at least 1. Depth counts from here: `f255`
    // is 256 functions deep and `f256` is the first past the limit, which is why the 1000-call
    // case names it. With main on top, a chain of 255 is 256 deep and passes, and one of 256 does
    // not.
    std::string s = std::string(kHeader) + "float f0(float x) { return x * 0.5; }\n";
    for (int k = 1; k < n; ++k) {
        std::string body = "0.0";
        // With two calls per body, each level down is called twice as often once inlined. Twelve
        // functions give 1 + 2 + 4 + ... + 2048 = 4095 calls, past the limit of 2048; ten give
        // 1023 and pass.
        for (int c = 0; c < calls; ++c) body += " + f" + std::to_string(k - 1) + "(x * " + std::to_string(c + 1) + ".0)";
        s += "float f" + std::to_string(k) + "(float x) { return " + body + "; }\n";
    }
    return s + "void main() { gl_FragColor = vec4(f" + std::to_string(n - 1) + "(0.1)); }\n";
}

// The first `a` is a term too, hence `terms - 1` repeats. Addition groups to the left, so each
// further term nests the expression one level deeper though the source has no parentheses: 200
// terms stay below 256 levels.
std::string longSum(int terms) {
    return std::string(kHeader) + "uniform float a;\nvoid main() { float x = a" + repeat(" + a", terms - 1) +
           "; gl_FragColor = vec4(x); }\n";
}

// The size is text and not a number, so that a case can pass a macro, a constant expression or
// something that is no constant at all. The int beside the array may need a vector of its own, so
// the cases sized at the limit stop at 4095 of 4096.
std::string uniformArray(const std::string& type, const std::string& size) {
    return "uniform " + type + " u[" + size + "];\nuniform int i;\nvoid main() { gl_Position = vec4(u[i]); }\n";
}

// Set by hand so that the results depend neither on a context nor on the defaults of ShaderLimits.
// The sizes in the cases below are chosen around these numbers and must change with them.
ShaderLimits mesaLimits() {
    ShaderLimits limits;  // what llvmpipe reports
    limits.maxVertexUniformVectors = 4096;
    limits.maxFragmentUniformVectors = 4096;
    limits.maxVaryingVectors = 32;
    return limits;
}

// The source is a std::string because many cases build theirs from the helpers above.
struct Case {
    const char* name;
    std::string source;
    ShaderStage stage;
    const char* refusal;  // a part of the log; null: the shader passes
};

// Many refused shapes have a partner that passes, so a limit that becomes too strict fails here
// just as one that becomes too loose does.
TEST(ShaderLimits, hostile_shapes_are_refused_and_their_neighbours_below_the_limits_pass) {
    const ShaderStage V = ShaderStage::VERTEX, F = ShaderStage::FRAGMENT;
    // Sizes are in vectors of four components. A mat4 takes 4, so 1025 of them need 4100. The
    // struct `L` takes 1 + 4 + 3 = 8, since each float of an array has its own row, and 1000 of
    // them need 8000. Four float arrays of 4000 lie side by side in the same 4000 rows and fit.
    // For varyings, 30 vec4 and four vec2, paired two to a vector, make exactly 32.
    const Case cases[] = {
        {"a chain of 1000 nested calls", callChain(1000, 1), F, "'f256' : call stack too deep (larger than 256)"},
        {"a chain of 255 calls and main", callChain(255, 1), F, nullptr},
        {"a chain of 256 calls and main", callChain(256, 1), F, "call stack too deep"},
        {"calls doubling over 12 levels", callChain(12, 2), F, "more than 2048 function calls once inlined"},
        {"calls doubling over 10 levels", callChain(10, 2), F, nullptr},
        {"a sum of 20000 terms", longSum(20000), F, "expression too complex (nested deeper than 256)"},
        {"a sum of 200 terms", longSum(200), F, nullptr},
        {"1000 nested parentheses", std::string(kHeader) + "void main() { gl_FragColor = vec4(" + repeat("(", 1000) +
                                        "1.0" + repeat(")", 1000) + "); }\n", F, "expression too complex"},
        {"1000 nested calls of one function", std::string(kHeader) + "float f(float x) { return x; }\n"
                                                  "void main() { gl_FragColor = vec4(" + repeat("f(", 1000) + "1.0" +
                                                  repeat(")", 1000) + "); }\n", F, "expression too complex"},
        {"100000 unary minus signs", std::string(kHeader) + "void main() { float x = " + repeat("-", 100000) +
                                         "1.0; gl_FragColor = vec4(x); }\n", F, "expression too complex"},
        {"10 million vertex uniform vectors", uniformArray("vec4", "10000000"), V,
         "too many uniforms (they need 10000000 vectors, the context allows 4096)"},
        {"4095 vertex uniform vectors", uniformArray("vec4", "4095"), V, nullptr},
        {"a mat4 array past the vectors", uniformArray("mat4", "1025"), V, "too many uniforms"},
        {"a float array takes a row per element", uniformArray("float", "4100"), V, "too many uniforms"},
        {"float arrays share rows four to a vector",
         "uniform float a[4000], b[4000], c[4000];\nuniform float d[4000];\nvoid main() {}\n", V, nullptr},
        {"a size from constants", "const int N = 2000;\nconst int M = N * 3;\n" + uniformArray("vec4", "M"), V,
         "too many uniforms"},
        {"a size from a built-in constant", uniformArray("vec4", "gl_MaxVertexUniformVectors - 1"), V, nullptr},
        {"a size from a float cast", uniformArray("vec3", "int(1e7)"), V, "too many uniforms"},
        {"a size it cannot evaluate", uniformArray("vec4", "foo(3)"), V, "array size is not a constant integer expression"},
        {"a struct array", "struct L { vec4 a; mat4 m; float f[3]; };\nuniform L lights[1000];\n"
                           "void main() { gl_Position = lights[0].a; }\n", V, "too many uniforms"},
        {"structures nested five deep", "struct A { float x; };\nstruct B { A a; };\nstruct C { B b; };\n"
                                        "struct D { C c; };\nstruct E { D d; };\nvoid main() {}\n", V,
         "structures nested deeper than 4 levels"},
        {"samplers take no vectors", "uniform sampler2D t[8];\nuniform vec4 u[4095];\nvoid main() {}\n", V, nullptr},
        {"too many varyings", "varying vec4 v[33];\nvoid main() { gl_Position = v[0]; }\n", V,
         "too many varyings (they need 33 vectors, the context allows 32)"},
        {"32 varying vectors", "varying vec4 v[30];\nvarying vec2 a, b, c, d;\nvoid main() {}\n", V, nullptr},
        {"a size behind a macro", "#define N 10000000\n" + uniformArray("vec4", "N"), V, "too many uniforms"},
        {"a call chain made by function-like macros", std::string(kHeader) +
             "#define CALL(f, x) f(x)\nfloat f0(float x) { return x; }\n" + [] {
                 std::string s;
                 // With `f0` defined before the lambda this makes 300 functions, deeper than 256.
                 // The calls appear only once `CALL` is expanded, so a check of the raw text would
                 // miss the chain.
                 for (int k = 1; k < 300; ++k)
                     s += "float f" + std::to_string(k) + "(float x) { return CALL(f" + std::to_string(k - 1) + ", x); }\n";
                 return s;
             }() + "void main() { gl_FragColor = vec4(f299(1.0)); }\n", F, "call stack too deep"},
        {"a macro bomb", "#define A0 x\n" + [] {
             std::string s;
             // Each macro names the one before it twice, so the tokens double per line: `A1` gives
             // 2, `A2` gives 4 and `A39` gives 2^39, over 500 billion. The check has to give up
             // during the expansion, as the full result would not fit in memory.
             for (int k = 1; k < 40; ++k)
                 s += "#define A" + std::to_string(k) + " A" + std::to_string(k - 1) + " A" + std::to_string(k - 1) + "\n";
             return s;
         }() + "void main() { A39; }\n", V, "tokens after macro expansion"},
        {"a macro referring to itself", "#define X X + 1.0\nvoid main() { float y = X; }\n", V, nullptr},
        {"a huge array behind #ifndef GL_ES", "#ifndef GL_ES\n" + uniformArray("vec4", "10000000") + "#endif\n", V,
         "too many uniforms"},
        {"a huge array behind #if __VERSION__ > 100",
         "#if __VERSION__ > 100\nuniform vec4 u[10000000];\n#else\nuniform vec4 u[4];\n#endif\nvoid main() {}\n", V,
         "too many uniforms"},
        {"a size defined two ways under #ifdef GL_ES",
         "#ifdef GL_ES\n#define N 10000000\n#else\n#define N 4\n#endif\n" + uniformArray("vec4", "N"), V,
         "array size is not a constant integer expression"},
        {"a size redefined under #ifndef GL_ES", "#define N 10000000\n#ifndef GL_ES\n#undef N\n#define N 4\n#endif\n" +
                                                     uniformArray("vec4", "N"), V, "array size is not a constant"},
        {"a precision macro defined two ways", "#ifdef GL_ES\n#define LOWP lowp\n#else\n#define LOWP\n#endif\n"
                                               "uniform LOWP vec4 c;\nvoid main() { gl_Position = c; }\n", V, nullptr},
        {"one definition after the condition", "#ifdef GL_ES\n#define N 4\n#endif\n#undef N\n#define N 8\n" +
                                                   uniformArray("vec4", "N"), V, nullptr},
        {"a huge array behind #if 0", "#if 0\n" + uniformArray("vec4", "10000000") + "#endif\nvoid main() {}\n", V,
         nullptr},
        {"a huge array behind an undefined flag of the shader's own",
         "#ifdef USE_BIG\nuniform vec4 u[10000000];\n#elif defined(USE_SMALL)\nuniform vec4 u[8];\n#else\n"
         "uniform vec4 u[2];\n#endif\nvoid main() {}\n", V, nullptr},
        {"a huge array behind a defined flag", "#define USE_BIG 1\n#if USE_BIG && 2 > 1\nuniform vec4 u[10000000];\n"
                                              "#endif\nvoid main() {}\n", V, "too many uniforms"},
        {"the #else of a taken branch", "#define A\n#ifdef A\nuniform vec4 u[4];\n#else\nuniform vec4 w[10000000];\n"
                                        "#endif\nvoid main() {}\n", V, nullptr},
        {"an unevaluable #if", "#if 1 +\n#endif\nvoid main() {}\n", V, "#if expression this check cannot evaluate"},
        {"a bitwise not past the 64-bit range", "#if ~18446744073709551615 && ~1e300 && ~-1e300\n#endif\nvoid main() {}\n",
         V, nullptr},
        {"an integer operator of inf - inf", "#if (1e308 * 10 - 1e308 * 10) | 1\n#endif\nvoid main() {}\n", V,
         "#if expression this check cannot evaluate"},
        {"a remainder by inf - inf", "#if 5 % (1e308 * 10 - 1e308 * 10)\n#endif\nvoid main() {}\n", V,
         "#if expression this check cannot evaluate"},
        {"a bitwise not of inf - inf", "#if ~(1e308 * 10 - 1e308 * 10)\n#endif\nvoid main() {}\n", V,
         "#if expression this check cannot evaluate"},
        {"an array size of inf - inf", uniformArray("vec4", "(1e308 * 10 - 1e308 * 10) & 3"), V,
         "array size is not a constant integer expression"},
        {"deep parentheses in a global initializer", "float g = " + repeat("(", 400) + "1.0" + repeat(")", 400) +
                                                         ";\nvoid main() {}\n", V, "expression too complex"},
        {"a brace block after a declaration", "uniform vec4 a {" + repeat("(", 400) + "1.0" + repeat(")", 400) +
                                                  "};\nvoid main() {}\n", V, "expression too complex"},
        {"recursion is left to the driver", std::string(kHeader) + "float f(float x) { return f(x); }\n"
                                                                   "void main() { gl_FragColor = vec4(f(1.0)); }\n", F,
         nullptr},
        {"overloads calling each other", std::string(kHeader) + "float g(float x) { return x * x; }\n"
                                                                "vec3 g(vec3 v) { return vec3(g(v.x), g(v.y), g(v.z)); }\n"
                                                                "void main() { gl_FragColor = vec4(g(vec3(0.5)), 1.0); }\n",
         F, nullptr},
    };
    for (const Case& c : cases) {
        const std::string log = checkShaderLimits(c.source, c.stage, mesaLimits());
        // A shader that passes must leave the log wholly empty, not merely free of errors. The
        // checks after this block concern the form of a refusal and do not apply to it.
        if (!c.refusal) {
            EXPECT_EQ(log, "") << c.name;
            continue;
        }
        // Only a part of the message is compared, so most cases need not spell out line numbers
        // and counts.
        EXPECT_NE(log.find(c.refusal), std::string::npos) << c.name << ": the log is \"" << log << "\"";
        // Every refusal has the shape of a compiler's log line: the prefix with source string 0 at
        // the very start, and a newline at the end.
        EXPECT_EQ(log.rfind("ERROR: 0:", 0), 0u) << c.name << ": " << log;
        EXPECT_EQ(log.back(), '\n') << c.name;
    }
}

TEST(ShaderLimits, the_log_names_the_line_of_the_fault_in_the_script_source) {
    const std::string source = std::string("#define BIG 10000000\n") + "uniform vec4 a;\n\n" +
                               "uniform vec4 big[BIG];\nvoid main() {}\n";
    // The total runs over all uniforms so far: 1 vector for `a` and 10000000 for `big`. This is
    // the one place where a whole log is compared, so any change of wording shows here.
    EXPECT_EQ(checkShaderLimits(source, ShaderStage::VERTEX, mesaLimits()),
              "ERROR: 0:4: too many uniforms (they need 10000001 vectors, the context allows 4096)\n");
    const std::string sum = std::string(kHeader) + "uniform float a;\nvoid main() {\n  float x = 1.0;\n  x = a" +
                            repeat(" + a", 300) + ";\n}\n";
    const std::string log = checkShaderLimits(sum, ShaderStage::FRAGMENT, mesaLimits());
    EXPECT_EQ(log.rfind("ERROR: 0:5: expression too complex", 0), 0u) << log;
}

TEST(ShaderLimits, every_shader_of_the_repository_passes) {
    // The renderer's shader fixtures and the built-in shaders of the games.
    const std::string folder = std::string(KORRIN_TEST_DIR) + "/renderer/fixtures/shaders/";
    // The folder is listed at run time, so a shader added to it is checked without a change here.
    // The order of the entries does not matter.
    DIR* dir = opendir(folder.c_str());
    // Fatal, because readdir below must not be given a null directory.
    ASSERT_NE(dir, nullptr);
    int checked = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test has to come first: for `.` or `..` the unsigned `size() - 5` would wrap
        // round to a huge position and substr would throw. It also skips every file that is not a
        // shader.
        if (name.size() < 5 || (name.substr(name.size() - 5) != ".vert" && name.substr(name.size() - 5) != ".frag"))
            continue;
        std::ifstream file(folder + name);
        std::stringstream text;
        text << file.rdbuf();
        // After the filter above only two endings are left, so whatever is not `.vert` is a
        // fragment shader.
        const ShaderStage stage = name.substr(name.size() - 5) == ".vert" ? ShaderStage::VERTEX : ShaderStage::FRAGMENT;
        // Uses the default limits and not those of `mesaLimits()`, so the shaders must fit the
        // defaults of ShaderLimits. A failure is not fatal: the loop goes on to the other shaders
        // and the directory is still closed.
        EXPECT_EQ(checkShaderLimits(text.str(), stage, ShaderLimits{}), "") << name;
        ++checked;
    }
    closedir(dir);
    // Without a lower bound, an empty folder or a filter that matches nothing would pass with no
    // shader checked. Removing fixtures may require lowering it.
    EXPECT_GE(checked, 6);
}

}  // namespace
