// Whole frames of 10,000 and 50,000 quads of one effect from node memory
// through RenderFlow::render into a real window: draw calls per frame beside
// the ideal ceil(4N / 65,535) (one per GPU buffer pair), vertex and index
// bytes uploaded per frame, heap allocations per steady frame (counted by a
// replaced operator new; the target is 0); and the matrix passes alone per
// node with the worker thread and with the main thread alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/Assembler.h"
#include "renderer/Camera.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/Effect.h"
#include "renderer/EffectVariant.h"
#include "renderer/ForwardRenderer.h"
#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/RenderFlow.h"
#include "renderer/Scene.h"
#include "renderer/Technique.h"
#include "renderer/VertexFormat.h"
#include "RendererBench.h"

namespace {
// Builds a grid of quads in node memory and times RenderFlow on it. World is made once and holds
// the window, device, pool and typed arrays; each benchmark run makes its own QuadScene, which
// binds the units, places the nodes and shares one mesh and one effect among them. Per pass,
// moveAll marks the quads dirty, then render or calculateMatrices runs. This counter grows with
// each call of the operator new below, on whichever thread, so a frame's allocations are the
// difference of two readings.
std::atomic<uint64_t> allocations{0};
}

void* operator new(size_t size) {
    // Relaxed order is enough, as the count orders no other memory; it is atomic because the
    // worker thread may allocate as well. The standard operator new[] calls this function, so
    // array allocations count too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, so a request for 0 bytes asks for 1 and null can only mean
    // failure.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace korrin;
using namespace korrin::renderer;
using T = se::Object::TypedArrayType;
using bench::typed;

const char* kVertex = R"(
attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform mat4 kr_matViewProj;
uniform mat4 kr_matWorld;
varying vec4 v_color;
void main() { v_color = a_color; gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 1.0); }
)";
const char* kFragment = "varying vec4 v_color;\nvoid main() { gl_FragColor = v_color; }\n";

constexpr int kUnits = 5;

struct World {
    std::unique_ptr<Application> app;
    DeviceGraphics* device = nullptr;
    std::unique_ptr<NodeMemPool> pool;
    std::vector<se::Object*> arrays;

    World() {
        app = std::make_unique<Application>("flow bench", 256, 256);
        // The order matters: getView makes the window and its context before the device is
        // fetched, and the script engine runs before typed arrays are created.
        app->getView();
        se::ScriptEngine::getInstance()->init();
        device = DeviceGraphics::getInstance();
        pool = std::make_unique<NodeMemPool>();
    }
    void unit(uint32_t id, int count) { bench::bindUnit(*pool, id, count, arrays); }
    template <typename V>
    V* data(uint32_t id, UnitNode::Array array) {
        // The unit must be bound through unit() first; V has to match the array's element type,
        // since the cast does not check it.
        return reinterpret_cast<V*>(pool->getUnit(id)->arrays[array].getData());
    }
};

World& world() {
    static World* instance = new World();
    return *instance;
}

// N quads under one root, N / 5 per unit in units 1..5; the root in unit 0,
// the camera in unit 6.
struct QuadScene {
    Scene scene;
    ForwardRenderer* forward = nullptr;
    std::unique_ptr<RenderFlow> flow;
    NodeProxy* root = nullptr;
    Camera* camera = nullptr;
    std::vector<NodeProxy*> nodes;
    std::vector<Ref*> owned;
    int count = 0;

    // n has to be a multiple of kUnits: with 10,001 each unit gets 2,000 nodes and i = 10,000
    // would land in unit 6, the camera's.
    explicit QuadScene(int n) : count(n) {
        World& w = world();
        forward = new ForwardRenderer();
        forward->init(w.device, {{0, "color", kVertex, kFragment, {}}}, nullptr, 256, 256);
        flow = std::make_unique<RenderFlow>(w.device, &scene, forward);
        w.unit(0, 1);
        for (uint32_t u = 1; u <= kUnits; ++u) w.unit(u, n / kUnits);
        w.unit(kUnits + 1, 1);

        auto* format = bench::quadFormat();
        float vertices[24];
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int v = 0; v < 4; ++v) {
            // Six floats per vertex: three for position, two for uv, and one slot whose 4 bytes
            // hold the colour. That is 24 bytes each and 96 for the quad.
            float* f = vertices + v * 6;
            f[0] = corners[v][0], f[1] = corners[v][1], f[2] = 0, f[3] = 0, f[4] = 0;
            const uint8_t color[4] = {255, 255, 255, 255};
            std::memcpy(f + 5, color, 4);
        }
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        se::Object* vertexArray = typed(T::UINT8, sizeof(vertices), vertices);
        se::Object* indexArray = typed(T::UINT16, sizeof(indices), indices);
        w.arrays.push_back(vertexArray);
        w.arrays.push_back(indexArray);
        auto* list = new RenderDataList();
        list->updateMesh(0, vertexArray, indexArray);

        // This assignment replaces the vector's contents, so it stays ahead of colorEffect, which
        // receives the same vector.
        owned = {format, list};
        EffectVariant* variant = bench::colorEffect(owned);

        root = place(0, 0, 0, 0, 0, nullptr);
        for (int i = 0; i < n; ++i) {
            // With n = 10,000, node 2,001 gets unit 1 + 2,001 / 2,000 = 2 and index 1; its column
            // 1 and row 10 give x = -396 and y = -380.
            uint32_t u = 1 + uint32_t(i / (n / kUnits)), index = uint32_t(i % (n / kUnits));
            NodeProxy* node = place(u, index, float(i % 200) * 4 - 400, float(i / 200) * 2 - 400, 0, root);
            auto* assembler = new Assembler();
            assembler->setVertexFormat(format);
            assembler->setRenderDataList(list);
            assembler->updateEffect(0, variant);
            node->setAssembler(assembler);
            assembler->release();
            nodes.push_back(node);
        }
        camera = new Camera();
        camera->setNode(place(kUnits + 1, 0, 0, 0, 10, nullptr));
        w.data<uint8_t>(kUnits + 1, UnitNode::IS_3D)[0] = 1;
        camera->setType(Camera::ORTHOGRAPHIC);
        camera->setOrthoHeight(500);
        camera->setStages({"opaque"});
        scene.addCamera(camera);
    }

    NodeProxy* place(uint32_t u, uint32_t index, float x, float y, float z, NodeProxy* parent) {
        World& w = world();
        auto* node = new NodeProxy(u, index, "", "");
        // Ten floats per node: position, the identity rotation as the quaternion (0, 0, 0, 1), and
        // scale 1.
        const float trs[10] = {x, y, z, 0, 0, 0, 1, 1, 1, 1};
        std::memcpy(w.data<float>(u, UnitNode::TRS) + index * 10, trs, sizeof(trs));
        w.data<uint32_t>(u, UnitNode::DIRTY)[index] = LOCAL_TRANSFORM | OPACITY | RENDER;
        w.data<int32_t>(u, UnitNode::CULLING_MASK)[index] = 1;
        if (parent) {
            // Both values stay 0 because the one parent in use, root, sits at unit 0, index 0;
            // another parent would need its own unit and index here.
            int32_t* entry = w.data<int32_t>(u, UnitNode::PARENT) + index * 2;
            entry[0] = 0;
            entry[1] = 0;
        }
        node->notifyUpdateParent();
        return node;
    }

    // Every node asks for a new local matrix, as moving sprites do.
    void moveAll() {
        World& w = world();
        for (uint32_t u = 1; u <= kUnits; ++u) {
            uint32_t* dirty = w.data<uint32_t>(u, UnitNode::DIRTY);
            for (int i = 0; i < count / kUnits; ++i) dirty[i] |= LOCAL_TRANSFORM;
        }
    }

    ~QuadScene() {
        // The flow goes first, since it was built with pointers to scene and forward.
        flow.reset();
        camera->release();
        for (NodeProxy* node : nodes) node->release();
        root->release();
        forward->release();
        for (Ref* object : owned) object->release();
    }
};

void BM_QuadFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    QuadScene quads(n);
    DeviceGraphics* device = world().device;
    // Three frames outside the count let first-use allocations happen before the heap is measured.
    for (int warm = 0; warm < 3; ++warm) quads.flow->render(quads.root, 0.016f);
    uint64_t drawCalls = 0, vertexBytes = 0, indexBytes = 0, heap = 0;
    for (auto _ : state) {
        quads.moveAll();
        for (auto& entry : quads.flow->getModelBatcher()->getBuffers()) {
            entry.second->uploadedVertexBytes = 0;
            entry.second->uploadedIndexBytes = 0;
        }
        device->resetDrawCalls();
        uint64_t before = allocations.load();
        quads.flow->render(quads.root, 0.016f);
        // Waits for GL to finish, so the time covers the drawing and not just issuing the
        // commands.
        glFinish();
        heap += allocations.load() - before;
        drawCalls += device->getDrawCalls();
        for (auto& entry : quads.flow->getModelBatcher()->getBuffers()) {
            vertexBytes += entry.second->uploadedVertexBytes;
            indexBytes += entry.second->uploadedIndexBytes;
        }
    }
    double frames = double(state.iterations());
    state.counters["draw_calls"] = double(drawCalls) / frames;
    // 10,000 quads have 40,000 vertices and need 1 call; 50,000 have 200,000, which is 3.05 ranges
    // of 65,535 and rounds up to 4.
    state.counters["ideal_draw_calls"] = std::ceil(4.0 * n / 65535.0);
    state.counters["vertex_bytes"] = double(vertexBytes) / frames;
    state.counters["index_bytes"] = double(indexBytes) / frames;
    state.counters["heap_allocations"] = double(heap) / frames;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QuadFrame)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The matrix passes alone; Arg 1: 1 = main thread alone, 2 = with the worker.
void BM_MatrixPasses(benchmark::State& state) {
    const int n = int(state.range(0));
    QuadScene quads(n);
    quads.flow->setWorkerEnabled(state.range(1) == 2);
    for (auto _ : state) {
        quads.moveAll();
        quads.flow->calculateMatrices();
        benchmark::ClobberMemory();
    }
    // The library multiplies n by the iterations, divides by the time and inverts the result,
    // giving seconds per node: 1 ms for 10,000 nodes is 1e-7, or 100 ns.
    state.counters["ns_per_node"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Wall time: the worker only pays off if the frame ends sooner.
BENCHMARK(BM_MatrixPasses)->Args({10000, 1})->Args({10000, 2})->Args({50000, 1})->Args({50000, 2})->UseRealTime();

}  // namespace
