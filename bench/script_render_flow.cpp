// A script frame over 10,000 nodes: the script moves every node (writes its translation into the
// shared trs array and raises its dirty bits) and calls renderFlow.render(root, dt), each node
// drawing one white quad at its place through a custom assembler. Beside it in the same run and
// the same V8: the same transform loop in plain JS alone (the script's share), and the render flow
// called natively on the same scene (the native share); the binding layer's share is what the
// whole frame costs beyond the two. The first run reads the window back and stops with an error
// when the scene drew nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <GL/glew.h>
#include <string>

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_gfx_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/NodeProxy.h"
#include "renderer/RenderFlow.h"

namespace {

using namespace korrin;

const char* kScene = R"(
var N = 10000;
var device = gfx.Device.getInstance();
var VERT = 'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec4 v_color;\n' +
    'void main() { v_color = a_color; gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0); }';
var FRAG = 'varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }';
var forward = new renderer.ForwardRenderer();
forward.init(device, [{id: 0, name: 'color', vert: VERT, frag: FRAG, defines: []}], null, 256, 256);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);
var pool = new renderer.NodeMemPool();
var n = N + 2;
var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * n).fill(1), dirty: new Uint32Array(n),
         trs: new Float32Array(10 * n), local: new Float32Array(16 * n), world: new Float32Array(16 * n),
         parent: new Int32Array(2 * n), z: new Int32Array(n), cull: new Int32Array(n).fill(1),
         opacity: new Uint8Array(n).fill(255), is3D: new Uint8Array(n), node: new Uint32Array(2 * n),
         skew: new Float32Array(2 * n)};
for (var i = 0; i < n; ++i) u.trs.set([0, 0, 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
u.trs[12] = 10; u.is3D[1] = 1;
pool.updateCommonData(0, u.data, u.sign);
pool.updateNodeData(0, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D, u.node, u.skew);
var proxies = [];
for (var i = 0; i < n; ++i) proxies.push(new renderer.NodeProxy(0, i, 'n' + i, 'n' + i));
// The root joins the flow too (level 0), or its world matrix, and so every child's, stays zero.
proxies[0].notifyUpdateParent();
for (var i = 1; i < n; ++i) { u.parent[2 * i] = 0; u.parent[2 * i + 1] = 0; proxies[i].notifyUpdateParent(); }
u.dirty[0] = u.dirty[1] = 0x2C;
var root = proxies[0];
var camera = new renderer.Camera();
camera.setNode({_proxy: proxies[1]});
camera.setType(1); camera.setOrthoHeight(128); camera.setColor(0, 0, 0, 1); camera.setClearFlags(7); camera.setStages(['opaque']);
camera.setCullingMask(1);
scene.addCamera(camera);
var effect = new renderer.EffectNative();
effect.init([{_name: 'main', _passes: [{_programName: 'color', _stage: 'opaque'}]}]);
var variant = new renderer.EffectVariant(effect);
variant.updateHash(1);
var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 3},
    {name: 'a_uv0', type: 5126, num: 2}, {name: 'a_color', type: 5121, num: 4, normalize: true}]);
// A white 2 x 2 quad, drawn at each node (use-model: the node's world matrix on the GPU).
var quad = new Float32Array([-1, -1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0]);
for (var v = 0; v < 4; ++v) new Uint32Array(quad.buffer)[v * 6 + 5] = 0xFFFFFFFF;
var vb = new gfx.VertexBuffer();
vb.init(device, format, 35044, quad, 4);
var ib = new gfx.IndexBuffer();
ib.init(device, 5123, 35044, new Uint16Array([0, 1, 2, 0, 2, 3]), 6);
var assembler = new renderer.CustomAssembler();
assembler.updateIABuffer(0, vb, ib);
assembler.updateEffect(0, variant);
assembler.setUseModel(true);
for (var i = 2; i < n; ++i) proxies[i].setAssembler(assembler);
var t = 0;
function moveNodes() {
    t += 1;
    for (var i = 2; i < n; ++i) {
        u.trs[i * 10] = ((i * 7 + t) % 256) - 128;
        u.trs[i * 10 + 1] = ((i * 13) % 256) - 128;
        u.dirty[i] = 0xA4;
    }
}
function scriptFrame() { moveNodes(); flow.render(root, 0.016); }
)";

// The window, the engine with the graphics modules and the scene script, made once.
struct World {
    std::unique_ptr<Application> app;
    se::ScriptEngine* engine = nullptr;

    World()
    {
        app = std::make_unique<Application>("script render flow bench", 256, 256);
        app->getView();
        engine = se::ScriptEngine::getInstance();
        engine->init();
        se::Object* global = engine->getGlobalObject();
        js_register_module_gfx_auto(global);
        js_register_module_gfx_manual(global);
        js_register_module_renderer_auto(global);
        js_register_module_renderer_manual(global);
        v8::HandleScope scope(engine->getIsolate());
        engine->evalString(kScene);
    }
    void eval(const char* code)
    {
        v8::HandleScope scope(engine->getIsolate());
        engine->evalString(code);
    }
};

World& world()
{
    static World made;
    return made;
}

// One frame, read back: the quads must reach the window, or the numbers measure an empty scene.
bool drawsSomething()
{
    World& w = world();
    w.eval("scriptFrame()");
    std::vector<uint8_t> pixels(256 * 256 * 4);
    glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) lit += (pixels[i] & pixels[i + 1] & pixels[i + 2]) == 255;
    return lit > 100;  // the nodes take 256 places
}

bool ready(benchmark::State& state)
{
    static const bool drawn = drawsSomething();
    if (!drawn) state.SkipWithError("the scene draws nothing");
    return drawn;
}

void BM_ScriptFrame_transforms_and_render(benchmark::State& state)
{
    World& w = world();
    if (!ready(state)) return;
    for (auto _ : state) {
        w.eval("scriptFrame()");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_ScriptFrame_transforms_and_render)->Unit(benchmark::kMillisecond);

void BM_PlainJs_transforms_only(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        w.eval("moveNodes()");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_PlainJs_transforms_only)->Unit(benchmark::kMillisecond);

// The same frame's native work: the render flow called directly on the script's scene, with the
// nodes marked as the script marks them (the marking is a fill of the dirty array).
void BM_Native_render_flow_only(benchmark::State& state)
{
    World& w = world();
    renderer::RenderFlow* flow = renderer::RenderFlow::getInstance();
    renderer::NodeProxy* root = renderer::NodeProxy::find(0, 0);
    if (!ready(state)) return;
    if (flow == nullptr || root == nullptr) {
        state.SkipWithError("no render flow");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.eval("u.dirty.fill(0xA4, 2)");
        state.ResumeTiming();
        flow->render(root, 0.016f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_Native_render_flow_only)->Unit(benchmark::kMillisecond);

} // namespace
