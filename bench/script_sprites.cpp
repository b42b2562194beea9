// A script-driven scene of N moving sprites (N = 1k, 10k, 50k, 100k): every frame the script gives
// every sprite a new position, rotation and scale in the shared trs array and raises its
// LOCAL_TRANSFORM bit; each sprite is a node under one root drawn by its own SimpleSprite2D (a quad
// of 24-byte vertices: x, y, z, u, v, rgba8) through the render flow, as a game's sprites are.
//
// Beside each other in one run and one V8:
// - BM_RenderFlowCpu: the render flow's own work of a frame (matrix passes, traversal, sprite fill,
//   batching and the upload of the batcher's buffers), the forward renderer's draw left out, with
//   the heap allocations (operator new) and the batcher's buffer re-allocations (CPU arrays and GPU
//   pairs grown) counted in the steady frames; "still" runs the same frames with nothing moved.
// - BM_RenderFlowCpuMainThreadOnly: the moving frames with the matrix passes on the main thread.
// - BM_ScriptBatcher: a batcher written in JavaScript doing the same work into one vertex buffer:
//   each sprite's 2D affine world transform from its trs under the root's world matrix, its four
//   corners, UVs and colour, and its six rebased indices.
// - BM_MemcpyVertexBytes: one memcpy of the frame's vertex bytes.
// - BM_WholeFrame: RenderFlow::render with the forward renderer's draw into the window, for scale.
// Each run first draws one frame and reads the window back: a frame without sprite pixels stops the
// run with an error (KORRIN_BENCH_PICTURE=file.ppm keeps the picture).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "korrin/scripting/js-bindings/auto/jsb_gfx_auto.h"
#include "korrin/scripting/js-bindings/auto/jsb_renderer_auto.h"
#include "korrin/scripting/js-bindings/jswrapper/SeApi.h"
#include "korrin/scripting/js-bindings/manual/jsb_gfx_manual.h"
#include "korrin/scripting/js-bindings/manual/jsb_renderer_manual.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/IndexBuffer.h"
#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/RenderFlow.h"
#include "renderer/VertexBuffer.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace korrin;

constexpr int kView = 512;

// The scene script: build(N) makes N sprites (after dropping the last scene), move() is the
// script's frame, scriptBatch() the JavaScript batcher.
const char* kScene = R"(
var UNIT = 256, VIEW = 512;
var LOCAL_TRANSFORM = 0x4, WORLD_TRANSFORM = 0x8, OPACITY = 0x20, RENDER = 0x80;
var device = gfx.Device.getInstance();
var VERT = 'attribute vec3 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec4 v_color;\n' +
    'void main() { v_color = a_color; gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0); }';
var FRAG = 'varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }';
var forward = new renderer.ForwardRenderer();
forward.init(device, [{id: 0, name: 'color', vert: VERT, frag: FRAG, defines: []}], null, VIEW, VIEW);
var scene = new renderer.Scene();
var flow = new renderer.RenderFlow(device, scene, forward);
var pool = new renderer.NodeMemPool();
var effect = new renderer.EffectNative();
effect.init([{_name: 'main', _passes: [{_programName: 'color', _stage: 'opaque'}]}]);
var variant = new renderer.EffectVariant(effect);
variant.updateHash(1);
var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 3},
    {name: 'a_uv0', type: 5126, num: 2}, {name: 'a_color', type: 5121, num: 4, normalize: true}]);
var camera = new renderer.Camera();
camera.setType(1); camera.setOrthoHeight(VIEW / 2); camera.setColor(0, 0, 0, 1); camera.setClearFlags(7);
camera.setStages(['opaque']); camera.setCullingMask(1);
scene.addCamera(camera);

var units = [], proxies = [], root = null, N = 0, t = 0;
var QUAD = new Uint16Array([0, 1, 2, 1, 3, 2]);
// Node k lives in unit k / UNIT at index k % UNIT; node 0 is the root, node 1 the camera.
function makeUnit(id) {
    var u = {data: new Uint16Array([0, 1]), sign: new Uint16Array(2 * UNIT).fill(1),
             dirty: new Uint32Array(UNIT), trs: new Float32Array(10 * UNIT), local: new Float32Array(16 * UNIT),
             world: new Float32Array(16 * UNIT), parent: new Int32Array(2 * UNIT).fill(-1),
             z: new Int32Array(UNIT), cull: new Int32Array(UNIT).fill(1),
             opacity: new Uint8Array(UNIT).fill(255), is3D: new Uint8Array(UNIT),
             node: new Uint32Array(2 * UNIT), skew: new Float32Array(2 * UNIT)};
    for (var i = 0; i < UNIT; ++i) u.trs.set([0, 0, 0, 0, 0, 0, 1, 1, 1, 1], i * 10);
    pool.updateCommonData(id, u.data, u.sign);
    pool.updateNodeData(id, u.dirty, u.trs, u.local, u.world, u.parent, u.z, u.cull, u.opacity, u.is3D,
                        u.node, u.skew);
    return u;
}
function unitOf(k) { return units[(k / UNIT) | 0]; }
function makeNode(k, parent) {
    var u = unitOf(k), i = k % UNIT;
    var proxy = new renderer.NodeProxy((k / UNIT) | 0, i, 'n' + k, 'n' + k);
    if (parent >= 0) { u.parent[2 * i] = (parent / UNIT) | 0; u.parent[2 * i + 1] = parent % UNIT; }
    proxy.notifyUpdateParent();
    u.dirty[i] = LOCAL_TRANSFORM | WORLD_TRANSFORM | OPACITY | RENDER;
    return proxy;
}
function drop() {
    for (var k = proxies.length - 1; k >= 0; --k) proxies[k].destroyImmediately();
    for (var id = 0; id < units.length; ++id) { pool.removeNodeData(id); pool.removeCommonData(id); }
    units = []; proxies = []; root = null;
}
// The JavaScript batcher's per-sprite data: its rectangle, UVs and colour.
var rects, uvs, colours, jsVertices, jsWords, jsIndices;
// pooled: every sprite's vertices, local data and dirty word are views into three shared buffers
// (else each its own typed array, as a script that makes them one by one has them).
function build(n, pooled) {
    drop();
    N = n;
    var nodes = n + 2;
    for (var id = 0; id * UNIT < nodes; ++id) units.push(makeUnit(id));
    root = makeNode(0, -1);
    var cameraNode = makeNode(1, 0);
    unitOf(1).trs[(1 % UNIT) * 10 + 2] = 10;
    unitOf(1).is3D[1 % UNIT] = 1;
    camera.setNode({_proxy: cameraNode});
    proxies.push(root, cameraNode);
    rects = new Float32Array(4 * n); uvs = new Float32Array(8 * n); colours = new Uint32Array(n);
    var vertexPool = pooled ? new ArrayBuffer(96 * n) : null;
    var localPool = pooled ? new Float32Array(4 * n) : null, dirtyPool = pooled ? new Uint32Array(n) : null;
    for (var s = 0; s < n; ++s) {
        var size = 2 + s % 5;
        var colour = (255 << 24) | ((s * 37) % 256 << 16) | ((s * 91) % 256 << 8) | (128 + s % 128);
        rects.set([-size, -size, size, size], 4 * s);
        uvs.set([0, 1, 1, 1, 0, 0, 1, 0], 8 * s);
        colours[s] = colour;
        var f = pooled ? new Float32Array(vertexPool, 96 * s, 24) : new Float32Array(24);
        var w = new Uint32Array(f.buffer, f.byteOffset, 24);
        for (var v = 0; v < 4; ++v) {
            f[v * 6 + 3] = uvs[8 * s + 2 * v]; f[v * 6 + 4] = uvs[8 * s + 2 * v + 1];
            w[v * 6 + 5] = colour;
        }
        var list = new renderer.RenderDataList();
        list.updateMesh(0, f, QUAD);
        var sprite = new renderer.SimpleSprite2D();
        sprite.setVertexFormat(format);
        sprite.setRenderDataList(list);
        sprite.updateEffect(0, variant);
        var local = pooled ? localPool.subarray(4 * s, 4 * s + 4) : new Float32Array(4);
        local.set(rects.subarray(4 * s, 4 * s + 4));
        sprite.setLocalData(local);
        var dirty = pooled ? dirtyPool.subarray(s, s + 1) : new Uint32Array(1);
        dirty[0] = 2;
        sprite.setDirty(dirty);
        var proxy = makeNode(s + 2, 0);
        proxy.setAssembler(sprite);
        proxies.push(proxy);
    }
    jsVertices = new Float32Array(24 * n); jsWords = new Uint32Array(jsVertices.buffer);
    jsIndices = new Uint16Array(6 * n);
    t = 0;
    move();
}
// The script's frame: every sprite gets a new position, rotation and scale.
function move() {
    t += 1;
    for (var s = 0; s < N; ++s) {
        var k = s + 2, u = units[(k / UNIT) | 0], i = k % UNIT, o = i * 10;
        var phase = t * 0.01 + s * 0.37;
        u.trs[o] = (s * 0.7548776662) % 1 * 500 - 250 + 4 * Math.sin(phase);
        u.trs[o + 1] = (s * 0.5698402910) % 1 * 500 - 250 + 4 * Math.cos(phase);
        var half = phase * 0.5;
        u.trs[o + 5] = Math.sin(half); u.trs[o + 6] = Math.cos(half);
        var scale = 1 + 0.25 * Math.sin(phase * 1.3);
        u.trs[o + 7] = scale; u.trs[o + 8] = scale;
        u.dirty[i] |= LOCAL_TRANSFORM;
    }
}
// The same work as the render flow's in JavaScript: world = root world x local (2D affine from trs),
// four corners, UVs and colour into one vertex buffer, six rebased indices.
function scriptBatch() {
    var rw = units[0].world;
    var ra = rw[0], rb = rw[1], rc = rw[4], rd = rw[5], rx = rw[12], ry = rw[13];
    var base = 0;
    for (var s = 0; s < N; ++s) {
        var k = s + 2, u = units[(k / UNIT) | 0], o = (k % UNIT) * 10, trs = u.trs;
        var qz = trs[o + 5], qw = trs[o + 6], sx = trs[o + 7], sy = trs[o + 8];
        var cos = 1 - 2 * qz * qz, sin = 2 * qz * qw;
        var la = cos * sx, lb = sin * sx, lc = -sin * sy, ld = cos * sy, lx = trs[o], ly = trs[o + 1];
        var a = ra * la + rc * lb, b = rb * la + rd * lb, c = ra * lc + rc * ld, d = rb * lc + rd * ld;
        var x = ra * lx + rc * ly + rx, y = rb * lx + rd * ly + ry;
        var r = 4 * s, left = rects[r], bottom = rects[r + 1], right = rects[r + 2], top = rects[r + 3];
        var p = 24 * s, q = 8 * s, colour = colours[s];
        jsVertices[p] = a * left + c * bottom + x; jsVertices[p + 1] = b * left + d * bottom + y;
        jsVertices[p + 2] = 0; jsVertices[p + 3] = uvs[q]; jsVertices[p + 4] = uvs[q + 1]; jsWords[p + 5] = colour;
        jsVertices[p + 6] = a * right + c * bottom + x; jsVertices[p + 7] = b * right + d * bottom + y;
        jsVertices[p + 8] = 0; jsVertices[p + 9] = uvs[q + 2]; jsVertices[p + 10] = uvs[q + 3]; jsWords[p + 11] = colour;
        jsVertices[p + 12] = a * left + c * top + x; jsVertices[p + 13] = b * left + d * top + y;
        jsVertices[p + 14] = 0; jsVertices[p + 15] = uvs[q + 4]; jsVertices[p + 16] = uvs[q + 5]; jsWords[p + 17] = colour;
        jsVertices[p + 18] = a * right + c * top + x; jsVertices[p + 19] = b * right + d * top + y;
        jsVertices[p + 20] = 0; jsVertices[p + 21] = uvs[q + 6]; jsVertices[p + 22] = uvs[q + 7]; jsWords[p + 23] = colour;
        if (base + 4 > 65535) base = 0;
        var e = 6 * s;
        jsIndices[e] = base; jsIndices[e + 1] = base + 1; jsIndices[e + 2] = base + 2;
        jsIndices[e + 3] = base + 1; jsIndices[e + 4] = base + 3; jsIndices[e + 5] = base + 2;
        base += 4;
    }
}
)";

struct World {
    std::unique_ptr<Application> app;
    se::ScriptEngine* engine = nullptr;
    std::string built;

    World() {
        app = std::make_unique<Application>("script sprites bench", kView, kView);
        app->getView();
        engine = se::ScriptEngine::getInstance();
        engine->init();
        se::Object* global = engine->getGlobalObject();
        js_register_module_gfx_auto(global);
        js_register_module_gfx_manual(global);
        js_register_module_renderer_auto(global);
        js_register_module_renderer_manual(global);
        eval(kScene);
    }
    bool eval(const std::string& code) {
        v8::HandleScope scope(engine->getIsolate());
        return engine->evalString(code.c_str());
    }
    // Builds the scene of n sprites unless it is the current one.
    bool build(int n, bool pooled) {
        std::string call = "build(" + std::to_string(n) + (pooled ? ", true)" : ", false)");
        if (built == call) return true;
        built.clear();
        if (!eval(call)) return false;
        built = call;
        return true;
    }
};

World& world() {
    static World* made = new World();
    return *made;
}

renderer::RenderFlow* flow() { return renderer::RenderFlow::getInstance(); }
renderer::NodeProxy* root() { return renderer::NodeProxy::find(0, 0); }

// Seconds spent in each part of the frames so far.
struct Phases {
    double matrices = 0, traversal = 0, upload = 0;
};

// RenderFlow::render's steps without the forward renderer's draw.
void flowFrame(renderer::RenderFlow* renderFlow, renderer::NodeProxy* rootNode, Phases* phases = nullptr) {
    using Clock = std::chrono::steady_clock;
    renderer::ModelBatcher* batcher = renderFlow->getModelBatcher();
    Clock::time_point start = Clock::now();
    renderFlow->calculateMatrices();
    Clock::time_point matrices = Clock::now();
    batcher->startBatch();
    renderer::NodeProxy::resetRenderOrder();
    rootNode->getTraverseHandle()(rootNode, batcher, renderFlow->getScene());
    Clock::time_point traversed = Clock::now();
    batcher->terminateBatch();
    if (!phases) return;
    phases->matrices += std::chrono::duration<double>(matrices - start).count();
    phases->traversal += std::chrono::duration<double>(traversed - matrices).count();
    phases->upload += std::chrono::duration<double>(Clock::now() - traversed).count();
}

// What the batcher's buffers hold: any change between two frames is a re-allocation.
struct BufferShape {
    std::vector<const void*> addresses;
    std::vector<size_t> sizes;
    bool operator==(const BufferShape& other) const {
        return addresses == other.addresses && sizes == other.sizes;
    }
};

BufferShape shapeOf(renderer::ModelBatcher* batcher) {
    BufferShape shape;
    for (const auto& entry : batcher->getBuffers()) {
        renderer::MeshBuffer* buffer = entry.second;
        shape.addresses.push_back(buffer->getVertexData());
        shape.addresses.push_back(buffer->getIndexData());
        shape.sizes.push_back(buffer->getVertexCapacityBytes());
        shape.sizes.push_back(buffer->getIndexCapacity());
        shape.sizes.push_back(buffer->getPairCount());
    }
    shape.sizes.push_back(batcher->getModelPoolSize());
    return shape;
}

// Draws one whole frame and counts the window's pixels that are not the black clear colour.
size_t drawnPixels() {
    world().eval("flow.render(root, 1 / 60)");
    std::vector<uint8_t> pixels(size_t(kView) * kView * 4);
    glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] | pixels[i + 1] | pixels[i + 2]) ++lit;
    if (const char* path = std::getenv("KORRIN_BENCH_PICTURE")) {
        if (FILE* file = std::fopen(path, "wb")) {
            std::fprintf(file, "P6\n%d %d\n255\n", kView, kView);
            for (int y = kView - 1; y >= 0; --y)
                for (int x = 0; x < kView; ++x) std::fwrite(&pixels[(size_t(y) * kView + x) * 4], 1, 3, file);
            std::fclose(file);
        }
    }
    return lit;
}

// Builds the scene and checks that it draws; false (with the run stopped) when it does not.
bool ready(benchmark::State& state, int n, bool pooled = false) {
    World& w = world();
    if (!w.build(n, pooled) || !flow() || !root()) {
        state.SkipWithError("the scene script failed");
        return false;
    }
    if (drawnPixels() < size_t(n < 1000 ? n : 1000)) {
        state.SkipWithError("the frame drew (almost) nothing");
        return false;
    }
    return true;
}

void perSprite(benchmark::State& state, int n) {
    state.counters["sprites"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}

// Arg 0: sprites; arg 1: 1 = every sprite moves each frame, 0 = still; arg 2: 1 = the sprites'
// arrays are views into shared buffers.
void BM_RenderFlowCpu(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool moving = state.range(1) == 1;
    if (!ready(state, n, state.range(2) == 1)) return;
    World& w = world();
    renderer::RenderFlow* renderFlow = flow();
    renderer::NodeProxy* rootNode = root();
    for (int warm = 0; warm < 3; ++warm) {
        w.eval("move()");
        flowFrame(renderFlow, rootNode);
    }
    uint64_t frameAllocations = 0, reallocations = 0;
    Phases phases;
    for (auto _ : state) {
        state.PauseTiming();
        if (moving) w.eval("move()");
        BufferShape before = shapeOf(renderFlow->getModelBatcher());
        uint64_t allocatedBefore = allocations.load(std::memory_order_relaxed);
        state.ResumeTiming();
        flowFrame(renderFlow, rootNode, &phases);
        state.PauseTiming();
        frameAllocations += allocations.load(std::memory_order_relaxed) - allocatedBefore;
        if (!(shapeOf(renderFlow->getModelBatcher()) == before)) ++reallocations;
        state.ResumeTiming();
    }
    state.counters["heap_allocs_per_frame"] =
        benchmark::Counter(double(frameAllocations), benchmark::Counter::kAvgIterations);
    state.counters["buffer_reallocs_per_frame"] =
        benchmark::Counter(double(reallocations), benchmark::Counter::kAvgIterations);
    // Milliseconds per frame: matrix passes, traversal with fill and batching, end of batch with upload.
    state.counters["matrices_ms"] = benchmark::Counter(phases.matrices * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["traversal_ms"] = benchmark::Counter(phases.traversal * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["upload_ms"] = benchmark::Counter(phases.upload * 1e3, benchmark::Counter::kAvgIterations);
    perSprite(state, n);
}
BENCHMARK(BM_RenderFlowCpu)
    ->ArgsProduct({{1000, 10000, 50000, 100000}, {1, 0}, {0, 1}})
    ->ArgNames({"sprites", "moving", "pooled"})
    ->Unit(benchmark::kMillisecond);

// The same moving frames with the matrix passes on the main thread alone: whether the worker pays.
void BM_RenderFlowCpuMainThreadOnly(benchmark::State& state) {
    world();
    if (!flow()) {
        state.SkipWithError("the scene script failed");
        return;
    }
    flow()->setWorkerEnabled(false);
    BM_RenderFlowCpu(state);
    flow()->setWorkerEnabled(true);
}
BENCHMARK(BM_RenderFlowCpuMainThreadOnly)
    ->ArgsProduct({{1000, 10000, 50000, 100000}, {1}, {0}})
    ->ArgNames({"sprites", "moving", "pooled"})
    ->Unit(benchmark::kMillisecond);

void BM_ScriptBatcher(benchmark::State& state) {
    const int n = int(state.range(0));
    if (!ready(state, n)) return;
    World& w = world();
    for (int warm = 0; warm < 3; ++warm) w.eval("scriptBatch()");
    for (auto _ : state) {
        state.PauseTiming();
        w.eval("move()");
        state.ResumeTiming();
        w.eval("scriptBatch()");
    }
    perSprite(state, n);
}
BENCHMARK(BM_ScriptBatcher)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->ArgName("sprites")
    ->Unit(benchmark::kMillisecond);

void BM_MemcpyVertexBytes(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<uint8_t> from(size_t(n) * 4 * 24, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    perSprite(state, n);
}
BENCHMARK(BM_MemcpyVertexBytes)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->ArgName("sprites")
    ->Unit(benchmark::kMillisecond);

void BM_WholeFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    if (!ready(state, n)) return;
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.eval("move()");
        state.ResumeTiming();
        w.eval("flow.render(root, 1 / 60)");
        glFinish();
    }
    perSprite(state, n);
}
BENCHMARK(BM_WholeFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->ArgName("sprites")
    ->Unit(benchmark::kMillisecond);

}  // namespace
