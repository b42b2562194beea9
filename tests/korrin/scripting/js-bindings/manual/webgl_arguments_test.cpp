// WebGL arguments as they reach GL: a function of a fixed argument count refuses one argument too
// many as it refuses one too few (and GL keeps its state), the numbers of a plain array keep their
// fractions, and bufferSubData writes at its offset. Read back from GL itself.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

class WebGLArgumentsTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        js(kProgramScript);
        js("var quad = gl.createBuffer(), other = gl.createBuffer();"
           "gl.bindBuffer(GL.ARRAY_BUFFER, quad);"
           "gl.bufferData(GL.ARRAY_BUFFER, new Uint8Array(16), GL.STATIC_DRAW);"
           "gl.useProgram(colorProgram); var color = gl.getUniformLocation(colorProgram, 'u_color');");
    }

    static std::vector<GLfloat> floats(GLenum name, int count)
    {
        GLfloat values[16] = {};
        glGetFloatv(name, values);
        return std::vector<GLfloat>(values, values + count);
    }

    static std::vector<GLfloat> integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return {GLfloat(value)};
    }

    // The bytes of the buffer bound to ARRAY_BUFFER.
    static std::vector<GLfloat> bufferBytes()
    {
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
        return std::vector<GLfloat>(bytes.begin(), bytes.end());
    }

    std::vector<GLfloat> colorUniform()
    {
        const GLuint program = static_cast<GLuint>(std::stoul(js("colorProgram._id")));
        GLfloat values[4] = {};
        glGetUniformfv(program, glGetUniformLocation(program, "u_color"), values);
        return std::vector<GLfloat>(values, values + 4);
    }
};

TEST_F(WebGLArgumentsTest, functions_of_a_fixed_count_refuse_one_argument_too_many_or_too_few)
{
    struct Case {
        const char* tooMany;
        const char* tooFew;
        std::function<std::vector<GLfloat>()> state;  // what the call would change
    };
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
            js("errors(); gl.bindBuffer(GL.ARRAY_BUFFER, quad)");
            const std::vector<GLfloat> before = c.state();
            std::string result;
            const ScriptLog log = jsCaptured("typeof " + std::string(call), &result);
            EXPECT_EQ(result, "undefined") << call;
            EXPECT_EQ(countOf(log.err, "Invalid number of arguments"), 1u) << call << ": " << log.err;
            EXPECT_EQ(c.state(), before) << call << " reached GL";
            EXPECT_EQ(js("errors()"), "") << call;
        }
    }
    // The queries of a fixed count answer nothing as well.
    for (const char* query : {"gl.getAttachedShaders(colorProgram, 0)", "gl.getSupportedExtensions(0)",
                              "gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, 0)"}) {
        std::string result;
        const ScriptLog log = jsCaptured("String(" + std::string(query) + ")", &result);
        EXPECT_TRUE(result == "null" || result == "undefined") << query << " gave " << result;
        EXPECT_EQ(countOf(log.err, "Invalid number of arguments"), 1u) << query << ": " << log.err;
    }
}

// Plain arrays are read element by element, as floats where GL takes floats.
TEST_F(WebGLArgumentsTest, plain_array_numbers_keep_their_fractions)
{
    js("var up = makeProgram('attribute vec2 a_pos; uniform vec3 v3; uniform mat2 m2;"
       "  void main() { gl_Position = vec4(m2 * a_pos + v3.xy, v3.z, 1.0); }',"
       " 'precision mediump float; uniform float f[2]; void main() { gl_FragColor = vec4(f[0], f[1], 0.0, 1.0); }');"
       "gl.useProgram(up); function loc(n) { return gl.getUniformLocation(up, n); }");
    const GLuint program = static_cast<GLuint>(std::stoul(js("up._id")));
    auto uniform = [&](const char* name, int count) {
        GLfloat values[4] = {};
        glGetUniformfv(program, glGetUniformLocation(program, name), values);
        return std::vector<GLfloat>(values, values + count);
    };
    js("gl.uniform3fv(loc('v3'), [0.5, -1.25, 2.75])");
    EXPECT_EQ(uniform("v3", 3), (std::vector<GLfloat>{0.5f, -1.25f, 2.75f}));
    js("gl.uniformMatrix2fv(loc('m2'), false, [0.125, 1.5, -2.5, 3.75])");
    EXPECT_EQ(uniform("m2", 4), (std::vector<GLfloat>{0.125f, 1.5f, -2.5f, 3.75f}));
    js("gl.uniform1fv(loc('f'), [0.3, 0.7])");
    EXPECT_EQ(uniform("f[0]", 1), std::vector<GLfloat>{0.3f});
    EXPECT_EQ(uniform("f[1]", 1), std::vector<GLfloat>{0.7f});
    js("gl.vertexAttrib4fv(1, [0.5, -0.25, 1.75, 0.1])");
    GLfloat attribute[4] = {};
    glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attribute);
    EXPECT_EQ(std::vector<GLfloat>(attribute, attribute + 4), (std::vector<GLfloat>{0.5f, -0.25f, 1.75f, 0.1f}));
    EXPECT_EQ(js("errors()"), "");
}

TEST_F(WebGLArgumentsTest, buffer_sub_data_writes_at_its_offset)
{
    js("gl.bufferSubData(GL.ARRAY_BUFFER, 5, new Uint8Array([1, 2, 3]))");
    EXPECT_EQ(bufferBytes(), (std::vector<GLfloat>{0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    js("gl.bufferSubData(GL.ARRAY_BUFFER, 12, new Float32Array([1]).buffer)");
    EXPECT_EQ(bufferBytes(), (std::vector<GLfloat>{0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    EXPECT_EQ(js("errors()"), "");
}

}  // namespace
}  // namespace korrin::testing
