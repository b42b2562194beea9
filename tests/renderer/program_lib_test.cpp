// The program library: precision removal and loop unrolling against a
// reference written with the regular expressions they stand for
// (tools/fixtures/program_text_reference.py), define lines and integer
// defines, golden sources for the documented examples linked on Mesa and
// checked by glslangValidator, a 1 MB template, and the program cache.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "renderer/Pass.h"
#include "renderer/ProgramLib.h"
#include "support/GLTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using Maps = std::vector<const ProgramLib::DefineMap*>;

std::string printedBy(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
}

std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "program_lib_" + std::to_string(::getpid()) + "_" + name;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string reference(const char* step, const std::string& text) {
    std::string input = tempPath("reference_in");
    writeFile(input, text);
    std::string command = std::string("python3 ") + KORRIN_SOURCE_DIR + "/tools/fixtures/program_text_reference.py " +
                          step + " '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string result;
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) result.append(buffer, n);
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << command;
    std::remove(input.c_str());
    return result;
}

bool glslangAccepts(const std::string& source, const char* stage) {
    std::string path = tempPath(std::string("shader.") + stage);
    writeFile(path, source);
    // -d: a source without #version is desktop GLSL 110, as Mesa compiles it.
    std::string command = "glslangValidator -d '" + path + "' > /dev/null";
    bool accepted = std::system(command.c_str()) == 0;
    std::remove(path.c_str());
    return accepted;
}

TEST(ProgramLibText, precision_statements_and_qualifiers_are_removed_as_the_expressions_match) {
    const char* cases[] = {
        "precision highp float;\nprecision mediump int;\nvoid main() {}\n",
        "uniform lowp vec4 c;\nvarying highp\tvec2 uv;\nattribute mediump\nvec3 p;\n",
        "precision lowp float // no semicolon on this line\n;\nfloat x;\n",
        "precision  \n mediump float; precision highp sampler2D;",
        "float xhighp y; highp", "precisionhighp float;", "precision lowp float; lowp lowp vec2 a;",
    };
    for (const char* text : cases) EXPECT_EQ(ProgramLib::removePrecision(text), reference("precision", text)) << text;
}

TEST(ProgramLibText, loops_unroll_as_the_expression_matches) {
    const char* cases[] = {
        "#pragma for i in range(0, 3)\n  c += u[{i}];\n#pragma endFor\n",
        "a #pragma for light in range( 1 ,  4 ) L{light}{light} #pragma endFor b",
        "#pragma for i in range(3, 3)\nX{i}\n#pragma endFor\n#pragma for i in range(5, 2)\nY\n#pragma endFor",
        "#pragma for i in range(0, 2)\nA{i}\n#pragma for j in range(0, 2)\nB{j}{i}\n#pragma endFor\n#pragma endFor\n",
        "#pragma for i in range(0, 2)\nno end marker\n",
        "#pragma for i in range(0, N)\nstays\n#pragma endFor\n",
        "#pragma for i in range(0, 2)#pragma endFor#pragma endFor",
        "#pragma for i in range(0, 2){i}#pragma for k in range(1, 3){k}{i}#pragma endFor",
    };
    for (const char* text : cases) EXPECT_EQ(ProgramLib::unrollLoops(text), reference("unroll", text)) << text;
    EXPECT_EQ(ProgramLib::unrollLoops("#pragma for i in range(0, 3)\n  c += u[{i}];\n#pragma endFor\n"),
              "\n  c += u[0];\n\n  c += u[1];\n\n  c += u[2];\n\n");
}

TEST(ProgramLibText, a_bound_too_large_for_an_int_is_reported_and_unrolls_nothing) {
    std::string result;
    EXPECT_EQ(printedBy([&] {
                  result = ProgramLib::unrollLoops("#pragma for i in range(0, 99999999999999999999)\nX\n#pragma endFor");
              }),
              "E/renderer (139): Unroll For Loops Error: begin and end of range must be an int num.\n");
    EXPECT_EQ(result, "");
    // A begin past INT_MAX is no range from -1 (four unmeasured copies here,
    // 2,147,483,649 with the end 2147483647).
    EXPECT_EQ(printedBy([&] {
                  result = ProgramLib::unrollLoops("a#pragma for i in range(2147483648, 3)X#pragma endFor");
              }),
              "E/renderer (139): Unroll For Loops Error: begin and end of range must be an int num.\n");
    EXPECT_EQ(result, "a");
}

// Each copy of the body is one more piece of text: a loop that would unroll past
// the limit is reported and left out, the text around it kept.
TEST(ProgramLibText, a_loop_unrolling_past_the_size_limit_is_reported_and_left_out) {
    std::string result;
    EXPECT_EQ(printedBy([&] {
                  result = ProgramLib::unrollLoops("a #pragma for i in range(0, 2147483647)x{i};#pragma endFor b");
              }),
              "E/renderer (139): Unroll For Loops Error: range(0, 2147483647) unrolls past 4194304 bytes.\n");
    EXPECT_EQ(result, "a  b");
    const std::string body(1000, 'x');
    const std::string fits = ProgramLib::unrollLoops("#pragma for i in range(0, 4000)" + body + "#pragma endFor");
    EXPECT_EQ(fits.size(), 4000 * body.size());
}

// The limit holds to the byte: text before a loop plus its copies may reach
// it, one byte more leaves the loop out. The copies' digits are counted for
// ranges within one number length and across lengths.
TEST(ProgramLibText, the_size_limit_counts_every_byte_of_the_copies) {
    struct Case {
        long long begin, finish;
    } cases[] = {{0, 10}, {7, 123456}, {999990, 1000100}, {2147480000, 2147483647}};
    const std::string body = "<{i}-{i};>";
    for (const Case& c : cases) {
        size_t copies = 0;
        for (long long v = c.begin; v < c.finish; ++v) copies += body.size() - 6 + 2 * std::to_string(v).size();
        ASSERT_LE(copies, ProgramLib::kMaxUnrolledSource);
        const std::string loop = "#pragma for i in range(" + std::to_string(c.begin) + ", " + std::to_string(c.finish) +
                                 ")" + body + "#pragma endFor";
        const std::string before(ProgramLib::kMaxUnrolledSource - copies, 'p');
        std::string result;
        EXPECT_EQ(printedBy([&] { result = ProgramLib::unrollLoops(before + loop); }), "") << loop;
        EXPECT_EQ(result.size(), ProgramLib::kMaxUnrolledSource) << loop;
        EXPECT_NE(printedBy([&] { result = ProgramLib::unrollLoops(before + "p" + loop); }), "") << loop;
        EXPECT_EQ(result, before + "p") << loop;
    }
}

// The text after a loop is copied as it stands and counts as well: an
// integer define may have made it long, and the limit holds for the whole
// text returned.
TEST(ProgramLibText, the_text_after_a_loop_counts_toward_the_size_limit) {
    const std::string loop = "#pragma for i in range(0, 1000)" + std::string(1000, 'x') + "#pragma endFor";
    for (size_t over : {0, 1}) {
        const std::string after(ProgramLib::kMaxUnrolledSource - 1000 * 1000 + over, 'a');
        std::string result;
        const std::string log = printedBy([&] { result = ProgramLib::unrollLoops(loop + after); });
        EXPECT_EQ(result.size(), over ? after.size() : ProgramLib::kMaxUnrolledSource) << over;
        EXPECT_EQ(log.empty(), over == 0) << over;
    }
}

// Loops past the limit are refused before any copy is made: 64 of them in
// 2 KB of text end at once (unrolling each to the limit first took seconds).
TEST(ProgramLibText, loops_past_the_limit_cost_no_work) {
    std::string text;
    for (int i = 0; i < 64; ++i) text += "#pragma for i in range(0, 2147483647)x{i};#pragma endFor\n";
    std::string result, log;
    const auto start = std::chrono::steady_clock::now();
    log = printedBy([&] { result = ProgramLib::unrollLoops(text); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, std::string(64, '\n'));
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 64);
    EXPECT_LT(seconds, 1.0) << "a generous bound: the refusal takes microseconds";
}

// The limit is the program's: its two sources share it, so that four loops
// each under the limit on its own do not make four times the text. A loop
// that would take the program past it is left out with the loop's line.
TEST(ProgramLibText, a_programs_two_sources_share_the_size_limit) {
    const std::string body(1000, 'x');
    const std::string loop = "#pragma for i in range(0, 1500)" + body + "#pragma endFor\n";  // 1.5 MB
    const std::string line =
        "E/renderer (139): Unroll For Loops Error: range(0, 1500) unrolls past 4194304 bytes.\n";
    struct Case {
        int vertLoops, fragLoops;
        size_t vertCopies, fragCopies, refused;
    } cases[] = {{1, 1, 1, 1, 0}, {2, 2, 2, 0, 2}, {1, 3, 1, 1, 2}, {0, 4, 0, 2, 2}};
    for (const Case& c : cases) {
        std::string vert, frag;
        for (int i = 0; i < c.vertLoops; ++i) vert += loop;
        for (int i = 0; i < c.fragLoops; ++i) frag += loop;
        ProgramLib::Sources sources;
        const std::string log = printedBy([&] { sources = ProgramLib::programSources(vert, frag, {}); });
        std::string expectedLog;
        for (size_t i = 0; i < c.refused; ++i) expectedLog += line;
        EXPECT_EQ(log, expectedLog) << c.vertLoops << "+" << c.fragLoops;
        EXPECT_EQ(sources.vert.size(), 1 + c.vertLoops + c.vertCopies * 1500 * body.size()) << c.vertLoops;
        EXPECT_EQ(sources.frag.size(), 1 + c.fragLoops + c.fragCopies * 1500 * body.size()) << c.fragLoops;
    }
}

// Each integer define is substituted in turn, so defines whose digits hold
// the next define's name multiply the text (here about ninefold a step). A
// substitution that would take the program past the limit is reported and
// left to its define line, measured before it is made.
TEST(ProgramLibText, integer_defines_that_multiply_the_text_stop_at_the_size_limit) {
    const ProgramLib::DefineMap chain = {
        {"1", Value(1222222222)}, {"2", Value(2333333333u)}, {"3", Value(3444444444u)},
        {"4", Value(4055555555u)}, {"5", Value(1500000000)},
    };
    const auto ones = [](size_t count) { return std::string(count, '1'); };
    const auto line = [](const char* name) {
        return std::string("E/renderer (141): Failed to substitute define ") + name +
               ": the program would pass 4194304 bytes.\n";
    };
    // 600 ones: 6,000, 54,600 and 492,000 bytes; the next step would give 4,428,600.
    std::string result;
    EXPECT_EQ(printedBy([&] { result = ProgramLib::substituteIntegerDefines(ones(600), {&chain}); }), line("4"));
    EXPECT_EQ(result.size(), 820u * 600);

    // The fragment source gets what the vertex source left: 1,200 ones would
    // reach 984,000 bytes alone, but 3,280,000 are taken.
    ProgramLib::Sources sources;
    const std::string log = printedBy([&] { sources = ProgramLib::programSources(ones(4000), ones(1200), {&chain}); });
    EXPECT_EQ(log, line("4") + line("3"));
    const size_t lines = ProgramLib::defineLines({&chain}).size() + 1;
    EXPECT_EQ(sources.vert.size(), lines + 820u * 4000);
    EXPECT_EQ(sources.frag.size(), lines + 91u * 1200);
}

TEST(ProgramLibText, define_lines_let_the_last_map_win_and_integers_substitute_literally) {
    const ProgramLib::DefineMap parent = {{"USE_X", Value(false)}, {"N", Value(2)}, {"A+B", Value(7)}};
    const ProgramLib::DefineMap leaf = {{"USE_X", Value(true)}, {"N", Value(4)}, {"F", Value(0.5f)}};
    const Maps maps = {&parent, &leaf};
    EXPECT_EQ(ProgramLib::defineLines(maps), "#define F 0\n#define N 4\n#define USE_X 1\n#define A+B 7\n");
    EXPECT_EQ(ProgramLib::substituteIntegerDefines("x = A+B * N + NN; USE_X F", maps), "x = 7 * 4 + 44; USE_X F")
        << "names are text, not patterns, and have no word boundaries";
    EXPECT_EQ(ProgramLib::programSource("#pragma for i in range(0, N)\nl{i}\n#pragma endFor", maps),
              ProgramLib::defineLines(maps) + "\n\nl0\n\nl1\n\nl2\n\nl3\n");
}

TEST(ProgramLibText, a_1mb_template_is_rewritten_without_recursion) {
    std::string body;
    while (body.size() < (1u << 20)) body += "precision highp float; c += highp u[{i}]; // padding padding\n";
    std::string text = "#pragma for i in range(0, 2)" + body + "#pragma endFor";
    std::string stripped = ProgramLib::removePrecision(text);
    EXPECT_EQ(stripped.find("highp"), std::string::npos);
    std::string unrolled = ProgramLib::unrollLoops(stripped);
    EXPECT_GT(unrolled.size(), stripped.size());
    EXPECT_NE(unrolled.find("u[1]"), std::string::npos);
}

const char* kVertexTemplate = R"(precision highp float;
attribute vec3 a_position;
attribute lowp vec4 a_color;
varying lowp vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = vec4(a_position, 1.0);
}
)";

const char* kFragmentTemplate = R"(precision mediump float;
varying lowp vec4 v_color;
uniform vec4 u_lights[LIGHTS];
void main() {
    vec4 color = v_color;
#if USE_TINT
    color *= 0.5;
#endif
    #pragma for i in range(0, LIGHTS)
    color += u_lights[{i}];
    #pragma endFor
    gl_FragColor = color;
}
)";

class ProgramLibTest : public korrin::testing::GLTest {};

TEST_F(ProgramLibTest, a_template_with_loops_builds_the_golden_sources_and_links) {
    ProgramLib library(device, {{0, "lit", kVertexTemplate, kFragmentTemplate, {}}});
    const Pass::Defines passDefines = {{"USE_TINT", Value(true)}};
    const ProgramLib::DefineMap rendererDefines = {{"LIGHTS", Value(3)}};
    const Maps maps = {&passDefines, &rendererDefines};
    Program* program = library.getProgram(hashName("lit"), 42, maps);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->getFragmentSource(), R"(#define LIGHTS 3
#define USE_TINT 1


varying vec4 v_color;
uniform vec4 u_lights[3];
void main() {
    vec4 color = v_color;
#if USE_TINT
    color *= 0.5;
#endif
    
    color += u_lights[0];
    
    color += u_lights[1];
    
    color += u_lights[2];
    
    gl_FragColor = color;
}
)");
    EXPECT_EQ(program->getVertexSource().substr(0, 45), "#define LIGHTS 3\n#define USE_TINT 1\n\n\nattribu");
    EXPECT_TRUE(program->isLinked());
    EXPECT_TRUE(glslangAccepts(program->getVertexSource(), "vert"));
    EXPECT_TRUE(glslangAccepts(program->getFragmentSource(), "frag"));
    EXPECT_EQ(program->getProgramKey(), ProgramLib::programKey(hashName("lit"), 42));
    auto lights = std::find_if(program->getUniforms().begin(), program->getUniforms().end(),
                               [](const Program::Uniform& u) { return u.name == "u_lights"; });
    ASSERT_NE(lights, program->getUniforms().end());
    EXPECT_EQ(lights->size, 3);
}

// A program is built from its two sources with one size limit: a vertex
// source that uses all of it but 100 bytes (two comment lines of 2 MB) leaves
// no room for the fragment source's loop, which is reported and left out.
TEST_F(ProgramLibTest, a_program_built_from_two_sources_keeps_within_one_size_limit) {
    const size_t templateBytes = ProgramLib::removePrecision(kVertexTemplate).size();
    const size_t line = (ProgramLib::kMaxUnrolledSource - 100 - 1 - templateBytes) / 2;
    const std::string comment = "//" + std::string(line - 3, 'c') + "\n";
    const std::string vert = "#pragma for i in range(0, 2)" + comment + "#pragma endFor\n" + kVertexTemplate;
    ProgramLib library(device, {{0, "big", vert, kFragmentTemplate, {}}});
    const ProgramLib::DefineMap lights = {{"LIGHTS", Value(2)}};
    Program* program = nullptr;
    const std::string log = printedBy([&] { program = library.getProgram(hashName("big"), 1, {&lights}); });
    ASSERT_NE(program, nullptr);
    EXPECT_NE(log.find("E/renderer (139): Unroll For Loops Error: range(0, 2) unrolls past 4194304 bytes.\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(program->getVertexSource().size(), ProgramLib::defineLines({&lights}).size() + 1 + 2 * line + 1 + templateBytes);
    EXPECT_EQ(program->getFragmentSource().find("u_lights[0]"), std::string::npos);
}

TEST_F(ProgramLibTest, programs_are_cached_by_name_and_defines_key) {
    ProgramLib library(device, {{0, "lit", kVertexTemplate, kFragmentTemplate, {}}});
    const ProgramLib::DefineMap one = {{"LIGHTS", Value(1)}}, two = {{"LIGHTS", Value(2)}};
    Program* first = library.getProgram(hashName("lit"), 1, {&one});
    Program* second = library.getProgram(hashName("lit"), 2, {&two});
    EXPECT_NE(first, second);
    EXPECT_EQ(library.getProgram(hashName("lit"), 1, {&one}), first);
    EXPECT_EQ(library.getProgram(hashName("lit"), 2, {&two}), second);
    EXPECT_EQ(library.getProgram(hashName("missing"), 1, {&one}), nullptr);
    EXPECT_EQ(library.getProgram(hashName("lit"), 1, {&one}), first);
}

TEST_F(ProgramLibTest, a_second_template_of_the_same_name_is_refused) {
    ProgramLib library(device, {});
    library.define("sprite", "a", "b", {ValueMap{{"name", Value("USE_A")}}, ValueMap{{"name", Value("USE_B")}}});
    EXPECT_EQ(printedBy([&] { library.define("sprite", "c", "d", {}); }),
              "W/renderer (194): Failed to define shader sprite: already exists.\n");
    const ProgramLib::Template* kept = library.getTemplate(hashName("sprite"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->vert, "a");
    ASSERT_EQ(kept->defines.size(), 2u);
    EXPECT_EQ(kept->defines[1].at("_offset").asInt(), 2);
    library.define("other", "", "", {});
    EXPECT_EQ(library.getTemplate(hashName("other"))->id, kept->id + 1);
}

}  // namespace
