// Script input that once crashed the program or read past script memory: unpack alignments GL
// refuses, sizes beyond the driver's limits, uniform array indexes past the array, and uploads
// whose padded rows the pixel switches must respect. Run under AddressSanitizer as well.
#include <gtest/gtest.h>

#include <string>

#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

// Feeds the WebGL bindings out-of-range script arguments and compares three things with tables of
// expected answers: the GL errors, the state left behind and the pixels read back. SetUp leaves a
// 4 by 4 texture, a cube texture, a bound renderbuffer and the context's size limits in script
// globals that the cases name. Control goes from a table row through js() or jsCaptured() into
// script, and the answer returns as a string. errors() empties the GL error queue as it reads it,
// so it must run before a case if that case is to see its own errors alone.
class WebGLHostileInputTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        // The limits are asked of the context rather than written as numbers, so MAX + 1 is one
        // past the limit on whatever driver runs the test. The closing errors() throws away
        // anything the setup raised.
        js("var tex = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, tex);"
           "gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);"
           "var cube = gl.createTexture(); var rb = gl.createRenderbuffer();"
           "gl.bindRenderbuffer(GL.RENDERBUFFER, rb);"
           "var MAX = gl.getParameter(0x0D33), MAX_CUBE = gl.getParameter(0x851C),"
           "    MAX_RB = gl.getParameter(0x84E8); errors();");
    }
};

// One row: script to run and the error codes it must leave. call may hold several statements,
// since it is pasted into a function body, and an empty errors means that the call must be
// accepted.
struct ErrorCase {
    const char* call;
    const char* errors;  // getError answers until 0, in order
};

TEST_F(WebGLHostileInputTest, hostile_upload_and_size_arguments_are_refused_before_the_driver)
{
    // Values sit on or just past an edge. At level 2 the width limit is MAX / 4, so with MAX at
    // 16384 a width of 4096 would fit and 4097 is refused. An offset of 2147483647 plus a width of
    // 2 no longer fits a signed 32-bit sum, so a check that adds first would see a negative
    // number. In the stream cases the first argument equals the length of the array, and 1e8
    // survives the Float32Array exactly.
    const ErrorCase cases[] = {
        // Alignments GL does not know: refused before the size test (a short array would
        // otherwise answer INVALID_OPERATION), and the alignment in force stays.
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 1, 64, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(192), 3)",
         "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGB, 1, 64, 0, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(1), 16)",
         "1281"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 1, 4, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(12), 5)", "1281"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 1, 4, GL.RGB, GL.UNSIGNED_BYTE, new Uint8Array(12), -1)", "1281"},
        {"gl.pixelStorei(GL.UNPACK_ALIGNMENT, 3)", "1281"},
        // Sizes beyond the limits the context reports.
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1e8, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 1, 1e8, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, MAX + 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 2, GL.RGBA, MAX / 4 + 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, -1, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 40, GL.RGBA, 1, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2147483647, 2147483647, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)",
         "1281"},
        {"gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, MAX, 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", ""},
        {"gl.bindTexture(0x8513, cube);"
         "gl.texImage2D(0x8515, 0, GL.RGBA, MAX_CUBE + 1, MAX_CUBE + 1, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)",
         "1281"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 0, 0, 1e8, 1, GL.RGBA, GL.UNSIGNED_BYTE, null, 0)", "1281"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, 2147483647, 0, 2, 1, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(8), 0)",
         "1281"},
        {"gl.texSubImage2D(GL.TEXTURE_2D, 0, -1, 0, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, new Uint8Array(4), 0)", "1281"},
        {"gl.copyTexImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 0, 0, 1e8, 1e8, 0)", "1281"},
        {"gl.copyTexSubImage2D(GL.TEXTURE_2D, 0, 2147483647, 0, 0, 0, 2, 1)", "1281"},
        {"gl.renderbufferStorage(GL.RENDERBUFFER, 0x8056, 1e8, 1e8)", "1281"},
        {"gl.renderbufferStorage(GL.RENDERBUFFER, 0x8056, MAX_RB + 1, 1)", "1281"},
        {"gl.renderbufferStorage(GL.RENDERBUFFER, 0x8056, -1, 1)", "1281"},
        {"gl.viewport(0, 0, -1, 4)", "1281"},
        {"gl.viewport(0, 0, 1e9, 1e9); gl.viewport(0, 0, 4, 4)", ""},
        // The same through the command stream.
        {"gl._flushCommands(9, new Float32Array([23, GL.TEXTURE_2D, 0, GL.RGBA, 0, 0, 1e8, 1e8, 0]), 0)", "1281"},
        {"gl._flushCommands(5, new Float32Array([53, GL.RENDERBUFFER, 0x8056, 1e8, 1e8]), 0)", "1281"},
        {"gl._flushCommands(3, new Float32Array([51, GL.UNPACK_ALIGNMENT, 3]), 0)", "1281"},
    };
    for (const ErrorCase& c : cases) {
        // Cases change the bindings and the alignment, so each starts from an empty error queue,
        // the 2D texture and an alignment of 8. None of the refused alignments is 8, so one that
        // slipped through would show as a change.
        js("errors(); gl.bindTexture(GL.TEXTURE_2D, tex); gl.pixelStorei(GL.UNPACK_ALIGNMENT, 8);");
        std::string result;
        // The function wrapper discards the value of the call itself, and the string that comes
        // back is the list of errors alone.
        jsCaptured("(function () {" + std::string(c.call) + "; return errors(); })()", &result);
        EXPECT_EQ(result, c.errors) << c.call;
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // GL is compared with the cache and not with 8, so the check holds whichever alignment a
        // case ends with. A cache that recorded a refused 3 while GL kept 8 would make later
        // uploads compute the wrong row size, and it fails here.
        EXPECT_EQ(alignment, glcache::getUnpackAlignment()) << "the cache holds what GL holds after " << c.call;
    }
}

TEST_F(WebGLHostileInputTest, uniform_array_indexes_are_checked_against_the_array_and_every_element_reads_back)
{
    js(kProgramScript);
    // A linker may drop uniforms that nothing reads and cut an array after its last used element,
    // so the shaders read the last elements colora[3], turns[1] and shade[2]. Removing one of
    // those reads can turn a found location into null. In get, concat puts a single number or a
    // typed array into a list, and join then gives "0.75" or "1,2,3,4" alike.
    js("var up = makeProgram('attribute vec2 a_pos; uniform vec4 colora[4]; uniform mat2 turns[2];"
       "  void main() { gl_Position = vec4(turns[0] * turns[1] * a_pos, 0.0, 1.0) + colora[0] + colora[3]; }',"
       " 'precision mediump float; uniform float shade[3]; uniform vec4 single;"
       "  struct Light { vec4 tint; float gain[2]; }; uniform Light lights[2];"
       "  void main() { gl_FragColor = vec4(shade[0], shade[1], shade[2], 1.0) + single"
       "    + lights[0].tint * lights[0].gain[1] + lights[1].tint * lights[1].gain[0]; }');"
       "gl.useProgram(up);"
       "function loc(n) { return gl.getUniformLocation(up, n); }"
       "function get(n) { return Array.prototype.join.call([].concat(gl.getUniform(up, loc(n)))); }");
    struct LocationCase {
        const char* name;
        bool found;
    };
    // The huge indexes are chosen for what they become in 32 bits: 4294967296 turns into 0,
    // 4294967297 into 1 and 4294967299 into 3. Each of those is a valid element, so a check made
    // after the wrap would find a location where null is due.
    const LocationCase locations[] = {
        {"colora", true},
        {"colora[0]", true},
        {"colora[3]", true},
        {"colora[4]", false},
        // Drivers wrap indexes past 32 bits onto the first elements.
        {"colora[4294967296]", false},
        {"colora[4294967299]", false},
        {"colora[18446744073709551616]", false},
        {"colora[-1]", false},
        {"colora[]", false},
        {"colora[1", false},
        {"shade[2]", true},
        {"shade[3]", false},
        {"turns[1]", true},
        {"turns[2]", false},
        {"single", true},
        {"single[1]", false},
        {"nothing[0]", false},
        // Arrays of structures: each element's members are uniforms of their own.
        {"lights[1].tint", true},
        {"lights[1].gain[1]", true},
        {"lights[1].gain[2]", false},
        {"lights[4294967297].tint", false},
        {"lights[1].gain[4294967296]", false},
    };
    for (const LocationCase& c : locations) {
        EXPECT_EQ(js("loc('" + std::string(c.name) + "') !== null"), c.found ? "true" : "false") << c.name;
    }
    // The bare name of an array stands for its first element, so both spellings must give the same
    // location.
    EXPECT_EQ(js("loc('colora[0]') === loc('colora')"), "true");

    // One write and one element to read afterwards. An empty set writes nothing and reads what
    // earlier rows left, so the order of the rows matters.
    struct ValueCase {
        const char* set;
        const char* element;
        const char* value;
    };
    // Sixteen numbers fill four vec4 elements, so colora[3] holds 13 to 16, and the later write to
    // colora[2] must leave it so. Starting at shade[1], two values land in shade[1] and shade[2].
    // Eight numbers make two 2 by 2 matrices, the second being 5 to 8.
    const ValueCase values[] = {
        {"gl.uniform4fv(loc('colora'), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16])", "colora[0]",
         "1,2,3,4"},
        {"", "colora[1]", "5,6,7,8"},
        {"", "colora[3]", "13,14,15,16"},
        {"gl.uniform4f(loc('colora[2]'), 0.5, 0.25, 0, 1)", "colora[2]", "0.5,0.25,0,1"},
        {"", "colora[3]", "13,14,15,16"},
        {"gl.uniform1fv(loc('shade[1]'), [0.5, 0.75])", "shade[2]", "0.75"},
        {"", "shade[1]", "0.5"},
        {"gl.uniformMatrix2fv(loc('turns'), false, [1, 2, 3, 4, 5, 6, 7, 8])", "turns[1]", "5,6,7,8"},
        {"gl.uniform1fv(loc('lights[1].gain'), [0.25, 0.5])", "lights[1].gain[1]", "0.5"},
    };
    for (const ValueCase& c : values) {
        // With an empty set the script is "; errors()", which is still valid, so such rows need no
        // branch.
        EXPECT_EQ(js(std::string(c.set) + "; errors()"), "") << c.set;
        EXPECT_EQ(js("get('" + std::string(c.element) + "')"), c.value) << c.set << " then " << c.element;
    }
    // An upload to the refused location writes nothing: null reaches GL as -1, which it ignores.
    EXPECT_EQ(js("gl.uniform4f(loc('colora[4294967296]'), 9, 9, 9, 9); get('colora[0]')"), "1,2,3,4");
}

TEST_F(WebGLHostileInputTest, flipped_and_premultiplied_uploads_keep_the_row_padding_of_the_alignment)
{
    // Each upload is read back through a framebuffer that holds the texture.
    js("var frame = gl.createFramebuffer();"
       "function readBack(width, height) { gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
       "  gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, tex, 0);"
       "  var p = new Uint8Array(width * height * 4);"
       "  gl.readPixels(0, 0, width, height, GL.RGBA, GL.UNSIGNED_BYTE, p);"
       "  gl.bindFramebuffer(GL.FRAMEBUFFER, null); return Array.prototype.join.call(p); }");
    struct Case {
        const char* switches;
        const char* upload;  // format, width, height, bytes (0xEE fills the padding), alignment
        const char* texels;  // read back from row 0 up
    };
    // The first row has 9 + 3 + 9 = 21 bytes, because the last row carries no padding. Rows taken
    // without the padding would put 0xEE, read back as 238, among the texels. Premultiplied values
    // are expected rounded up: 200 at alpha 128 is 200 * 128 / 255 = 100.4 and reads 101, 40 is
    // 20.1 and reads 21, and 0 stays 0. RGB texels read back with alpha 255.
    const Case cases[] = {
        // 9-byte RGB rows padded to 12.
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);",
         "GL.RGB, 3, 2, [1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18], 4",
         "10,11,12,255,13,14,15,255,16,17,18,255,1,2,3,255,4,5,6,255,7,8,9,255"},
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);",
         "GL.RGB, 1, 3, [1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9], 2",
         "7,8,9,255,4,5,6,255,1,2,3,255"},
        // 4-byte RGBA rows padded to 8.
        {"gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);",
         "GL.RGBA, 1, 2, [200, 100, 0, 128, 0xEE, 0xEE, 0xEE, 0xEE, 40, 80, 120, 128], 8",
         "101,51,0,128,21,41,61,128"},
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true); gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);",
         "GL.RGBA, 1, 2, [200, 100, 0, 128, 0xEE, 0xEE, 0xEE, 0xEE, 40, 80, 120, 128], 8",
         "21,41,61,128,101,51,0,128"},
        // Rows that need no padding are unchanged by the rule.
        {"gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);", "GL.RGBA, 1, 2, [1, 2, 3, 4, 5, 6, 7, 8], 4",
         "5,6,7,8,1,2,3,4"},
    };
    for (const Case& c : cases) {
        // The pixel switches stay set in the context from case to case, so both are cleared before
        // the case sets its own. The upload text becomes the argument list of a function, which
        // names its parts and keeps width and height in the global shape for the read-back.
        js("gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, false); gl.pixelStorei(GL.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);"
           "gl.bindTexture(GL.TEXTURE_2D, tex);" +
           std::string(c.switches) +
           "(function (format, width, height, bytes, alignment) {"
           "  gl.texImage2D(GL.TEXTURE_2D, 0, format, width, height, 0, format, GL.UNSIGNED_BYTE,"
           "    new Uint8Array(bytes), alignment);"
           "  globalThis.shape = [width, height]; })(" +
           c.upload + ");");
        // Asked before readBack, so that an error seen here comes from the upload and not from the
        // framebuffer calls.
        EXPECT_EQ(js("errors()"), "") << c.upload;
        EXPECT_EQ(js("readBack(shape[0], shape[1])"), c.texels) << c.switches << c.upload;
    }
}

}  // namespace
}  // namespace korrin::testing
