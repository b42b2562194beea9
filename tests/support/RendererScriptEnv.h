// Test helper for the "gfx" and "renderer" bindings: a real window and GL context under Xvfb
// with the device on it (GLTest), a started script engine with the graphics modules registered
// in their start-up order, and a script prelude that draws a quad from script (a program from the
// shader fixtures, the 24-byte format, a vertex and an index buffer).
//
// Scripts run through run(): the value of the last expression as JSON text, with the error log
// of the run in lastErrors and its standard output in lastOutput.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/AutoreleasePool.h"
#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_gfx_manual.h"
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"
#include "support/GLTestSupport.h"
#include "support/ScriptWrapperEnv.h"

namespace korrin::testing {

// Script text of a JS string literal.
inline std::string jsString(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "'";
}

class RendererScriptTest : public GLTest {
protected:
    // Registrars run after the gfx modules, in order (the renderer modules, say).
    virtual void registerMoreModules(se::Object*) {}

    void SetUp() override
    {
        GLTest::SetUp();
        engine = se::ScriptEngine::getInstance();
        ASSERT_TRUE(engine->init());
        scope.emplace(engine->getIsolate());
        ASSERT_TRUE(js_register_module_gfx_auto(engine->getGlobalObject()));
        ASSERT_TRUE(js_register_module_gfx_manual(engine->getGlobalObject()));
        registerMoreModules(engine->getGlobalObject());
        run("var VIEW = [" + std::to_string(windowViewport[2]) + ", " + std::to_string(windowViewport[3]) + "];\n"
            "var QUAD_VERT = " + jsString(readShaderFixture("quad.vert")) + ";\n"
            "var COLOR_FRAG = " + jsString(readShaderFixture("color.frag")) + ";\n"
            "var PALETTE_FRAG = " + jsString(readShaderFixture("palette.frag")) + ";\n" + kPrelude);
        ASSERT_EQ(lastErrors, "");
    }

    void TearDown() override
    {
        scope.reset();
        engine->cleanup();
        PoolManager::getInstance()->getCurrentPool()->clear();
        GLTest::TearDown();
    }

    // Runs code in its own handle scope; the JSON text of its value ("undefined" for undefined).
    std::string run(const std::string& code)
    {
        std::string text;
        const ScriptLog log = captureScriptLog([&] {
            v8::HandleScope inner(engine->getIsolate());
            se::Value result;
            EXPECT_TRUE(engine->evalString(code.c_str(), -1, &result, "test.js")) << code;
            se::Value json;
            se::Value stringify;
            engine->getGlobalObject()->setProperty("__result", result);
            engine->evalString("__result === undefined ? 'undefined' : JSON.stringify(__result)", -1, &json);
            text = json.isString() ? json.toString() : "";
        });
        lastErrors = log.err;
        lastOutput = log.out;
        return text;
    }

    // The native object of the script global `name`.
    template <class T>
    T* nativeOf(const char* name)
    {
        se::Value value;
        engine->getGlobalObject()->getProperty(name, &value);
        return value.isObject() ? static_cast<T*>(value.toObject()->getPrivateData()) : nullptr;
    }

    // Runs code and expects every report in its error log.
    void expectReports(const std::string& code, const std::vector<std::string>& reports)
    {
        run(code);
        for (const std::string& report : reports) {
            EXPECT_NE(lastErrors.find(report), std::string::npos) << code << " lacks " << report << "\n" << lastErrors;
        }
    }

    // The end of a frame: what the run loop's autorelease pool clear gives back.
    void endFrame() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    void collectGarbage() { engine->getIsolate()->LowMemoryNotification(); }

    se::ScriptEngine* engine = nullptr;
    std::optional<v8::HandleScope> scope;
    std::string lastErrors;
    std::string lastOutput;

    // quadData(x0, y0, x1, y1, rgba): {vertices, indices} of the rectangle in one colour, in FORMAT.
    // makeQuad(x0, y0, x1, y1, rgba): {vb, ib} holding them.
    // drawQuad(program, quad): binds and draws it with the device.
    static constexpr const char* kPrelude = R"(
var device = gfx.Device.getInstance();
var FORMAT = [{name: 'a_position', type: 5126, num: 3}, {name: 'a_uv0', type: 5126, num: 2},
              {name: 'a_color', type: 5121, num: 4, normalize: true}];
function makeProgram(frag) {
    var p = new gfx.Program();
    p.init(device, QUAD_VERT, frag);
    p.link();
    return p;
}
function quadData(x0, y0, x1, y1, rgba) {
    var bytes = new ArrayBuffer(4 * 24);
    var f = new Float32Array(bytes), b = new Uint8Array(bytes);
    var corners = [[x0, y0, 0, 0], [x1, y0, 1, 0], [x1, y1, 1, 1], [x0, y1, 0, 1]];
    for (var i = 0; i < 4; ++i) {
        f[i * 6] = corners[i][0]; f[i * 6 + 1] = corners[i][1]; f[i * 6 + 2] = 0;
        f[i * 6 + 3] = corners[i][2]; f[i * 6 + 4] = corners[i][3];
        for (var c = 0; c < 4; ++c) b[i * 24 + 20 + c] = rgba[c];
    }
    return {vertices: f, indices: new Uint16Array([0, 1, 2, 0, 2, 3])};
}
function makeQuad(x0, y0, x1, y1, rgba) {
    var data = quadData(x0, y0, x1, y1, rgba);
    var vb = new gfx.VertexBuffer();
    vb.init(device, new gfx.VertexFormatNative(FORMAT), 35044, data.vertices, 4);
    var ib = new gfx.IndexBuffer();
    ib.init(device, 5123, 35044, data.indices, 6);
    return {vb: vb, ib: ib};
}
function drawQuad(program, quad) {
    device.setViewport(0, 0, VIEW[0], VIEW[1]);
    device.setVertexBuffer(0, quad.vb);
    device.setIndexBuffer(quad.ib);
    device.setProgram(program);
    device.draw(0, 6);
}
)";
};

// The gfx and renderer modules registered, and a scene script run before each case.
class RendererModulesTest : public RendererScriptTest {
public:
    // A unit of 3 nodes (root, camera at z 10, quad), an orthographic camera of one world unit per
    // pixel over the window, an effect variant of one opaque pass drawing vertex colours, and frame()
    // to draw a frame.
    static constexpr const char* kSceneScript = R"(
var SCENE_VERT = 'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec4 v_color;\n' +
    'void main() { v_color = a_color; gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0); }';
var SCENE_FRAG = 'varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }';
// The renderer and the render flow come first, as in a game: node proxies enter the flow's levels.
var forward = new renderer.ForwardRenderer();
var ready = forward.init(device, [{id: 0, name: 'color', vert: SCENE_VERT, frag: SCENE_FRAG, defines: []}], null,
                         VIEW[0], VIEW[1]);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);
var pool = new renderer.NodeMemPool();
var n = 3;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array([0, 0, 0, 0, 0, 0]), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
for (var i = 0; i < n; ++i) u.trs.set([0, 0, 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
u.trs[10 + 2] = 10; u.is3D[1] = 1;
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var root = new renderer.NodeProxy(0, 0, 'root', 'root');
var cameraNode = new renderer.NodeProxy(0, 1, 'camera', 'camera');
var quadNode = new renderer.NodeProxy(0, 2, 'quad', 'quad');
// A new proxy starts without a parent; the script names the parents afterwards (the root's
// notice enters it into the render flow's first level, where its world matrix is computed).
u.parent.set([0, 0, 0, 0], 2);
root.notifyUpdateParent();
cameraNode.notifyUpdateParent();
quadNode.notifyUpdateParent();
var camera = new renderer.Camera();
var cameraOwner = {_proxy: cameraNode};
cameraNode._owner = cameraOwner;
camera.setNode(cameraOwner);
camera.setType(1);
camera.setOrthoHeight(VIEW[1] / 2);
camera.setColor(0, 0, 0, 1);
camera.setClearFlags(7);
camera.setStages(['opaque']);
camera.setCullingMask(1);
scene.addCamera(camera);
var effect = new renderer.EffectNative();
effect.init([{_name: 'main', _passes: [{_programName: 'color', _stage: 'opaque'}]}]);
var variant = new renderer.EffectVariant(effect);
variant.updateHash(1);
function frame() { u.dirty.fill(0xA4); flow.render(root, 0.016); }
)";

protected:
    explicit RendererModulesTest(std::string sceneScript) : sceneScript(std::move(sceneScript)) {}
    void registerMoreModules(se::Object* global) override
    {
        ASSERT_TRUE(js_register_module_renderer_auto(global));
        ASSERT_TRUE(js_register_module_renderer_manual(global));
    }
    void SetUp() override
    {
        RendererScriptTest::SetUp();
        run(sceneScript);
        ASSERT_EQ(lastErrors, "");
    }

private:
    std::string sceneScript;
};

} // namespace korrin::testing
