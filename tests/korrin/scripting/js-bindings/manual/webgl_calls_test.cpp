// WebGL calls on "__gl": the argument shape, WebGL's tests with their exact getError order, the
// length checks against typed arrays, draws with pixels read back, texture uploads with the
// flip-Y and premultiply switches, uniforms, and the shader source rewrite.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "korrin/scripting/js-bindings/manual/jsb_webgl_objects.h"
#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

using namespace korrin::webgl;

// Calls the WebGL functions from script and judges them by the errors getError gives in order, by
// the lines they log, by pixels drawn into a small frame buffer, and by state read from GL itself.
// The set-up leaves that frame buffer and a quad's vertex buffer bound, and the tests build on
// those bindings. Script variables are global and last through a test, so tables put shared state
// back before each row. The shader rewrite tests need no GL context for their text comparisons; a
// last test compiles and links shaders in GL.
class WebGLCallsTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        js(kProgramScript);
        // The texture gets storage but no data, which is enough to make the frame drawable. The
        // quad's corners are ordered for a triangle strip: four vertices cover all 16 pixels, so a
        // test may read any of them.
        js(kFrameScript);
    }

    // A 4 x 4 frame buffer to draw into and read back, a quad buffer, and a draw helper.
    static constexpr const char* kFrameScript = R"(
var target = gl.createTexture();
gl.bindTexture(GL.TEXTURE_2D, target);
gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);
var frame = gl.createFramebuffer();
gl.bindFramebuffer(GL.FRAMEBUFFER, frame);
gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 0);
gl.viewport(0, 0, 4, 4);
var quad = gl.createBuffer();
gl.bindBuffer(GL.ARRAY_BUFFER, quad);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);
function pixel(x, y) { var p = new Uint8Array(4); gl.readPixels(x, y, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, p);
  return Array.prototype.join.call(p); }
function clearFrame() { gl.clearColor(0, 0, 0, 0); gl.clear(GL.COLOR_BUFFER_BIT); }
)";
};

// The call may be several statements; it becomes the body of a function.
struct ErrorCase {
    const char* call;
    const char* errors;  // getError answers until 0, in order
};

// The expected text lists what getError gives after the call. 1280, 1281 and 1282 are GL's
// INVALID_ENUM, INVALID_VALUE and INVALID_OPERATION. Two failures of the binding's own tests leave
// one number, the later one, while a failure of the binding and one inside GL leave two, with the
// binding's first.
TEST_F(WebGLCallsTest, webgl_tests_latch_one_error_before_what_gl_holds)
{
    // The data sizes sit at the limit. 2 x 2 RGBA bytes need 16, so 15 fails; 2 x 2
    // LUMINANCE_ALPHA needs 8, so 4 fails. Rows are padded except the last: reading one RGB pixel
    // in each of two rows at alignment 8 takes 8 + 3 = 11 bytes, so 10 fails and 11 passes.
    // Offsets must be multiples of the element size: 6 fails for a 4-byte float and 1 for a 2-byte
    // index, while 1 is fine for bytes.
    const ErrorCase cases[] = {
        // Shape failures never touch the pending error.
        {"gl.bindBuffer(GL.ARRAY_BUFFER)", ""},
        {"gl.bindFramebuffer(0x8CA8, frame)", "1280"},
        {"gl.bindTexture(GL.TEXTURE_3D, target)", "1280"},
        // A second failing test overwrites the first.
        {"gl.blendFunc(GL.CONSTANT_COLOR, GL.CONSTANT_ALPHA); gl.enable(0x1234)", "1280"},
        {"gl.blendFunc(GL.CONSTANT_ALPHA, GL.CONSTANT_COLOR)", "1282"},
        {"gl.blendFuncSeparate(GL.ONE, GL.ZERO, GL.CONSTANT_COLOR, GL.CONSTANT_ALPHA)", ""},
        {"gl.blendEquationSeparate(0x8006, 0x1234)", "1280"},
        {"gl.enable(null)", "1280"},
        // disable has no list: GL's own error follows.
        {"gl.disable(0x1234)", "1280"},
        {"gl.depthRange(0.5, 0.5)", ""},
        {"gl.depthRange(0.6, 0.5)", "1282"},
        // The binding's error comes before the one GL holds.
        {"gl.disable(0x1234); gl.depthRange(0.6, 0.5)", "1282,1280"},
        {"var s = gl.checkFramebufferStatus(GL.RENDERBUFFER); if (s !== 0) throw s", "1280"},
        {"if (gl.getActiveAttrib(colorProgram, -1) !== null) throw 0", "1281"},
        {"gl.createShader(GL.TEXTURE_2D)", "1280"},
        {"gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 1)", "1281"},
        {"gl.framebufferRenderbuffer(GL.FRAMEBUFFER, 0x8CE1, GL.RENDERBUFFER, null)", "1280"},
        {"gl.bufferData(0x8892, 16, 0x1234)", "1280"},
        {"gl.pixelStorei(null, 1)", "1280"},
        {"gl.pixelStorei(0x0D02, 1)", "1280"},
        {"gl.texParameteri(GL.TEXTURE_2D, 0x813D, 1)", "1280"},
        {"gl.copyTexImage2D(GL.TEXTURE_2D, 0, GL.DEPTH_COMPONENT, 0, 0, 1, 1, 0)", "1280"},
        // Texture uploads: format, type, internal format, then the size of the data.
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(15), 0)", "1282"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(15), 0)", "1282"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.FLOAT, new Uint8Array(16), 0)", "1280"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.DEPTH_COMPONENT, 2, 2, 0, GL.DEPTH_COMPONENT, GL.UNSIGNED_BYTE, null, 0)",
         "1280"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.LUMINANCE_ALPHA, 2, 2, 0, GL.LUMINANCE_ALPHA, GL.UNSIGNED_BYTE, "
         "new Uint8Array(4), 0)",
         "1282"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, 0x8033, new Uint8Array(7), 0)", "1282"},
        // An explicit alignment pads the rows GL reads: 3 RGB pixels need 12 + 9 bytes at 4.
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(18), 4)", "1282"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 2, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(21), 4)", ""},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(12), 0)", "1282"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, -1, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(12), 0)", "1281"},
        // Compressed data: a claimed size beyond the view is refused.
        {"gl.compressedTexSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 4, 4, 0x83F1, 4096, new Uint8Array(8))", "1281"},
        // Read-back: the view must hold every padded row; no view at all is refused.
        {"gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(15))", "1282"},
        {"gl.pixelStorei(GL.PACK_ALIGNMENT, 8); gl.readPixels(0, 0, 1, 2, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(10))",
         "1282"},
        {"gl.pixelStorei(GL.PACK_ALIGNMENT, 8); gl.readPixels(0, 0, 1, 2, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(11))",
         ""},
        {"gl.readPixels(0, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, null)", "1281"},
        {"gl.readPixels(0, 0, 1, 1, GL.LUMINANCE, GL.UNSIGNED_BYTE, new Uint8Array(4))", "1280"},
        // Attribute pointers: type, stride, offset, alignment, and an array buffer to read from.
        {"gl.vertexAttribPointer(0, 3, GL.FLOAT, false, 12, 6)", "1282"},
        {"gl.vertexAttribPointer(0, 3, GL.FLOAT, false, 256, 0)", "1281"},
        {"gl.vertexAttribPointer(0, 3, GL.INT, false, 12, 0)", "1280"},
        {"gl.vertexAttribPointer(0, 2, GL.UNSIGNED_BYTE, true, 3, 1)", ""},
        {"gl.bindBuffer(GL.ARRAY_BUFFER, null); gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0)", "1282"},
        // Vectors shorter than GL reads, matrices that are not whole, transposing.
        {"gl.vertexAttrib4fv(1, [1, 2])", "1281"},
        {"gl.vertexAttrib2fv(1, new Float32Array(2))", ""},
        {"gl.uniformMatrix4fv(0, true, new Float32Array(16))", "1281"},
        {"gl.uniformMatrix4fv(0, false, new Float32Array(15))", "1281"},
        // Draws: first, program in use, the bound buffers large enough.
        {"gl.useProgram(colorProgram); gl.drawArrays(GL.TRIANGLES, -1, 3)", "1281"},
        {"gl.useProgram(null); gl.drawArrays(GL.TRIANGLES, 0, 3)", "1282"},
        {"gl.useProgram(colorProgram); gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_SHORT, 1)", "1282"},
        {"gl.useProgram(colorProgram); gl.drawElements(GL.TRIANGLES, 3, 0x1405, 0)", "1280"},
        {"gl.useProgram(colorProgram); gl.drawElements(GL.TRIANGLES, -3, GL.UNSIGNED_BYTE, 0)", "1281"},
        {"gl.useProgram(colorProgram); gl.drawElements(GL.TRIANGLES, 3, GL.UNSIGNED_BYTE, 0)", "1282"},
    };
    // Uploads in the table go to this texture, so target keeps its size and the frame buffer stays
    // complete.
    js("var scratch = gl.createTexture();");
    for (const ErrorCase& c : cases) {
        // Rows change the array buffer and the pack alignment, so both are set again. The current
        // program is not, which is why the draw rows choose one themselves.
        js("errors(); gl.bindBuffer(GL.ARRAY_BUFFER, quad); gl.pixelStorei(GL.PACK_ALIGNMENT, 4);"
           "gl.bindTexture(GL.TEXTURE_2D, scratch);");
        std::string result;
        // The function keeps a row's var local. A row that throws never reaches the return, so its
        // expected error list does not come back.
        jsCaptured("(function () {" + std::string(c.call) + "; return errors(); })()", &result);
        EXPECT_EQ(result, c.errors) << c.call;
    }
}

TEST_F(WebGLCallsTest, failing_calls_write_their_lines_and_return_undefined)
{
    std::string result;
    // A wrong argument count writes three lines: the function, the reason and the failed call.
    ScriptLog log = jsCaptured("typeof gl.bindBuffer(GL.ARRAY_BUFFER)", &result);
    EXPECT_EQ(result, "undefined");
    EXPECT_EQ(countOf(log.err, "Function: JSB_glBindBuffer"), 1u) << log.err;
    EXPECT_EQ(countOf(log.err, "Invalid number of arguments"), 1u);
    EXPECT_EQ(countOf(log.err, "[ERROR] Failed to invoke JSB_glBindBuffer"), 1u);
    // An empty plain array fails in the conversion, before any of WebGL's tests.
    log = jsCaptured("gl.uniform1fv(0, [])", &result);
    EXPECT_EQ(countOf(log.err, "Failed to get array data"), 1u);
    EXPECT_EQ(countOf(log.err, "Error processing arguments"), 1u);
    // Here the arguments convert and WebGL's own test on the target fails. That is reported
    // through getError, so the log has the function's line but no conversion message.
    log = jsCaptured("gl.bindFramebuffer(0x8CA8, frame)", &result);
    EXPECT_EQ(countOf(log.err, "Function: JSB_glBindFramebuffer"), 1u) << "only the location line";
    EXPECT_EQ(countOf(log.err, "Error processing"), 0u);
}

TEST_F(WebGLCallsTest, missing_entry_point_latches_an_error_instead_of_being_called)
{
    // With GLEW, glClearDepthf is a macro for the pointer __glewClearDepthf, so clearing the
    // pointer removes the entry point for the whole process.
    const PFNGLCLEARDEPTHFPROC saved = glClearDepthf;
    __glewClearDepthf = nullptr;
    const std::string result = js("gl.clearDepth(0.5); errors()");
    // Restored before anything is checked, because the last call of this test and later tests go
    // through the same pointer.
    __glewClearDepthf = saved;
    EXPECT_EQ(result, "1282");
    EXPECT_EQ(js("gl.clearDepth(0.25); errors()"), "");
}

TEST_F(WebGLCallsTest, draw_arrays_checks_vertices_against_the_bound_buffer_then_draws)
{
    // 12 bytes a vertex: 4 vertices need 48.
    js("var small = gl.createBuffer(); gl.bindBuffer(GL.ARRAY_BUFFER, small);"
       "gl.bufferData(GL.ARRAY_BUFFER, 40, GL.STATIC_DRAW);"
       "gl.useProgram(colorProgram); gl.enableVertexAttribArray(0);"
       "gl.vertexAttribPointer(0, 3, GL.FLOAT, false, 0, 0); errors();");
    // Stride 0 means tightly packed, so a vertex takes 3 floats. 40 bytes hold three whole
    // vertices (36 bytes) and not a fourth.
    EXPECT_EQ(js("gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4); errors()"), "1282");
    // New data for the same buffer object: the attribute pointer set earlier still refers to it,
    // so it need not be set again. Twelve floats are exactly the 48 bytes wanted.
    js("gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0]), GL.STATIC_DRAW);"
       "clearFrame(); gl.uniform4f(gl.getUniformLocation(colorProgram, 'u_color'), 1, 0.5, 0, 1);");
    EXPECT_EQ(js("gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4); errors()"), "");
    // 0.5 of 255 is 127.5, stored as 128.
    EXPECT_EQ(js("pixel(1, 2)"), "255,128,0,255");
}

TEST_F(WebGLCallsTest, draw_elements_reads_the_offset_as_bytes_and_skips_the_size_test_for_no_elements)
{
    js("var indices = gl.createBuffer(); gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);"
       "gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 0, 1, 2, 2, 1, 3]), GL.STATIC_DRAW);"
       "gl.bindBuffer(GL.ARRAY_BUFFER, quad); gl.useProgram(colorProgram); gl.enableVertexAttribArray(0);"
       "gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0); clearFrame();"
       "gl.uniform4f(gl.getUniformLocation(colorProgram, 'u_color'), 0, 0, 1, 1); errors();");
    // The index buffer has 14 bytes. From byte 4 on, 10 are left, which is five 2-byte indices for
    // a draw of six. Taken as an element count instead, the offset would leave only three.
    EXPECT_EQ(js("gl.drawElements(GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 4); errors()"), "1282") << "7 elements less 2";
    // A string offset is 0, not a conversion error: the call goes on to the size test and draws.
    EXPECT_EQ(js("gl.drawElements(GL.TRIANGLES, 0, GL.UNSIGNED_BYTE, 1000); errors()"), "");
    // Byte 2 skips the extra leading index. The remaining six, 0 1 2 and 2 1 3, are the quad's two
    // triangles and end exactly at the end of the buffer.
    EXPECT_EQ(js("gl.drawElements(GL.TRIANGLES, 6, GL.UNSIGNED_SHORT, 2); errors()"), "");
    // The top right pixel is covered by the second triangle only, so this shows that the last
    // indices were read too.
    EXPECT_EQ(js("pixel(3, 3)"), "0,0,255,255");
    // Read as 3 it would be odd; as 0, all 7 elements fit.
    EXPECT_EQ(js("gl.drawElements(GL.TRIANGLES, 7, GL.UNSIGNED_SHORT, '3'); errors()"), "");
}

// Desktop GL with the compatibility profile treats attribute 0 specially and may draw nothing
// while its array is off. Here that attribute carries the colour as a constant. The locations are
// bound before linkProgram because they take effect only at a link.
TEST_F(WebGLCallsTest, attribute_zero_disabled_with_a_constant_value_still_draws)
{
    // A program whose attribute 0 is a constant colour, the position at 1.
    js("var p = gl.createProgram();"
       "[[GL.VERTEX_SHADER, 'attribute vec4 a_color; attribute vec2 a_pos; varying vec4 v;"
       "   void main() { v = a_color; gl_Position = vec4(a_pos, 0.0, 1.0); }'],"
       " [GL.FRAGMENT_SHADER, 'precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }']]"
       ".forEach(function (d) { var s = gl.createShader(d[0]); gl.shaderSource(s, d[1]); gl.compileShader(s);"
       "  gl.attachShader(p, s); });"
       "gl.bindAttribLocation(p, 0, 'a_color'); gl.bindAttribLocation(p, 1, 'a_pos'); gl.linkProgram(p);"
       "gl.useProgram(p); gl.bindBuffer(GL.ARRAY_BUFFER, quad); gl.disableVertexAttribArray(0);"
       "gl.vertexAttrib4f(0, 0, 1, 0, 1); gl.enableVertexAttribArray(1);"
       "gl.vertexAttribPointer(1, 2, GL.FLOAT, false, 8, 0); clearFrame();"
       "gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);");
    EXPECT_EQ(js("errors()"), "");
    // The constant 0, 1, 0, 1 reaches every vertex, so any pixel inside the quad is opaque green.
    EXPECT_EQ(js("pixel(2, 1)"), "0,255,0,255");
}

// The quad's texture coordinates run from 0 to 1 upwards, so pixel (0, 0) shows the first texel
// row and pixel (0, 3) the second. NEAREST keeps the two texels from mixing, and as a minifying
// filter it also makes the texture usable without mipmaps.
TEST_F(WebGLCallsTest, uploads_flip_and_premultiply_a_copy_and_draw_what_was_asked)
{
    // A 1 x 2 texture sampled by a quad: the top row of the frame shows texel row 1.
    js("var tp = gl.createProgram();"
       "[[GL.VERTEX_SHADER, 'attribute vec2 a_pos; varying vec2 uv;"
       "   void main() { uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }'],"
       " [GL.FRAGMENT_SHADER, 'precision mediump float; uniform sampler2D t; varying vec2 uv;"
       "   void main() { gl_FragColor = texture2D(t, uv); }']]"
       ".forEach(function (d) { var s = gl.createShader(d[0]); gl.shaderSource(s, d[1]); gl.compileShader(s);"
       "  gl.attachShader(tp, s); });"
       "gl.bindAttribLocation(tp, 0, 'a_pos'); gl.linkProgram(tp);"
       "var tex = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, tex);"
       "gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST);"
       "gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST);"
       "function drawTexture() { clearFrame(); gl.useProgram(tp); gl.bindBuffer(GL.ARRAY_BUFFER, quad);"
       "  gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0);"
       "  gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4); return pixel(0, 0) + '/' + pixel(0, 3); }"
       "var bytes = new Uint8Array([200, 100, 0, 128, 10, 20, 30, 255]);"
       "function upload() { gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, bytes, 0); }");
    struct Case {
        const char* switches;
        // The pixel at the bottom, a slash, then the pixel at the top, as drawTexture() joins
        // them.
        const char* bottomTop;
    };
    // Premultiplying scales a colour by alpha / 255: 200 * 128 / 255 is 100.4 and 100 * 128 / 255
    // is 50.2, and the next whole numbers up, 101 and 51, are expected. The second texel has alpha
    // 255 and stays as it is. Flipping only exchanges the two rows, so with both switches on the
    // scaled texel ends up on top.
    const Case cases[] = {
        {"", "200,100,0,128/10,20,30,255"},
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);", "10,20,30,255/200,100,0,128"},
        {"gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);", "101,51,0,128/10,20,30,255"},
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, 1); gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);",
         "10,20,30,255/101,51,0,128"},
    };
    for (const Case& c : cases) {
        // Both switches last from one upload to the next, so each row starts with them off. They
        // have to be set before upload(), since they act on the data as it is passed in.
        js("gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, false); gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);"
           "gl.bindTexture(GL.TEXTURE_2D, tex);" +
           std::string(c.switches) + "upload();");
        EXPECT_EQ(js("errors()"), "") << c.switches;
        EXPECT_EQ(js("drawTexture()"), c.bottomTop) << c.switches;
        // The switches work on a copy; otherwise the next row would start from bytes already
        // flipped or scaled.
        EXPECT_EQ(js("Array.prototype.join.call(bytes)"), "200,100,0,128,10,20,30,255") << "the source is unchanged";
    }
}

// GL keeps the alignment after an upload, so it can be read once the call has returned.
TEST_F(WebGLCallsTest, upload_alignment_is_the_tenth_argument_or_follows_the_rows)
{
    struct Case {
        const char* call;
        GLint alignment;
    };
    // With 0 as the last argument the expected alignment is the largest of 8, 4, 2 and 1 that
    // divides a row's bytes: two RGBA pixels make 8 and give 8, three RGB pixels make 9 and give
    // 1, and three 2-byte pixels make 6 and give 2. A value other than 0 is used as it is, so the
    // same 8-byte rows get 4.
    const Case cases[] = {
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(16), 0)", 8},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 3, 0, GL.RGB, GL.UNSIGNED_BYTE, null, 0)", 1},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(16), 4)", 4},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 3, 1, 0, GL.RGB, 0x8363, new Uint8Array(6), 0)", 2},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 1, 1, GL.LUMINANCE, GL.UNSIGNED_BYTE, new Uint8Array(1), 0)", 1},
    };
    for (const Case& c : cases) {
        // texSubImage2D needs a texture that already has storage in its own format, here
        // LUMINANCE. The texImage2D rows simply replace that storage.
        js("var t2 = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t2);"
           "gl.texImage2D(GL.TEXTURE_2D, 0, GL.LUMINANCE, 4, 4, 0, GL.LUMINANCE, GL.UNSIGNED_BYTE, null, 0);");
        EXPECT_EQ(js(std::string(c.call) + "; errors()"), "") << c.call;
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << c.call;
    }
}

TEST_F(WebGLCallsTest, uniform_setters_reach_the_program_as_the_queries_read_them)
{
    js("var up = gl.createProgram();"
       "[[GL.VERTEX_SHADER, 'attribute vec2 a_pos; uniform mat3 m3; uniform mat4 m4; uniform vec3 v3[2];"
       "   uniform float f[2];"
       "   void main() { gl_Position = m4 * vec4(m3 * vec3(a_pos, 1.0) + v3[0] + v3[1], f[0] + f[1]); }'],"
       " [GL.FRAGMENT_SHADER, 'precision mediump float; uniform ivec2 iv; uniform int i1; uniform mat2 m2;"
       "   void main() { gl_FragColor = vec4(float(iv.x + iv.y + i1), m2[0], 1.0); }']]"
       ".forEach(function (d) { var s = gl.createShader(d[0]); gl.shaderSource(s, d[1]); gl.compileShader(s);"
       "  gl.attachShader(up, s); });"
       "gl.linkProgram(up); gl.useProgram(up);"
       "function loc(n) { return gl.getUniformLocation(up, n); }"
       "function get(n) { return Array.prototype.join.call([].concat(gl.getUniform(up, loc(n)))); }");
    // A row sets a uniform and reads it back with getUniform. The helper get() puts the answer in
    // an array and joins it, so that a scalar and a vector both come out as comma-separated text.
    struct Case {
        const char* set;
        const char* uniform;
        const char* value;
    };
    // Seven values fill the two vec3 elements of v3, and the seventh has no whole vector to go to.
    // For an array the query gives the first element, hence 1,2,3 here and 0.25 for f. Numbers for
    // an integer uniform lose their fraction, so 3.9 arrives as 3.
    const Case cases[] = {
        {"gl.uniformMatrix3fv(loc('m3'), false, [1, 2, 3, 4, 5, 6, 7, 8, 9])", "m3", "1,2,3,4,5,6,7,8,9"},
        {"gl.uniformMatrix4fv(loc('m4'), false, new Float32Array(16).fill(0.5))", "m4",
         "0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5"},
        {"gl.uniformMatrix2fv(loc('m2'), false, [1, 2, 3, 4])", "m2", "1,2,3,4"},
        // Whole vectors only: the seventh value is left out.
        {"gl.uniform3fv(loc('v3'), [1, 2, 3, 4, 5, 6, 7])", "v3", "1,2,3"},
        {"gl.uniform1fv(loc('f'), new Float32Array([0.25, 0.75]))", "f", "0.25"},
        {"gl.uniform2iv(loc('iv'), [3.9, -4])", "iv", "3,-4"},
        {"gl.uniform2iv(loc('iv'), new Int32Array([7, 8]))", "iv", "7,8"},
        {"gl.uniform1i(loc('i1'), 5)", "i1", "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js(std::string(c.set) + "; errors()"), "") << c.set;
        EXPECT_EQ(js("get('" + std::string(c.uniform) + "')"), c.value) << c.set;
    }
    // If the answer has the wrong type the expression is false and not a length, so one comparison
    // checks both.
    EXPECT_EQ(js("gl.getUniform(up, loc('m3')) instanceof Float32Array && gl.getUniform(up, loc('m3')).length"), "9");
    // The later elements of the arrays, which getUniform does not answer for.
    const GLuint program = static_cast<GLuint>(std::stoul(js("up._id")));
    // Used for both queries: the vec3 fills all three values, the float only the first.
    GLfloat values[3] = {};
    glGetUniformfv(program, glGetUniformLocation(program, "v3[1]"), values);
    EXPECT_EQ(std::vector<GLfloat>(values, values + 3), (std::vector<GLfloat>{4, 5, 6})) << "the 7th value left out";
    glGetUniformfv(program, glGetUniformLocation(program, "f[1]"), values);
    EXPECT_EQ(values[0], 0.75f);
}

TEST_F(WebGLCallsTest, depth_stencil_renderbuffer_is_attached_as_depth_and_as_stencil)
{
    // The renderbuffer has the frame's 4 x 4 size, as the attachments of one frame buffer should
    // agree in size.
    js("var rb = gl.createRenderbuffer(); gl.bindRenderbuffer(GL.RENDERBUFFER, rb);"
       "gl.renderbufferStorage(GL.RENDERBUFFER, GL.DEPTH_STENCIL, 4, 4);"
       "gl.framebufferRenderbuffer(GL.FRAMEBUFFER, GL.DEPTH_STENCIL_ATTACHMENT, GL.RENDERBUFFER, rb);");
    EXPECT_EQ(js("errors()"), "");
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    // The unsized DEPTH_STENCIL asked for by the script has become a sized desktop format with 24
    // depth and 8 stencil bits.
    EXPECT_EQ(format, GL_DEPTH24_STENCIL8);
    const GLuint name = static_cast<GLuint>(std::stoul(js("rb._id")));
    // One attach call must fill both points with the same renderbuffer; a single attachment would
    // leave the other name at 0.
    for (GLenum attachment : {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}) {
        GLint attached = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                              &attached);
        EXPECT_EQ(GLuint(attached), name) << attachment;
    }
    // The query gives back the same script object that was attached, not a new one for the same GL
    // name, so === holds.
    EXPECT_EQ(js("gl.getFramebufferAttachmentParameter(GL.FRAMEBUFFER, 0x8D00, 0x8CD1) === rb"), "true");
}

struct RewriteCase {
    const char* source;
    const char* rewritten;
};

// The rewrite is a function from text to text, so this is a plain TEST without a GL fixture.
TEST(WebGLShaderRewrite, source_reaches_gl_as_desktop_glsl)
{
    // A qualifier is matched together with the white space on both sides, and a space takes its
    // place: lowp between two tabs leaves one space. That is why a qualifier right after "(" is
    // not matched, and why the second of two in a row stays, the space between them having gone
    // with the first. Where a precision statement is not matched as a whole, its qualifier can
    // still go, which leaves "precision float".
    const RewriteCase cases[] = {
        {"precision mediump float;\nvoid main() { highp float x = 1.0; }",
         "#version 120\n\nvoid main() { float x = 1.0; }"},
        {"#version 100\nprecision highp float;\nvoid f() {}", "#version 100\n\nvoid f() {}"},
        // One line: no version line, the statement still goes.
        {"precision lowp float; void main() {}", " void main() {}"},
        // A qualifier that touches "(" or the start of a one-line text stays.
        {"void f(highp vec2 a) {}\n", "#version 120\nvoid f(highp vec2 a) {}\n"},
        {"highp float g; void main() {}", "highp float g; void main() {}"},
        // At the start of a longer text it follows the version line's break, which goes with it
        // (GL then refuses the text, and the GLSL ES attempt compiles it).
        {"highp float g;\nx", "#version 120 float g;\nx"},
        // Matches do not overlap: of two qualifiers in a row only the first goes.
        {"a\n mediump highp b", "#version 120\na\n highp b"},
        // The statement ends at its ";" on the same line, and only there.
        {"precision mediump float\n;\nint a;", "#version 120\nprecision float\n;\nint a;"},
        {"precision\n\thighp int; uniform\tlowp\tvec4 c;", "#version 120\n uniform vec4 c;"},
    };
    for (const RewriteCase& c : cases) {
        EXPECT_EQ(rewriteShaderSource(c.source), c.rewritten) << c.source;
    }
    // The version line is added only when the text has none; a second one would be refused by the
    // compiler.
    EXPECT_EQ(asGLSLES100("void main() {}"), "#version 100\nvoid main() {}");
    EXPECT_EQ(asGLSLES100("#version 100\nvoid main() {}"), "#version 100\nvoid main() {}");
}

TEST(WebGLShaderRewrite, rewritten_sources_pass_the_reference_compiler)
{
    const char* sources[] = {
        "precision mediump float;\nuniform lowp vec4 c;\nvoid main() { mediump vec4 x = c; gl_FragColor = x; }\n",
        "attribute highp vec2 a;\nvarying mediump vec2 v;\nvoid main() { v = a; gl_Position = vec4(a, 0.0, 1.0); }\n",
    };
    // Runs parallel to sources: the first text is a fragment shader, the second a vertex shader.
    const char* stages[] = {"frag", "vert"};
    for (int k = 0; k < 2; ++k) {
        // The file extension tells glslangValidator which stage to compile for.
        const std::string path = std::string(::testing::TempDir()) + "webgl_rewrite." + stages[k];
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before the command opens it.
        std::ofstream(path) << rewriteShaderSource(sources[k]);
        const std::string command = "glslangValidator " + path + " > /dev/null 2>&1";
        // Only the exit status counts, as the output is thrown away. A tool that is not installed
        // fails here too. The message shows the rewritten text, which is what was compiled.
        EXPECT_EQ(std::system(command.c_str()), 0) << rewriteShaderSource(sources[k]);
        std::remove(path.c_str());
    }
}

TEST_F(WebGLCallsTest, shaders_that_desktop_glsl_refuses_compile_as_glsl_es)
{
    struct Case {
        const char* fragment;
    };
    // The first three texts keep a qualifier or lose the break after the version line in the
    // rewrite: one qualifier touches "(", and two stand at the very start, in a longer text and in
    // a one-line text. The fourth is one line with a precision statement and a qualifier inside
    // main.
    const Case cases[] = {
        {"precision mediump float;\nvec4 f(highp vec4 c) { return c; }\nvoid main() { gl_FragColor = f(vec4(1.0)); }\n"},
        {"highp float g = 1.0;\nvoid main() { gl_FragColor = vec4(g); }\n"},
        {"mediump float g = 1.0; void main() { gl_FragColor = vec4(g); }"},
        {"precision mediump float; void main() { lowp vec4 c = vec4(1.0); gl_FragColor = c; }"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (char ch : std::string(c.fragment)) {
            // The source goes into a quoted script string, which cannot contain a real line break,
            // so each one is written as a backslash and n and turned back by the script. Quotes
            // and backslashes are not escaped, so the texts above must have none.
            text += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        }
        // Linking is checked as well as compiling, because the fragment shader has to work
        // together with a vertex shader that went through the same calls.
        const std::string script =
            "(function () { var s = gl.createShader(GL.FRAGMENT_SHADER); gl.shaderSource(s, '" + text + "');"
            "gl.compileShader(s); var p = gl.createProgram(), v = gl.createShader(GL.VERTEX_SHADER);"
            "gl.shaderSource(v, 'attribute vec2 a_pos;\\nvoid main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\\n');"
            "gl.compileShader(v); gl.attachShader(p, v); gl.attachShader(p, s); gl.linkProgram(p);"
            "return [gl.getShaderParameter(s, GL.COMPILE_STATUS), gl.getProgramParameter(p, GL.LINK_STATUS)].join();"
            "})()";
        EXPECT_EQ(js(script), "true,true") << c.fragment;
    }
}

}  // namespace
}  // namespace korrin::testing
