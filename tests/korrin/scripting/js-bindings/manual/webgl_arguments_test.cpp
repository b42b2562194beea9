// WebGL arguments as they reach GL: a function of a fixed argument count refuses one argument too
// many as it refuses one too few (and GL keeps its state), the numbers of a plain array keep their
// fractions, bufferSubData writes at its offset, and the calls' fast argument forms (small
// integers, booleans, numbers, WebGL objects, typed arrays) give GL what the converters give for
// the same values in other forms. Read back from GL itself.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

// Calls WebGL functions from script and reads the result back through native GL queries, so that a
// value is judged by what GL holds and not by what the binding reports. The static readers turn
// each kind of GL state into a vector of floats, which lets one table compare bindings, colours,
// uniforms and buffer contents in the same way. Tests take a state, run a call with its log
// captured, and compare again. The script function errors() reports the pending errors, so it is
// also called before a case to start clean.
class WebGLArgumentsTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        js(kProgramScript);
        // The buffer starts as 16 zero bytes and stays bound, so any written byte stands out. The
        // variable color is a location in colorProgram, which must stay current for the uniform
        // calls in the tables.
        js("var quad = gl.createBuffer(), other = gl.createBuffer();"
           "gl.bindBuffer(GL.ARRAY_BUFFER, quad);"
           "gl.bufferData(GL.ARRAY_BUFFER, new Uint8Array(16), GL.STATIC_DRAW);"
           "gl.useProgram(colorProgram); var color = gl.getUniformLocation(colorProgram, 'u_color');");
    }

    // Reads at most 16 values; count must not exceed that, nor what GL writes for the name.
    static std::vector<GLfloat> floats(GLenum name, int count)
    {
        GLfloat values[16] = {};
        glGetFloatv(name, values);
        return std::vector<GLfloat>(values, values + count);
    }

    // Object names and enums are exact as floats up to 2^24, far above the values compared here.
    static std::vector<GLfloat> integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return {GLfloat(value)};
    }

    // The bytes of the buffer bound to ARRAY_BUFFER.
    static std::vector<GLfloat> bufferBytes()
    {
        // With no buffer bound the query fails, size stays 0 and the result is empty, but a GL
        // error is left pending for the next errors().
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
        return std::vector<GLfloat>(bytes.begin(), bytes.end());
    }

    // Asks the program by its GL name, so the answer does not depend on which program is current.
    // A text in _id that is not a number makes stoul throw.
    std::vector<GLfloat> colorUniform()
    {
        const GLuint program = static_cast<GLuint>(std::stoul(js("colorProgram._id")));
        GLfloat values[4] = {};
        glGetUniformfv(program, glGetUniformLocation(program, "u_color"), values);
        return std::vector<GLfloat>(values, values + 4);
    }
};

// Each row is run twice, once with one argument more and once with one fewer, and state() is read
// on both sides of the call.
TEST_F(WebGLArgumentsTest, functions_of_a_fixed_count_refuse_one_argument_too_many_or_too_few)
{
    struct Case {
        const char* tooMany;
        const char* tooFew;
        std::function<std::vector<GLfloat>()> state;  // what the call would change
    };
    // The arguments differ from the state before the call, so a call that got through would be
    // seen: the binding would move from quad to other, the buffer would grow from 16 to 64 bytes,
    // its first byte would turn from 0 to 9, or the uniform would turn from zeros to ones.
    const Case cases[] = {
        {"gl.bindBuffer(GL.ARRAY_BUFFER, other, 0)", "gl.bindBuffer(GL.ARRAY_BUFFER)",
         [] { return integer(GL_ARRAY_BUFFER_BINDING); }},
        {"gl.clearColor(1, 0.5, 0.25, 1, 0)", "gl.clearColor(1, 0.5, 0.25)",
         [] { return floats(GL_COLOR_CLEAR_VALUE, 4); }},
        {"gl.enable(GL.BLEND, 1)", "gl.enable()", [] { return std::vector<GLfloat>{GLfloat(glIsEnabled(GL_BLEND))}; }},
        {"gl.uniform4f(color, 1, 1, 1, 1, 1)", "gl.uniform4f(color, 1, 1, 1)", [this] { return colorUniform(); }},
        {"gl.uniform4fv(color, [1, 1, 1, 1], 0)", "gl.uniform4fv(color)", [this] { return colorUniform(); }},
        {"gl.bufferData(GL.ARRAY_BUFFER, 64, GL.STATIC_DRAW, 0)", "gl.bufferData(GL.ARRAY_BUFFER, 64)",
         [] { return bufferBytes(); }},
        {"gl.bufferSubData(GL.ARRAY_BUFFER, 0, new Uint8Array([9]), 0)", "gl.bufferSubData(GL.ARRAY_BUFFER, 0)",
         [] { return bufferBytes(); }},
    };
    for (const Case& c : cases) {
        for (const char* call : {c.tooMany, c.tooFew}) {
            // Drains old errors and binds quad again, so that each call starts from the same
            // binding.
            js("errors(); gl.bindBuffer(GL.ARRAY_BUFFER, quad)");
            const std::vector<GLfloat> before = c.state();
            std::string result;
            // The call follows typeof directly, so a row has to be a single expression.
            const ScriptLog log = jsCaptured("typeof " + std::string(call), &result);
            EXPECT_EQ(result, "undefined") << call;
            EXPECT_EQ(countOf(log.err, "Invalid number of arguments"), 1u) << call << ": " << log.err;
            EXPECT_EQ(c.state(), before) << call << " reached GL";
            // The refusal is written to the log only; it leaves no error for getError.
            EXPECT_EQ(js("errors()"), "") << call;
        }
    }
    // The queries of a fixed count answer nothing as well.
    for (const char* query : {"gl.getAttachedShaders(colorProgram, 0)", "gl.getSupportedExtensions(0)",
                              "gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, 0)"}) {
        std::string result;
        // String() turns null and undefined into text that can be told apart from a real answer.
        const ScriptLog log = jsCaptured("String(" + std::string(query) + ")", &result);
        EXPECT_TRUE(result == "null" || result == "undefined") << query << " gave " << result;
        EXPECT_EQ(countOf(log.err, "Invalid number of arguments"), 1u) << query << ": " << log.err;
    }
}

// Plain arrays are read element by element, as floats where GL takes floats.
TEST_F(WebGLArgumentsTest, plain_array_numbers_keep_their_fractions)
{
    // Each uniform is used in its shader, because a linker may drop an unused one, which would
    // then have no location.
    js("var up = makeProgram('attribute vec2 a_pos; uniform vec3 v3; uniform mat2 m2;"
       "  void main() { gl_Position = vec4(m2 * a_pos + v3.xy, v3.z, 1.0); }',"
       " 'precision mediump float; uniform float f[2]; void main() { gl_FragColor = vec4(f[0], f[1], 0.0, 1.0); }');"
       "gl.useProgram(up); function loc(n) { return gl.getUniformLocation(up, n); }");
    const GLuint program = static_cast<GLuint>(std::stoul(js("up._id")));
    // Reads up to four floats, enough for a vec3 or a whole mat2; for an array the name must pick
    // one element.
    auto uniform = [&](const char* name, int count) {
        GLfloat values[4] = {};
        glGetUniformfv(program, glGetUniformLocation(program, name), values);
        return std::vector<GLfloat>(values, values + count);
    };
    js("gl.uniform3fv(loc('v3'), [0.5, -1.25, 2.75])");
    // These values are exact in binary, so they can be compared with ==. Read as integers they
    // would have become 0, -1 and 2.
    EXPECT_EQ(uniform("v3", 3), (std::vector<GLfloat>{0.5f, -1.25f, 2.75f}));
    js("gl.uniformMatrix2fv(loc('m2'), false, [0.125, 1.5, -2.5, 3.75])");
    EXPECT_EQ(uniform("m2", 4), (std::vector<GLfloat>{0.125f, 1.5f, -2.5f, 3.75f}));
    js("gl.uniform1fv(loc('f'), [0.3, 0.7])");
    // 0.3 is not exact in binary: the script's double is rounded to the nearest float, which is
    // what 0.3f is. Each array element is queried by its own name, since one query answers for one
    // element.
    EXPECT_EQ(uniform("f[0]", 1), std::vector<GLfloat>{0.3f});
    EXPECT_EQ(uniform("f[1]", 1), std::vector<GLfloat>{0.7f});
    js("gl.vertexAttrib4fv(1, [0.5, -0.25, 1.75, 0.1])");
    GLfloat attribute[4] = {};
    // The current value of attribute 1 belongs to the context, not to the program, so it is asked
    // for by index.
    glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attribute);
    EXPECT_EQ(std::vector<GLfloat>(attribute, attribute + 4), (std::vector<GLfloat>{0.5f, -0.25f, 1.75f, 0.1f}));
    EXPECT_EQ(js("errors()"), "");
}

TEST_F(WebGLArgumentsTest, buffer_sub_data_writes_at_its_offset)
{
    js("gl.bufferSubData(GL.ARRAY_BUFFER, 5, new Uint8Array([1, 2, 3]))");
    // Offset 5 and three bytes fill positions 5 to 7; both sides stay 0.
    EXPECT_EQ(bufferBytes(), (std::vector<GLfloat>{0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    js("gl.bufferSubData(GL.ARRAY_BUFFER, 12, new Float32Array([1]).buffer)");
    // 1.0f is 0x3F800000, stored low byte first as 00 00 80 3F. At offset 12 it ends exactly at
    // byte 16, and the earlier bytes 1, 2, 3 are still there. An ArrayBuffer is taken whole, like
    // a view.
    EXPECT_EQ(bufferBytes(), (std::vector<GLfloat>{0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    EXPECT_EQ(js("errors()"), "");
}

// Each pair passes the same values, first in the forms a frame passes (small integers, booleans,
// typed arrays), then in forms only the converters take (doubles past int32, fractions, plain
// arrays): GL must end in the same state.
TEST_F(WebGLArgumentsTest, fast_argument_forms_reach_gl_as_the_converters_would)
{
    struct Case {
        const char* fast;
        const char* converted;
        std::function<std::vector<GLfloat>()> state;
    };
    // Answers for attribute 1, the index the vertexAttribPointer row sets.
    auto attribute = [](GLenum name) {
        GLint value = 0;
        glGetVertexAttribiv(1, name, &value);
        return GLfloat(value);
    };
    // Fractions are cut off, not rounded: 15.9 gives 15 and 24.75 gives 24 bytes. 4294967295.5
    // becomes 4294967295, the same 32 bits as -1. 256 has its low 8 bits clear, so colorMask takes
    // it as false. 1.0000000001 is closer to 1 than floats can tell, so it arrives as 1. The view
    // made by subarray(1, 3) holds 8 and 9, and both forms write them at offset 2.
    const Case cases[] = {
        // Unsigned: modular, so -1 is the whole mask.
        {"gl.stencilMask(-1)", "gl.stencilMask(4294967295.5)", [] { return integer(GL_STENCIL_WRITEMASK); }},
        {"gl.stencilMask(0x0F)", "gl.stencilMask(15.9)", [] { return integer(GL_STENCIL_WRITEMASK); }},
        // GL booleans: the low 8 bits, booleans as 1 and 0.
        {"gl.colorMask(256, 1, true, false)", "gl.colorMask(256.5, 1.5, 1, 0)",
         [] {
             GLboolean mask[4] = {};
             glGetBooleanv(GL_COLOR_WRITEMASK, mask);
             return std::vector<GLfloat>(mask, mask + 4);
         }},
        // Floats from small integers and from doubles.
        {"gl.uniform4f(color, 1, 0, 2, -3)", "gl.uniform4f(color, 1.0000000001, 0, 2.0000000001, -3.0000000001)",
         [this] { return colorUniform(); }},
        // Typed-array views are read from their own first byte, whatever their buffer holds before it.
        {"gl.uniform4fv(color, new Float32Array([9, 0.5, 0.25, 0.125, 1]).subarray(1))",
         "gl.uniform4fv(color, [0.5, 0.25, 0.125, 1])", [this] { return colorUniform(); }},
        {"gl.bufferSubData(GL.ARRAY_BUFFER, 2, new Uint8Array([7, 8, 9, 10]).subarray(1, 3))",
         "gl.bufferSubData(GL.ARRAY_BUFFER, 2.5, new Uint8Array([8, 9]).buffer)", [] { return bufferBytes(); }},
        {"gl.bufferData(GL.ARRAY_BUFFER, 24, GL.STATIC_DRAW)", "gl.bufferData(GL.ARRAY_BUFFER, 24.75, 35044.5)",
         [] { return std::vector<GLfloat>{GLfloat(bufferBytes().size())}; }},
        {"gl.vertexAttribPointer(1, 3, GL.FLOAT, true, 12, 4)", "gl.vertexAttribPointer(1.5, 3.5, 5126.5, 1, 12.5, 4.5)",
         [&] {
             return std::vector<GLfloat>{attribute(GL_VERTEX_ATTRIB_ARRAY_SIZE), attribute(GL_VERTEX_ATTRIB_ARRAY_TYPE),
                                         attribute(GL_VERTEX_ATTRIB_ARRAY_NORMALIZED),
                                         attribute(GL_VERTEX_ATTRIB_ARRAY_STRIDE)};
         }},
        // Any WebGL object's name is taken, whatever its class; null is 0.
        {"gl.bindBuffer(GL.ARRAY_BUFFER, other)", "gl.bindBuffer(GL.ARRAY_BUFFER, other)",
         [] { return integer(GL_ARRAY_BUFFER_BINDING); }},
        {"gl.bindBuffer(GL.ARRAY_BUFFER, null)", "gl.bindBuffer(GL.ARRAY_BUFFER, undefined)",
         [] { return integer(GL_ARRAY_BUFFER_BINDING); }},
        {"gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, other); gl.drawElements(GL.TRIANGLES, 0, GL.UNSIGNED_BYTE, 2)",
         "gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, other); gl.drawElements(4.5, 0.5, 5121.5, 2.5)",
         [] { return integer(GL_ELEMENT_ARRAY_BUFFER_BINDING); }},
    };
    for (const Case& c : cases) {
        std::vector<GLfloat> states[2];
        for (int form = 0; form < 2; ++form) {
            // Both forms start from the same zeroed state. Without this the second form would
            // inherit what the first one set, and would agree with it even if it did nothing. The
            // buffer goes back to 16 bytes as well, since one row resizes it.
            js("errors(); gl.bindBuffer(GL.ARRAY_BUFFER, quad); gl.bufferData(GL.ARRAY_BUFFER, new Uint8Array(16), "
               "GL.STATIC_DRAW); gl.stencilMask(0); gl.colorMask(false, false, false, false);"
               "gl.uniform4f(color, 0, 0, 0, 0)");
            const char* call = form == 0 ? c.fast : c.converted;
            std::string result;
            const ScriptLog log = jsCaptured(call, &result);
            // An empty log and no GL error are required of both forms; two refused calls would
            // also end in equal states.
            EXPECT_EQ(log.err, "") << call;
            states[form] = c.state();
            EXPECT_EQ(js("errors()"), "") << call;
        }
        EXPECT_EQ(states[0], states[1]) << c.fast << " / " << c.converted;
    }
    // The table compares the forms only with each other; this checks a binding against the name
    // the script object carries.
    js("gl.bindBuffer(GL.ARRAY_BUFFER, quad)");
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), std::vector<GLfloat>{GLfloat(std::stoul(js("quad._id")))});
}

// Values that no form takes keep the converters' refusals and messages.
TEST_F(WebGLArgumentsTest, refused_argument_values_write_the_converters_messages)
{
    struct Case {
        const char* call;
        const char* message;  // beside "Error processing arguments"
    };
    // Each value has a plausible type but no usable content: NaN is a number, a DataView is a view
    // but not a typed array, an empty Float32Array has no data to pass, and the answer of
    // getActiveUniform is an object that cannot be bound as a texture.
    const Case cases[] = {
        {"gl.uniform4f(color, 1, NaN, 0, 0)", "Error processing arguments"},
        {"gl.bufferSubData(GL.ARRAY_BUFFER, 0, new DataView(new ArrayBuffer(4)))",
         "JSB_get_arraybufferview_dataptr: isn't a typed array!"},
        {"gl.uniform4fv(color, new Float32Array(0))", "Failed to get typed array data"},
        {"gl.bindBuffer(GL.ARRAY_BUFFER, {})", "Error processing arguments"},
        {"gl.bindTexture(GL.TEXTURE_2D, gl.getActiveUniform(colorProgram, 0))", "Error processing arguments"},
        {"gl.stencilMask('x')", "Error processing arguments"},
    };
    for (const Case& c : cases) {
        js("errors(); gl.bindBuffer(GL.ARRAY_BUFFER, quad)");
        // Buffer and uniform are both recorded for each row, so a write to the wrong one would
        // also be noticed.
        const std::vector<GLfloat> buffer = bufferBytes();
        const std::vector<GLfloat> uniform = colorUniform();
        std::string result;
        const ScriptLog log = jsCaptured(c.call, &result);
        EXPECT_EQ(countOf(log.err, c.message), 1u) << c.call << ": " << log.err;
        // Where the row's message is this same text, both counts look at one line. Otherwise the
        // converter's own line comes in addition to it.
        EXPECT_EQ(countOf(log.err, "Error processing arguments"), 1u) << c.call << ": " << log.err;
        EXPECT_EQ(countOf(log.err, "Failed to invoke"), 1u) << c.call << ": " << log.err;
        EXPECT_EQ(bufferBytes(), buffer) << c.call;
        EXPECT_EQ(colorUniform(), uniform) << c.call;
        // Rows that try to bind something must leave quad bound.
        EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), std::vector<GLfloat>{GLfloat(std::stoul(js("quad._id")))});
        EXPECT_EQ(js("errors()"), "") << c.call;
    }
}

}  // namespace
}  // namespace korrin::testing
