// The batched WebGL command stream: records and their lengths, worked streams with their
// answers, uniform records, draws with the direct calls' checks, and streams that break the rules
// (cut at every float, running past their array, unknown opcodes), which end with false and read
// nothing past the array (run under AddressSanitizer with exact-size buffers).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korrin/scripting/js-bindings/manual/jsb_webgl_commands.h"
#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"
#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

using namespace korrin::webgl;

// The stream in a heap block of exactly its size, so that a read past it is an ASan report.
bool runExact(const std::vector<float>& stream, size_t count)
{
    std::unique_ptr<float[]> block(new float[stream.size() > 0 ? stream.size() : 1]);
    std::copy(stream.begin(), stream.end(), block.get());
    return runCommandStream(block.get(), count);
}

class WebGLCommandsTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        js(kProgramScript);
        js("var target = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, target);"
           "gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);"
           "var frame = gl.createFramebuffer(); gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
           "gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 0);"
           "gl.viewport(0, 0, 4, 4);"
           "var quad = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, quad);"
           "gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);"
           "function pixel(x, y) { var p = new Uint8Array(4); gl.readPixels(x, y, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, p);"
           "  return Array.prototype.join.call(p); }"
           "function flush(list) { var a = new Float32Array(list); gl._flushCommands(a.length, a, 0); }");
    }

    // Whether the script's _flushCommands call ran its whole stream: the script receives
    // undefined either way, and a stream that stops is reported by the wrapper's failure line.
    bool ran(const std::string& script)
    {
        std::string ignored;
        const ScriptLog log = jsCaptured(script, &ignored);
        return countOf(log.err, "Failed to invoke JSB_glFlushCommand") == 0;
    }
};

TEST_F(WebGLCommandsTest, active_texture_and_clear_in_one_stream)
{
    js("gl.clearColor(1, 0, 0, 1);");
    EXPECT_TRUE(ran("flush([0, 33985, 14, 16384])"));
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1);
    EXPECT_EQ(js("pixel(2, 2)"), "255,0,0,255");
}

TEST_F(WebGLCommandsTest, stream_examples_with_their_answers)
{
    struct Case {
        const char* script;
        const char* value;
    };
    struct RunCase {
        const char* script;
        bool ranWhole;
    };
    const RunCase runs[] = {
        {"gl._flushCommands(0, null, 0)", true},
        {"gl._flushCommands(0, new Float32Array(0), 0)", true},
        {"flush([4, 36160, 0])", true},
        {"typeof gl._flushCommands(2, new Float32Array([14, 16384]), 0)", true},
        // Unknown opcodes, negative counts and a vertex-attribute vector too short end the stream.
        {"flush([2])", false},
        {"flush([98, 0])", false},
        {"flush([68, 0, -1])", false},
        {"flush([95, 1, 2, 1, 2])", false},
        // A count beyond the array, or an array that is not one.
        {"gl._flushCommands(8, new Float32Array([14, 16384]), 0)", false},
        {"gl._flushCommands(2, 'x', 0)", false},
        {"gl._flushCommands(2, new Float32Array([14, 16384]))", false},
        {"gl._flushCommands(1, new Uint8Array(new ArrayBuffer(8), 1, 4), 0)", false},
    };
    for (const RunCase& c : runs) {
        EXPECT_EQ(ran(c.script), c.ranWhole) << c.script;
    }
    EXPECT_EQ(js("typeof gl._flushCommands(2, new Float32Array([14, 16384]), 0)"), "undefined");
    // The bindFramebuffer record with another target stops the stream before the clear.
    js("gl.bindFramebuffer(GL.FRAMEBUFFER, frame); gl.clearColor(0, 0, 1, 1); gl.clear(GL.COLOR_BUFFER_BIT);"
       "gl.clearColor(0, 1, 0, 1); errors();");
    EXPECT_FALSE(ran("flush([4, 36009, 5, 14, 16384])"));
    EXPECT_EQ(js("errors() + ' ' + pixel(0, 0)"), "1280 0,0,255,255");
    js("flush([4, 36160, 0])");
    EXPECT_EQ(js("gl.getParameter(0x8CA6) === null"), "true") << "framebuffer 0 is the default one";
    const Case cases[] = {
        // 0.9 truncates to 0 (red false in 0.7's place), 256 keeps its low 8 bits: 0.
        {"flush([18, 1, 0, 1, 0.7]); gl.getParameter(0x0C23).join()", "true,false,true,false"},
        {"flush([18, 256, 1, 1, 1]); gl.getParameter(0x0C23).join()", "false,true,true,true"},
        {"flush([17, -1.5]); gl.getParameter(0x0B91)", "-1"},
        {"var rb = gl.createRenderbuffer(); gl.bindRenderbuffer(GL.RENDERBUFFER, rb);"
         "flush([53, 36161, 34041, 64, 64]); gl.getRenderbufferParameter(GL.RENDERBUFFER, 0x8D44)",
         "35056"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(c.script), c.value) << c.script;
    }
}

TEST_F(WebGLCommandsTest, uniform_records_carry_their_own_counts)
{
    js("var up = gl.createProgram();"
       "[[GL.VERTEX_SHADER, 'attribute vec2 a_pos; uniform float f[2]; uniform vec2 v2[2]; uniform mat4 m;"
       "  uniform ivec3 iv; uniform mat2 m2;"
       "  void main() { gl_Position = m * vec4(a_pos * v2[0] * v2[1] * m2[1], f[0] + f[1], float(iv.x)); }'],"
       " [GL.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0); }']]"
       ".forEach(function (d) { var s = gl.createShader(d[0]); gl.shaderSource(s, d[1]); gl.compileShader(s);"
       "  gl.attachShader(up, s); });"
       "gl.linkProgram(up); gl.useProgram(up);"
       "function loc(n) { return gl.getUniformLocation(up, n); }");
    const GLuint program = static_cast<GLuint>(std::stoul(js("up._id")));
    auto floats = [&](const char* name, int count) {
        GLfloat values[16] = {};
        glGetUniformfv(program, glGetUniformLocation(program, name), values);
        return std::vector<GLfloat>(values, values + count);
    };
    // A record of 3 + n floats: the next record (a clear) must run too.
    EXPECT_TRUE(ran("flush([68, loc('f'), 2, 0.5, 0.25, 14, 16384])"));
    EXPECT_EQ(floats("f[0]", 1), std::vector<GLfloat>{0.5f});
    EXPECT_EQ(floats("f[1]", 1), std::vector<GLfloat>{0.25f});
    EXPECT_TRUE(ran("flush([72, loc('v2'), 4, 1, 2, 3, 4])"));
    EXPECT_EQ(floats("v2[1]", 2), (std::vector<GLfloat>{3, 4}));
    // 3 values make one whole vec2.
    EXPECT_TRUE(ran("flush([72, loc('v2'), 3, 5, 6, 7])"));
    EXPECT_EQ(floats("v2[0]", 2), (std::vector<GLfloat>{5, 6}));
    EXPECT_EQ(floats("v2[1]", 2), (std::vector<GLfloat>{3, 4}));
    EXPECT_TRUE(ran("var m = [85, loc('m'), 0, 16]; for (var k = 0; k < 16; k++) m.push(k); flush(m.concat([14, 16384]))"));
    EXPECT_EQ(floats("m", 4), (std::vector<GLfloat>{0, 1, 2, 3}));
    EXPECT_TRUE(ran("flush([78, loc('iv'), 3, 7.9, -2, 3])"));
    GLint ints[3] = {};
    glGetUniformiv(program, glGetUniformLocation(program, "iv"), ints);
    EXPECT_EQ(std::vector<GLint>(ints, ints + 3), (std::vector<GLint>{7, -2, 3}));
    EXPECT_TRUE(ran("flush([83, loc('m2'), 0, 4, 1, 2, 3, 4])"));
    EXPECT_EQ(floats("m2", 4), (std::vector<GLfloat>{1, 2, 3, 4}));
    EXPECT_TRUE(ran("flush([95, 2, 4, 1, 2, 3, 4])"));
    EXPECT_EQ(js("Array.prototype.join.call(gl.getVertexAttrib(2, 0x8626))"), "1,2,3,4");
    EXPECT_EQ(js("errors()"), "");
}

TEST_F(WebGLCommandsTest, stream_draws_run_the_direct_calls_checks)
{
    const std::string setup = "var p = colorProgram._id, b = quad._id; gl.useProgram(colorProgram);"
                              "gl.uniform4f(gl.getUniformLocation(colorProgram, 'u_color'), 0, 1, 0, 1);";
    js(setup);
    struct Case {
        const char* stream;
        const char* errors;
        const char* pixel;
    };
    const Case cases[] = {
        // 4 vertices of 8 bytes fit the 32-byte quad; 5 do not, and that draw alone is skipped.
        {"[3, GL.ARRAY_BUFFER, b, 41, 0, 96, 0, 2, GL.FLOAT, 0, 8, 0, 38, GL.TRIANGLE_STRIP, 0, 4]", "", "0,255,0,255"},
        {"[3, GL.ARRAY_BUFFER, b, 41, 0, 96, 0, 2, GL.FLOAT, 0, 8, 0, 38, GL.TRIANGLE_STRIP, 0, 5, 14, 16384]", "1282",
         "0,0,0,0"},
        {"[86, 0, 38, GL.TRIANGLE_STRIP, 0, 4]", "1282", "0,0,0,0"},
        {"[38, GL.TRIANGLE_STRIP, -1, 4]", "1281", "0,0,0,0"},
        // No element buffer bound; an odd offset; a count past the elements.
        {"[39, GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 0]", "1282", "0,0,0,0"},
        {"[3, GL.ELEMENT_ARRAY_BUFFER, e, 39, GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 1]", "1282", "0,0,0,0"},
        {"[3, GL.ELEMENT_ARRAY_BUFFER, e, 39, GL.TRIANGLES, 7, GL.UNSIGNED_SHORT, 0]", "1282", "0,0,0,0"},
        {"[3, GL.ELEMENT_ARRAY_BUFFER, e, 3, GL.ARRAY_BUFFER, b, 41, 0, 96, 0, 2, GL.FLOAT, 0, 8, 0,"
         " 39, GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 0]",
         "", "0,255,0,255"},
        // An attribute pointer with no array buffer would read the program's memory: refused.
        {"[3, GL.ARRAY_BUFFER, 0, 96, 0, 2, GL.FLOAT, 0, 8, 64]", "1282", "0,0,0,0"},
    };
    js("var e = gl.createBuffer(); gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, e);"
       "gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 2, 2, 1, 3]), GL.STATIC_DRAW); e = e._id;");
    for (const Case& c : cases) {
        js(setup + "gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, null); gl.clearColor(0, 0, 0, 0);"
                   "gl.clear(GL.COLOR_BUFFER_BIT); errors();");
        EXPECT_TRUE(ran("flush(" + std::string(c.stream) + ")")) << c.stream;
        EXPECT_EQ(js("errors()"), c.errors) << c.stream;
        EXPECT_EQ(js("pixel(1, 1)"), c.pixel) << c.stream;
    }
}

TEST_F(WebGLCommandsTest, delete_command_resets_the_object_registered_for_the_name)
{
    const GLuint name = static_cast<GLuint>(std::stoul(js("var t = gl.createTexture(); t._id")));
    ASSERT_NE(findInMap(textureMap, name), nullptr);
    EXPECT_TRUE(runExact({31, float(name)}, 2));
    EXPECT_EQ(findInMap(textureMap, name), nullptr);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    const ScriptLog log = captureScriptLog([&] {
        js("t = null;");
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(log.out, "Destroy WebGLTexture"), 0u);
}

TEST_F(WebGLCommandsTest, stream_cut_at_every_float_ends_at_the_cut_record_and_reads_nothing_past_it)
{
    // Records of every length class: fixed, vector, matrix, and one without operands.
    const std::vector<float> stream = {15, 0, 0, 0, 1,  68, 0, 2, 0.5f, 0.25f, 43, 85, 0, 0, 16, 1, 0, 0, 0,
                                       0,  1, 0, 0, 0,  0, 1, 0, 0, 0,  0, 1,  92, 1, 1, 0.5f, 14, 16384};
    std::vector<size_t> boundaries;
    for (size_t at = 0; at < stream.size();) {
        const uint32_t length = commandRecordLength(stream.data() + at, stream.data() + stream.size());
        ASSERT_GT(length, 0u) << "record at " << at;
        at += length;
        boundaries.push_back(at);
    }
    ASSERT_EQ(boundaries.back(), stream.size());
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // The cut stream alone, in a block of exactly its size.
        const std::vector<float> head(stream.begin(), stream.begin() + cut);
        const bool atBoundary = cut == 0 || std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        bool ran = false;
        captureScriptLog([&] { ran = runExact(head, cut); });
        EXPECT_EQ(ran, atBoundary) << "cut after " << cut << " floats";
    }
    js("errors()");
}

TEST(WebGLCommandRecords, lengths_of_records_and_of_broken_ones)
{
    struct Case {
        std::vector<float> record;
        uint32_t length;
    };
    const Case cases[] = {
        {{0, 33985}, 2},
        {{42}, 1},
        {{23, 0, 0, 0, 0, 0, 0, 0, 0}, 9},
        {{68, 3, 2, 0.5f, 0.25f}, 5},
        {{72, 3, 3, 1, 2, 3}, 6},
        {{85, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 20},
        {{92, 1, 1, 0.5f}, 4},
        {{95, 1, 4, 1, 2, 3, 4}, 7},
        {{97, 0, 0, 1, 1}, 5},
        // Broken: no command, past the end, negative or fractional-negative n, short attribute vector.
        {{2}, 0},
        {{12, 0}, 0},
        {{98}, 0},
        {{-1}, 0},
        {{1e30f}, 0},
        {{0}, 0},
        {{68, 3}, 0},
        {{68, 3, 4, 1}, 0},
        {{68, 3, -1}, 0},
        {{85, 0, 0, 16}, 0},
        {{94, 1, 2, 1, 2}, 0},
        {{0.0f / 0.0f}, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<float[]> block(new float[c.record.size()]);
        std::copy(c.record.begin(), c.record.end(), block.get());
        EXPECT_EQ(commandRecordLength(block.get(), block.get() + c.record.size()), c.length)
            << "opcode " << c.record[0] << ", " << c.record.size() << " floats";
    }
}

}  // namespace
}  // namespace korrin::testing
