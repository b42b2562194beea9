// Test helper for the WebGL binding: a real window and GL context under Xvfb, a script engine
// started with the global and the WebGL registrars, "gl" bound to "__gl" with the WebGL constants
// the tests use, script evaluation to text, the frame's end (the autorelease pool cleared) and
// forced collections.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/AutoreleasePool.h"
#include "korrin/scripting/js-bindings/manual/jsb_opengl_manual.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/GLStateCache.h"
#include "support/ScriptTestEnv.h"
#include "support/TestWindow.h"

namespace korrin::testing {

// The constants of the WebGL context that the tests name (the adapter script defines them in a game).
constexpr const char* kWebGLConstants = R"(
var gl = __gl;
var GL = {
  ARRAY_BUFFER: 0x8892, ELEMENT_ARRAY_BUFFER: 0x8893, STATIC_DRAW: 0x88E4, FLOAT: 0x1406, INT: 0x1404,
  BYTE: 0x1400, UNSIGNED_BYTE: 0x1401, SHORT: 0x1402, UNSIGNED_SHORT: 0x1403, TRIANGLES: 4, TRIANGLE_STRIP: 5,
  VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82,
  TEXTURE_2D: 0x0DE1, TEXTURE_3D: 0x806F, TEXTURE0: 0x84C0, ALPHA: 0x1906, RGB: 0x1907, RGBA: 0x1908,
  LUMINANCE: 0x1909, LUMINANCE_ALPHA: 0x190A, DEPTH_COMPONENT: 0x1902,
  TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800, NEAREST: 0x2600, LINEAR: 0x2601,
  FRAMEBUFFER: 0x8D40, RENDERBUFFER: 0x8D41, COLOR_ATTACHMENT0: 0x8CE0, DEPTH_STENCIL_ATTACHMENT: 0x821A,
  DEPTH_STENCIL: 0x84F9, COLOR_BUFFER_BIT: 0x4000, UNPACK_FLIP_Y_WEBGL: 0x9240,
  UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241, UNPACK_ALIGNMENT: 0x0CF5, PACK_ALIGNMENT: 0x0D05,
  CONSTANT_COLOR: 0x8001, CONSTANT_ALPHA: 0x8003, ONE: 1, ZERO: 0, BLEND: 0x0BE2,
  FRAMEBUFFER_COMPLETE: 0x8CD5
};
function errors() { var list = [], e; while ((e = gl.getError()) !== 0 && list.length < 8) list.push(e); return list.join(','); }
)";

class WebGLTest : public ScriptWrapperTest {
protected:
    void SetUp() override
    {
        app = makeTestWindow("webgl test", 64, 64);
        glcache::reset();
        engine = se::ScriptEngine::getInstance();
        startScriptEngine({js_register_module_webgl});
        scope.emplace(engine->getIsolate());
        eval(kWebGLConstants);
    }

    void TearDown() override
    {
        scope.reset();
        engine->cleanup();
        app.reset();
    }

    // The text of a script's result, evaluated in its own handle scope.
    std::string js(const std::string& code)
    {
        v8::HandleScope inner(engine->getIsolate());
        return eval(code).toStringAnyType();
    }

    ScriptLog jsCaptured(const std::string& code, std::string* result)
    {
        return captureScriptLog([&] { *result = js(code); });
    }

    // What the run loop does at the end of a frame.
    static void endFrame() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // A program of a position attribute "a_pos" (vec2 at location 0 after linking) and a colour
    // uniform; `extra` lands in the fragment shader's declarations.
    static constexpr const char* kProgramScript = R"(
function makeProgram(vs, fs) {
  var p = gl.createProgram();
  [[GL.VERTEX_SHADER, vs], [GL.FRAGMENT_SHADER, fs]].forEach(function (pair) {
    var s = gl.createShader(pair[0]); gl.shaderSource(s, pair[1]); gl.compileShader(s); gl.attachShader(p, s);
  });
  gl.bindAttribLocation(p, 0, 'a_pos');
  gl.linkProgram(p);
  return p;
}
var colorProgram = makeProgram(
  'attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }',
  'precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }');
)";

    std::unique_ptr<Application> app;
};

}  // namespace korrin::testing
