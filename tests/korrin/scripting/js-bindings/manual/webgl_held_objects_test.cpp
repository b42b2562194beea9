// What the WebGL context holds: objects that are bound, read by an attribute, in use or attached
// survive the collection of every script reference to them, and draws still read them; once let
// go of, they are collected and deleted as before.
#include <gtest/gtest.h>

#include <string>

#include "support/WebGLTestEnv.h"

namespace korrin::testing {
namespace {

class WebGLHeldObjectsTest : public WebGLTest {
protected:
    void SetUp() override
    {
        WebGLTest::SetUp();
        js(kProgramScript);
    }

    // A forced collection and the frame's end: what nothing holds is deleted by then.
    ScriptLog collectAndEndFrame()
    {
        return captureScriptLog([&] {
            collectGarbage();
            endFrame();
        });
    }
};

TEST_F(WebGLHeldObjectsTest, objects_in_use_survive_a_collection_of_every_script_reference_and_draw)
{
    // Everything the draw needs is made in a function and only the context holds it afterwards:
    // a program sampling a 2 x 2 texture on unit 1, the vertices read by attribute 0 from a buffer
    // no longer bound (another one is), an index buffer, and a framebuffer whose colour is a
    // texture and whose depth-stencil is a renderbuffer.
    js(R"((function () {
  var program = makeProgram(
    'attribute vec2 a_pos; varying vec2 uv; void main() { uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }',
    'precision mediump float; uniform sampler2D image; varying vec2 uv; void main() { gl_FragColor = texture2D(image, uv); }');
  gl.useProgram(program);
  gl.uniform1i(gl.getUniformLocation(program, 'image'), 1);
  gl.activeTexture(GL.TEXTURE0 + 1);
  var image = gl.createTexture();
  gl.bindTexture(GL.TEXTURE_2D, image);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MIN_FILTER, GL.NEAREST);
  gl.texParameteri(GL.TEXTURE_2D, GL.TEXTURE_MAG_FILTER, GL.NEAREST);
  gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE,
    new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]), 0);
  gl.activeTexture(GL.TEXTURE0);
  var color = gl.createTexture();
  gl.bindTexture(GL.TEXTURE_2D, color);
  gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 4, 4, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);
  gl.bindTexture(GL.TEXTURE_2D, null);
  var depth = gl.createRenderbuffer();
  gl.bindRenderbuffer(GL.RENDERBUFFER, depth);
  gl.renderbufferStorage(GL.RENDERBUFFER, GL.DEPTH_STENCIL, 4, 4);
  var frame = gl.createFramebuffer();
  gl.bindFramebuffer(GL.FRAMEBUFFER, frame);
  gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, color, 0);
  gl.framebufferRenderbuffer(GL.FRAMEBUFFER, GL.DEPTH_STENCIL_ATTACHMENT, GL.RENDERBUFFER, depth);
  gl.bindRenderbuffer(GL.RENDERBUFFER, null);
  gl.viewport(0, 0, 4, 4);
  var vertices = gl.createBuffer();
  gl.bindBuffer(GL.ARRAY_BUFFER, vertices);
  gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 8, 0);
  gl.bindBuffer(GL.ARRAY_BUFFER, gl.createBuffer());
  var indices = gl.createBuffer();
  gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, indices);
  gl.bufferData(GL.ELEMENT_ARRAY_BUFFER, new Uint8Array([0, 1, 2, 2, 1, 3]), GL.STATIC_DRAW);
})())");
    ASSERT_EQ(js("errors()"), "");
    const ScriptLog collected = collectAndEndFrame();
    EXPECT_EQ(countOf(collected.out, "Destroy WebGL"), 0u) << collected.out;
    EXPECT_EQ(js("gl.checkFramebufferStatus(GL.FRAMEBUFFER) === GL.FRAMEBUFFER_COMPLETE"), "true");
    // The queries hand back the very objects the context holds.
    EXPECT_EQ(js("gl.getParameter(0x8CA6) instanceof WebGLFramebuffer && gl.getParameter(0x8B8D) instanceof"
                 " WebGLProgram"),
              "true");
    js("gl.clearColor(0, 0, 0, 0); gl.clear(GL.COLOR_BUFFER_BIT);"
       "gl.drawElements(GL.TRIANGLES, 6, GL.UNSIGNED_BYTE, 0);");
    EXPECT_EQ(js("errors()"), "");
    EXPECT_EQ(js("var p = new Uint8Array(64); gl.readPixels(0, 0, 4, 4, GL.RGBA, GL.UNSIGNED_BYTE, p);"
                 "[0, 3, 12, 15].map(function (i) { return Array.prototype.slice.call(p, 4 * i, 4 * i + 4).join(); })"
                 ".join('/')"),
              "255,0,0,255/0,255,0,255/0,0,255,255/255,255,255,255")
        << "the image's four texels in the frame's four corners";
}

struct HoldCase {
    const char* make;     // the object
    const char* hold;     // makes the context hold `o`
    const char* letGo;    // makes it let go, without naming `o`
    const char* className;
};

TEST_F(WebGLHeldObjectsTest, each_hold_keeps_its_object_until_let_go_of)
{
    // GL makes a texture or renderbuffer on its first binding: before that it cannot be attached.
    js("function texture() { var o = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, o);"
       "  gl.bindTexture(GL.TEXTURE_2D, null); return o; }"
       "function renderbuffer() { var o = gl.createRenderbuffer(); gl.bindRenderbuffer(GL.RENDERBUFFER, o);"
       "  gl.bindRenderbuffer(GL.RENDERBUFFER, null); return o; }"
       "var frame = gl.createFramebuffer(), other = gl.createBuffer(), p2 = makeProgram("
       "'attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }',"
       "'void main() { gl_FragColor = vec4(1.0); }');"
       "function stream(values) { gl._flushCommands(values.length, new Float32Array(values), 0); }");
    const HoldCase cases[] = {
        {"gl.createTexture()", "gl.activeTexture(GL.TEXTURE0 + 3); gl.bindTexture(GL.TEXTURE_2D, o);",
         "gl.activeTexture(GL.TEXTURE0 + 3); gl.bindTexture(GL.TEXTURE_2D, null);", "WebGLTexture"},
        {"gl.createTexture()", "gl.activeTexture(GL.TEXTURE0); gl.bindTexture(0x8513, o); gl.activeTexture(GL.TEXTURE0 + 2);",
         "gl.activeTexture(GL.TEXTURE0); gl.bindTexture(0x8513, null);", "WebGLTexture"},
        {"gl.createTexture()", "stream([0, GL.TEXTURE0 + 5, 6, GL.TEXTURE_2D, o._id]);",
         "stream([0, GL.TEXTURE0 + 5, 6, GL.TEXTURE_2D, 0]);", "WebGLTexture"},
        // Let go of and held again within one stream.
        {"gl.createTexture()", "stream([6, GL.TEXTURE_2D, o._id, 6, GL.TEXTURE_2D, 0, 6, GL.TEXTURE_2D, o._id]);",
         "stream([6, GL.TEXTURE_2D, 0]);", "WebGLTexture"},
        {"gl.createBuffer()", "gl.bindBuffer(GL.ARRAY_BUFFER, o);", "gl.bindBuffer(GL.ARRAY_BUFFER, null);",
         "WebGLBuffer"},
        {"gl.createBuffer()", "stream([3, GL.ELEMENT_ARRAY_BUFFER, o._id]);",
         "gl.bindBuffer(GL.ELEMENT_ARRAY_BUFFER, other);", "WebGLBuffer"},
        {"gl.createBuffer()",
         "gl.bindBuffer(GL.ARRAY_BUFFER, o); gl.vertexAttribPointer(2, 2, GL.FLOAT, false, 8, 0);"
         "gl.bindBuffer(GL.ARRAY_BUFFER, other);",
         "gl.vertexAttribPointer(2, 2, GL.FLOAT, false, 8, 0);", "WebGLBuffer"},
        {"gl.createBuffer()",
         "gl.bindBuffer(GL.ARRAY_BUFFER, o); stream([96, 4, 2, GL.FLOAT, 0, 8, 0]);"
         "gl.bindBuffer(GL.ARRAY_BUFFER, null);",
         "gl.bindBuffer(GL.ARRAY_BUFFER, other); stream([96, 4, 2, GL.FLOAT, 0, 8, 0]);", "WebGLBuffer"},
        {"makeProgram('void main() { gl_Position = vec4(0.0); }', 'void main() { gl_FragColor = vec4(1.0); }')",
         "gl.useProgram(o);", "gl.useProgram(p2);", "WebGLProgram"},
        {"makeProgram('void main() { gl_Position = vec4(0.0); }', 'void main() { gl_FragColor = vec4(1.0); }')",
         "stream([86, o._id]);", "stream([86, 0]);", "WebGLProgram"},
        {"gl.createFramebuffer()", "gl.bindFramebuffer(GL.FRAMEBUFFER, o);", "gl.bindFramebuffer(GL.FRAMEBUFFER, null);",
         "WebGLFramebuffer"},
        {"gl.createRenderbuffer()", "gl.bindRenderbuffer(GL.RENDERBUFFER, o);",
         "gl.bindRenderbuffer(GL.RENDERBUFFER, null);", "WebGLRenderbuffer"},
        {"texture()",
         "gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
         "gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, o, 0);"
         "gl.bindFramebuffer(GL.FRAMEBUFFER, null);",
         "gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
         "gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, null, 0);"
         "gl.bindFramebuffer(GL.FRAMEBUFFER, null);",
         "WebGLTexture"},
        {"renderbuffer()",
         "gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
         "stream([44, GL.FRAMEBUFFER, GL.DEPTH_STENCIL_ATTACHMENT, GL.RENDERBUFFER, o._id]);"
         "gl.bindFramebuffer(GL.FRAMEBUFFER, null);",
         "gl.bindFramebuffer(GL.FRAMEBUFFER, frame);"
         "gl.framebufferRenderbuffer(GL.FRAMEBUFFER, 0x8D00, GL.RENDERBUFFER, null);"
         "gl.framebufferRenderbuffer(GL.FRAMEBUFFER, 0x8D20, GL.RENDERBUFFER, null);"
         "gl.bindFramebuffer(GL.FRAMEBUFFER, null);",
         "WebGLRenderbuffer"},
    };
    for (const HoldCase& c : cases) {
        const std::string name = js("(function () { var o = " + std::string(c.make) + "; " + c.hold + " return o._id; })()");
        const std::string line = std::string("Destroy ") + c.className + " (" + name + ") by GC";
        const ScriptLog held = collectAndEndFrame();
        EXPECT_EQ(countOf(held.out, line), 0u) << c.hold << " should hold it";
        js(c.letGo);
        const ScriptLog letGo = collectAndEndFrame();
        EXPECT_EQ(countOf(letGo.out, line), 1u) << c.letGo << " should let go of it";
        EXPECT_EQ(js("errors()"), "") << c.hold;
    }
}

TEST_F(WebGLHeldObjectsTest, explicit_deletes_keep_their_meaning_and_let_go_of_the_object)
{
    // Deleted while bound: GL's own rules apply at once, and the object's later collection deletes
    // nothing more.
    EXPECT_EQ(js("var t = gl.createTexture(); gl.bindTexture(GL.TEXTURE_2D, t); gl.deleteTexture(t); gl.isTexture(t)"),
              "false");
    EXPECT_EQ(js("gl.getParameter(0x8069)"), "null") << "GL unbound the deleted texture";
    const ScriptLog log = captureScriptLog([&] {
        js("t = null;");
        collectGarbage();
        endFrame();
    });
    EXPECT_EQ(countOf(log.out, "Destroy WebGLTexture"), 0u) << log.out;
}

}  // namespace
}  // namespace korrin::testing
