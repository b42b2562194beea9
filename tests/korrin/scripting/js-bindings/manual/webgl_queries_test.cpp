// WebGL queries on "__gl": getParameter's result types for every parameter it knows and null for
// the rest, bound objects handed back, object parameters, info logs, precision formats, the
// extension names and the is-family.
#include <gtest/gtest.h>

#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

using namespace korrin::webgl;

// Asks the WebGL context about its state from script and checks both the JavaScript type and the
// value of each answer. The fixture loads this helper and a linked program, colorProgram, that
// many of the cases query. Tables of script expressions go through js(), which hands the answer
// back as a string, and messages are checked through jsCaptured(). Variables and GL state made by
// one case remain for the next, so rows cannot be reordered freely. The extension renaming is
// tested by a direct native call, without the fixture.
constexpr const char* kKindScript = R"(
function kind(v) {
  if (v === null) return 'null';
  if (v instanceof Int32Array) return 'Int32Array' + v.length;
  if (v instanceof Float32Array) return 'Float32Array' + v.length;
  if (Array.isArray(v)) return 'Array' + v.length + ':' + typeof v[0];
  return typeof v;
}
)";

class WebGLQueriesTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        // kind tests null first because typeof null is 'object'. For arrays it adds the length,
        // and for plain arrays the type of the first element, so four booleans give
        // "Array4:boolean" and an empty Float32Array gives "Float32Array0".
        js(kKindScript);
        js(kProgramScript);
    }
};

// A group of parameters that share one result type, written as kind() spells it.
struct ParameterCase {
    std::vector<GLenum> names;
    const char* kind;
};

TEST_F(WebGLQueriesTest, get_parameter_answers_each_parameter_in_its_type)
{
    const ParameterCase cases[] = {
        {{0x0B45, 0x0B46, 0x0B74, 0x0B91, 0x0B92, 0x0B94, 0x0B95, 0x0B96, 0x0B97, 0x0CF5, 0x0D33, 0x0D57, 0x8009,
          0x80C8, 0x80C9, 0x80CA, 0x80CB, 0x8192, 0x84E0, 0x84E8, 0x851C, 0x86A2, 0x8800, 0x8801, 0x8802, 0x8803,
          0x883D, 0x8869, 0x8872, 0x8B4D, 0x8CA3, 0x0B93, 0x0B98, 0x8CA4, 0x8CA5, 0x0B21, 0x0B73, 0x2A00, 0x8038,
          0x80AA, 0x8DFB, 0x8DFD, 0x8DFC},
         "number"},
        {{0x0B44, 0x0B71, 0x0B72, 0x0B90, 0x0BD0, 0x0BE2, 0x0C11, 0x8037, 0x80AB, 0x9240, 0x9241, 0x9243}, "boolean"},
        {{0x0B70, 0x846D, 0x846E}, "Float32Array2"},
        {{0x0C22, 0x8005}, "Float32Array4"},
        {{0x0BA2, 0x0C10}, "Int32Array4"},
        {{0x0D3A}, "Int32Array2"},
        {{0x0C23}, "Array4:boolean"},
        {{0x1F00, 0x1F01, 0x1F02, 0x8B8C}, "string"},
        {{0x86A3}, "Float32Array0"},
        // Nothing bound: null.
        {{0x8069, 0x8514, 0x8894, 0x8895, 0x8B8D, 0x8CA6, 0x8CA7}, "null"},
        // Parameters it does not know: null, with no GL call.
        {{0x0D50, 0x0D52, 0x0D55, 0x0D56, 0x0D05, 0x80A8, 0x80A9, 0x8B4C}, "null"},
    };
    // The row that expects null for bound objects holds only while nothing is bound, so the
    // buffers, the program, the textures and the renderbuffer are let go first.
    js("gl.bindBuffer(GL.ARRAY_BUFFER, null); gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, null); gl.useProgram(null);");
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    for (const ParameterCase& c : cases) {
        for (GLenum name : c.names) {
            // The name goes into the script in decimal, while a failure prints it in hexadecimal
            // to match the table.
            EXPECT_EQ(js("kind(gl.getParameter(" + std::to_string(name) + "))"), c.kind) << "0x" << std::hex << name;
        }
    }
    // GL keeps an error until it is read, so one check after the loop covers the queries of the
    // whole table, those for unknown parameters included.
    EXPECT_EQ(js("errors()"), "");
}

TEST_F(WebGLQueriesTest, get_parameter_values_follow_the_state)
{
    struct Case {
        const char* script;
        const char* value;
    };
    // Each script sets state and its last expression reads it back. A colour mask value of 256
    // reads as false because a GL boolean has 8 bits and the low byte of 256 is 0. Arguments after
    // the first are ignored, so the viewport still comes back with four numbers. The comparison
    // joined to typeof yields "number" when two queries agree and "false" when they differ.
    const Case cases[] = {
        {"gl.viewport(0, 0, 800, 600); Array.prototype.join.call(gl.getParameter(0x0BA2))", "0,0,800,600"},
        {"gl.getParameter(0x0BA2, 1, 2).length", "4"},
        {"gl.getParameter(0x0C23).join()", "true,true,true,true"},
        {"gl.colorMask(256, 1, 1, 1); gl.getParameter(0x0C23).join()", "false,true,true,true"},
        {"gl.getParameter(0x8DFC)", "8"},
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 1); gl.getParameter(GL.UNPACK_FLIP_Y_WEBGL)", "true"},
        {"gl.pixelStorei(0x9243, 1); gl.getParameter(0x9243)", "false"},
        {"gl.stencilMask(0xF0); gl.getParameter(0x0B98)", "240"},
        {"gl.clearColor(0.25, 0.5, 0.75, 1); Array.prototype.join.call(gl.getParameter(0x0C22))", "0.25,0.5,0.75,1"},
        {"gl.getParameter(0x86A2) === gl.getParameter(0x86A2) && typeof gl.getParameter(0x86A2)", "number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(c.script), c.value) << c.script;
    }
    std::string result;
    // A missing argument gives undefined and a message on standard error. An unknown parameter,
    // tested next, gives null and a line on standard output, so script can tell the two apart.
    ScriptLog log = jsCaptured("typeof gl.getParameter()", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_EQ(countOf(log.err, "Wrong argument count passed to gl.getParameter, expected: 1, get: 0"), 1u) << log.err;
    log = jsCaptured("gl.getParameter(0x0D55)", &result);
    EXPECT_EQ(result, "null");
    EXPECT_EQ(countOf(log.out, "glGetIntegerv: pname: 0xd55"), 1u) << log.out;
}

TEST_F(WebGLQueriesTest, bound_objects_come_back_as_the_scripts_objects)
{
    // One binding and the query that must return it. The answer is compared with ===, so a fresh
    // wrapper around the same GL name would fail.
    struct Case {
        const char* bind;
        GLenum name;
        const char* expected;  // a script expression the answer must be
    };
    const Case cases[] = {
        {"var t = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t)", 0x8069, "t"},
        {"var b = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, b)", 0x8894, "b"},
        {"var e = gl.createBuffer(); gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, e)", 0x8895, "e"},
        {"gl.useProgram(colorProgram)", 0x8B8D, "colorProgram"},
        {"var f = gl.createFramebuffer(); gl.bindFramebuffer(GL.FRAMEBUFFER, f)", 0x8CA6, "f"},
        {"var r = gl.createRenderbuffer(); gl.bindRenderbuffer(GL.RENDERBUFFER, r)", 0x8CA7, "r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(std::string(c.bind) + "; gl.getParameter(" + std::to_string(c.name) + ") === " + c.expected),
                  "true")
            << c.bind;
    }
    // A texture the renderer made natively: no script object stands for it.
    GLuint native = 0;
    // Made by GL directly, the texture has no wrapper to be found by its name. The answer is then
    // undefined, which differs from the null given when nothing is bound.
    glGenTextures(1, &native);
    glBindTexture(GL_TEXTURE_2D, native);
    EXPECT_EQ(js("typeof gl.getParameter(0x8069)"), "undefined");
    glDeleteTextures(1, &native);
    // b is the buffer left by the table above. vertexAttribPointer records the array buffer bound
    // at the time of the call, so the bind has to come first.
    EXPECT_EQ(js("gl.enableVertexAttribArray(3); gl.bindBuffer(GL.ARRAY_BUFFER, b);"
                 "gl.vertexAttribPointer(3, 2, GL.FLOAT, false, 8, 16); gl.getVertexAttrib(3, 0x889F) === b"),
              "true");
    EXPECT_EQ(js("gl.getVertexAttribOffset(3, 0x8645)"), "16");
    // A parameter this query does not take gives undefined, not 0, which would be a valid offset.
    EXPECT_EQ(js("typeof gl.getVertexAttribOffset(0, 0x8624)"), "undefined");
    EXPECT_EQ(js("[gl.getVertexAttrib(3, 0x8622), gl.getVertexAttrib(3, 0x8623),"
                 " kind(gl.getVertexAttrib(3, 0x8626))].join()"),
              "true,2,Float32Array4");
    EXPECT_EQ(js("errors()"), "");
}

TEST_F(WebGLQueriesTest, object_parameters_logs_and_locations)
{
    struct Case {
        const char* script;
        const char* value;
    };
    // Some expected strings join two answers: "undefined1280" is a typeof followed by the error
    // code, and "a_pos35666" is an attribute's name followed by a uniform's type. 35633 is
    // GL.VERTEX_SHADER, the type the shader was made with. The uniform4f case writes before its
    // own useProgram, and works because the loop makes colorProgram current before each case.
    const Case cases[] = {
        {"gl.getProgramParameter(colorProgram, GL.LINK_STATUS)", "true"},
        {"gl.getProgramParameter(colorProgram, 0x8B89)", "1"},
        {"gl.getProgramParameter(colorProgram, 0x8B84)", "null"},
        {"gl.getProgramParameter(null, GL.LINK_STATUS)", "null"},
        {"gl.getShaderParameter(gl.createShader(GL.VERTEX_SHADER), 0x8B4F)", "35633"},
        {"gl.getShaderParameter(gl.createShader(GL.VERTEX_SHADER), GL.COMPILE_STATUS)", "false"},
        {"gl.getUniformLocation(colorProgram, 'nothing')", "null"},
        {"typeof gl.getUniformLocation(colorProgram, 'u_color')", "number"},
        {"gl.getProgramInfoLog(colorProgram)", ""},
        {"gl.getShaderSource(null)", ""},
        {"var s = gl.createShader(GL.FRAGMENT_SHADER); gl.shaderSource(s, 'void main() {}'); gl.getShaderSource(s)",
         "void main() {}"},
        {"var bad = gl.createShader(GL.FRAGMENT_SHADER); gl.shaderSource(bad, 'nonsense'); gl.compileShader(bad);"
         " gl.getShaderInfoLog(bad).length > 0",
         "true"},
        {"gl.getRenderbufferParameter(GL.RENDERBUFFER, 0x8D42)", "null"},
        {"var t = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t);"
         " gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.LINEAR);"
         " gl.getTexParameter(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER)",
         "9729"},
        {"typeof gl.getTexParameter(GL.TEXTURE_3D, GL.TEXTURE_MIN_FILTER) + errors()", "undefined1280"},
        {"var f = gl.getShaderPrecisionFormat(GL.FRAGMENT_SHADER, 0x8DF2); [f.rangeMin, f.rangeMax, f.precision].join()",
         "0,0,0"},
        {"typeof gl.getShaderPrecisionFormat(GL.TEXTURE_2D, 0x8DF2)", "undefined"},
        {"gl.getActiveAttrib(colorProgram, 0).name + gl.getActiveUniform(colorProgram, 0).type", "a_pos35666"},
        {"gl.uniform4f(gl.getUniformLocation(colorProgram, 'u_color'), 1, 2, 3, 4); gl.useProgram(colorProgram);"
         "Array.prototype.join.call(gl.getUniform(colorProgram, gl.getUniformLocation(colorProgram, 'u_color')))",
         "1,2,3,4"},
        {"gl.getUniform(colorProgram, 77)", "null"},
    };
    for (const Case& c : cases) {
        // The info-log queries take what GL holds: each case starts with none.
        js("gl.useProgram(colorProgram); errors();");
        EXPECT_EQ(js(c.script), c.value) << c.script;
    }
    std::string result;
    // The query from the table is run again here because js() returns the value alone, and the
    // message for a location that no uniform has must be seen too.
    const ScriptLog log = jsCaptured("gl.getUniform(colorProgram, 77)", &result);
    EXPECT_EQ(countOf(log.err, "glGetUniformfv: Uniform Type (-1) not supported"), 1u) << log.err;
}

TEST_F(WebGLQueriesTest, attached_shaders_are_the_scripts_objects)
{
    // Identity is tested, not just the count: the list must hold the object the script attached.
    EXPECT_EQ(js("var p = gl.createProgram(), s = gl.createShader(GL.FRAGMENT_SHADER); gl.attachShader(p, s);"
                 "var list = gl.getAttachedShaders(p); list.length + ':' + (list[0] === s)"),
              "1:true");
    // The && passes errors() through only if the first part is true, so the single string proves
    // both the null and the error.
    EXPECT_EQ(js("gl.getAttachedShaders(null) === null && errors()"), "1281");
}

TEST_F(WebGLQueriesTest, is_family_tests_the_class_and_the_deleted_name)
{
    struct Case {
        const char* script;
        const char* value;
    };
    // GL numbers buffers and textures separately, so a texture can have the same name as a live
    // buffer, and isBuffer must look at the class as well. Objects are bound before they are
    // tested because GL makes a generated name into an object at its first bind. b and f carry
    // over from earlier rows to the ones that delete them.
    const Case cases[] = {
        {"var b = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, b); gl.isBuffer(b)", "true"},
        {"gl.isBuffer(gl.createTexture())", "false"},
        {"gl.isBuffer(null)", "false"},
        {"gl.deleteBuffer(b); gl.isBuffer(b)", "false"},
        {"var t = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t); gl.isTexture(t)", "true"},
        {"var f = gl.createFramebuffer(); gl.bindFramebuffer(GL.FRAMEBUFFER, f); gl.isFramebuffer(f)", "true"},
        {"gl.bindFramebuffer(GL.FRAMEBUFFER, null); gl.deleteFramebuffer(f); gl.isFramebuffer(f)", "false"},
        {"gl.isProgram(colorProgram) && !gl.isShader(colorProgram)", "true"},
        {"gl.isShader(gl.createShader(GL.VERTEX_SHADER))", "true"},
        {"gl.enable(GL.BLEND); gl.isEnabled(GL.BLEND)", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(c.script), c.value) << c.script;
    }
}

// One driver string, which may be null, three switches for names added after it, and the list
// expected, whose order counts.
struct ExtensionCase {
    const char* driver;
    bool floatTexture;
    bool etc2;
    bool derivatives;
    std::vector<std::string> names;
};

TEST(WebGLExtensions, driver_names_renamed_then_the_configured_ones)
{
    // Known driver names are replaced by their WebGL names and others, such as GL_ARB_foo, pass
    // through as they are. Both spaces and commas separate names. In the first row two driver
    // names come first, then the float texture and derivatives names that the switches add. A null
    // string counts as an empty one, and the switches still apply to it.
    const ExtensionCase cases[] = {
        {"GL_EXT_texture_compression_s3tc GL_ARB_foo", true, false, true,
         {"WEBGL_compressed_texture_s3tc", "GL_ARB_foo", "OES_texture_float", "OES_standard_derivatives"}},
        {"GL_OES_compressed_ETC1_RGB8_texture,GL_IMG_texture_compression_pvrtc ", false, true, false,
         {"WEBGL_compressed_texture_etc1", "WEBGL_compressed_texture_pvrtc", "WEBGL_compressed_texture_etc"}},
        // Separators in a row and at the end give no empty names.
        {"GL_A  GL_B ", false, false, false, {"GL_A", "GL_B"}},
        {nullptr, false, false, true, {"OES_standard_derivatives"}},
        {"", false, false, false, {}},
    };
    for (const ExtensionCase& c : cases) {
        EXPECT_EQ(webglExtensionNames(c.driver, c.floatTexture, c.etc2, c.derivatives), c.names)
            << (c.driver ? c.driver : "(null)");
    }
}

TEST_F(WebGLQueriesTest, supported_extensions_are_the_drivers_without_etc1_on_mesa)
{
    // The list depends on the driver, so the test checks what must hold of it instead of its
    // contents: it is a real array, it is not empty, no name in it is blank and ETC1 is absent.
    EXPECT_EQ(js("var x = gl.getSupportedExtensions(); Array.isArray(x) && x.length > 0 &&"
                 " x.indexOf('WEBGL_compressed_texture_etc1') < 0 && x.every(function (n) { return n.length > 0; })"),
              "true");
}

}  // namespace
}  // namespace korrin::testing
