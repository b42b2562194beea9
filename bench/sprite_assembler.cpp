// Simple 2D sprites through the node traversal and the model batcher (one
// frame's startBatch, render traversal and terminateBatch, GPU upload of the
// batcher's buffers included) for 10,000 and 50,000 sprites, moving (every
// node's world changed: corners transformed, then copied) and still (copied
// only); beside a plain C++ loop doing the same corner transform, copy and
// index rebasing on the same per-sprite layout, and beside one memcpy of the
// same bytes. Counter: sprites per millisecond.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <vector>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "platform/Application.h"
#include "platform/GLView.h"
#include "renderer/AssemblerSprite.h"
#include "renderer/DeviceGraphics.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/Scene.h"
#include "RendererBench.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using T = se::Object::TypedArrayType;

// Sprite counts must be multiples of this, because n / kUnits drops any remainder: 10,000 sprites
// make 2,000 per unit. Unit 0 stands apart and holds the root alone.
constexpr int kUnits = 5;
constexpr size_t kVertexBytes = 24;
// 4 * 24 + 6 * 2 = 108 bytes, with the indices starting at byte 96, right behind the vertices.
constexpr size_t kSpriteBytes = 4 * kVertexBytes + 6 * sizeof(uint16_t);

// The result of getView() is dropped, so the call is there for its effect. It comes after the
// application is made and before the device is fetched.
struct Window {
    std::unique_ptr<Application> app;
    DeviceGraphics* device = nullptr;
    Window() {
        app = std::make_unique<Application>("sprite bench", 256, 256);
        app->getView();
        se::ScriptEngine::getInstance()->init();
        device = DeviceGraphics::getInstance();
    }
};

Window& window() {
    // Built on the first call and shared by every run. It is never deleted, so no destructor of it
    // runs at process exit.
    static Window* instance = new Window();
    return *instance;
}

void counters(benchmark::State& state, int n) {
    // The library multiplies the value by the iterations and divides by seconds, so n / 1000 per
    // second reads as sprites per millisecond. A frame of 10,000 sprites in 2 ms gives 10 / 0.002
    // = 5,000.
    state.counters["sprites_per_ms"] = benchmark::Counter(n / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// N sprites under one root, N / 5 per unit in units 1..5, each with its own
// mesh (4 vertices, 6 indices) and local data, as the scripts make them.
struct SpriteScene {
    std::unique_ptr<NodeMemPool> pool;
    // Script arrays gathered by bindUnit; the destructor unroots and drops each of them.
    std::vector<se::Object*> arrays;
    Scene scene;
    std::unique_ptr<ModelBatcher> batcher;
    NodeProxy* root = nullptr;
    // The sprites' nodes only. The root is released separately.
    std::vector<NodeProxy*> nodes;
    // References to drop at the end: the vertex format and whatever colorEffect adds.
    std::vector<Ref*> owned;
    int count = 0;

    explicit SpriteScene(int n) : count(n) {
        Window& w = window();
        pool = std::make_unique<NodeMemPool>();
        batcher = std::make_unique<ModelBatcher>(w.device, &scene);
        // One slot in unit 0 for the root, an equal share of the sprites in each other unit.
        for (uint32_t u = 0; u <= kUnits; ++u) bench::bindUnit(*pool, u, u == 0 ? 1 : n / kUnits, arrays);
        VertexFormat* format = bench::quadFormat();
        owned = {format};
        EffectVariant* variant = bench::colorEffect(owned);

        // The root goes first, since place() gives each sprite the parent entry 0, 0, which is
        // this node.
        root = place(0, 0, 0, 0);
        uint8_t vertices[4 * kVertexBytes] = {};
        // Sets bytes 20 to 23 of each vertex, for example 44 to 47 of vertex 1. The positions stay
        // zero until a frame transforms the corners.
        for (int v = 0; v < 4; ++v) std::memset(vertices + v * kVertexBytes + 20, 255, 4);
        const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
        for (int i = 0; i < n; ++i) {
            // With n = 10,000, sprite 4,321 lands in unit 1 + 4321 / 2000 = 3 at index 321.
            uint32_t u = 1 + uint32_t(i / (n / kUnits)), index = uint32_t(i % (n / kUnits));
            // Rows of 200 sprites, x from -400 to 396 in steps of 4. Each further row adds 2 to y,
            // so 10,000 sprites end at y = -302 and 50,000 at y = 98.
            NodeProxy* node = place(u, index, float(i % 200) * 4 - 400, float(i / 200) * 2 - 400);
            const float local[4] = {-1, -1, 1, 1};
            se::Object* v = bench::typed(T::UINT8, sizeof(vertices), vertices);
            se::Object* x = bench::typed(T::UINT16, sizeof(indices), indices);
            se::Object* l = bench::typed(T::FLOAT32, sizeof(local), local);
            auto* list = new RenderDataList();
            list->updateMesh(0, v, x);
            auto* sprite = new SimpleSprite2D();
            sprite->setVertexFormat(format);
            sprite->setRenderDataList(list);
            sprite->updateEffect(0, variant);
            sprite->setLocalData(l);
            node->setAssembler(sprite);
            // The local references go only after the list was handed to the sprite and the sprite
            // to the node.
            sprite->release();
            list->release();
            for (se::Object* object : {v, x, l}) {  // the bindings hold them now
                object->unroot();
                object->decRef();
            }
            nodes.push_back(node);
        }
    }

    // Typed view of one of a unit's arrays. V has to match what the array stores, as offsets are
    // then counted in V elements: 16 floats per matrix, two int32_t per parent entry.
    template <typename V>
    V* data(uint32_t u, UnitNode::Array array) {
        return reinterpret_cast<V*>(pool->getUnit(u)->arrays[array].getData());
    }

    // Writes the node's state straight into its pool slot, so the unit's arrays must be bound
    // before this is called.
    NodeProxy* place(uint32_t u, uint32_t index, float x, float y) {
        auto* node = new NodeProxy(u, index, "", "");
        float* world = data<float>(u, UnitNode::WORLD_MATRIX) + index * 16;
        Mat4 matrix;
        Mat4::createTranslation(x, y, 0, &matrix);
        std::memcpy(world, matrix.m, sizeof(matrix.m));
        // A plain assignment: it replaces any flags the slot had. setMoved() later changes just
        // the transform bit.
        data<uint32_t>(u, UnitNode::DIRTY)[index] = RENDER;
        data<int32_t>(u, UnitNode::CULLING_MASK)[index] = 1;
        // The root has no parent to record, so its entry stays as bindUnit left it.
        if (u != 0) {
            int32_t* entry = data<int32_t>(u, UnitNode::PARENT) + index * 2;
            entry[0] = 0;
            entry[1] = 0;
        }
        // Comes after the parent entry is written, so the node is notified with the new parent in
        // place.
        node->notifyUpdateParent();
        return node;
    }

    // Sets or clears one bit and leaves the others, RENDER among them, so the sprites are still
    // drawn when they count as still. The root in unit 0 is not touched.
    void setMoved(bool moved) {
        for (uint32_t u = 1; u <= kUnits; ++u) {
            uint32_t* dirty = data<uint32_t>(u, UnitNode::DIRTY);
            for (int i = 0; i < count / kUnits; ++i)
                dirty[i] = moved ? (dirty[i] | WORLD_TRANSFORM_CHANGED) : (dirty[i] & ~uint32_t(WORLD_TRANSFORM_CHANGED));
        }
    }

    void frame() {
        NodeProxy::resetRenderOrder();
        batcher->startBatch();
        NodeProxy::render(root, batcher.get(), &scene);
        batcher->terminateBatch();
    }

    // The order counts: the batcher goes first, while the scene it was given still exists; the
    // nodes go before the pool that holds their slots; the script arrays bound to the units go
    // last.
    ~SpriteScene() {
        batcher.reset();
        for (NodeProxy* node : nodes) node->release();
        root->release();
        for (Ref* object : owned) object->release();
        pool.reset();
        for (se::Object* array : arrays) {
            array->unroot();
            array->decRef();
        }
    }
};

// Arg 0: sprites; Arg 1: 1 = every node moved, 0 = still.
void BM_SpriteTraversalAndFill(benchmark::State& state) {
    const int n = int(state.range(0));
    SpriteScene sprites(n);
    sprites.setMoved(true);
    // These frames run with every node moved even for the still case. Without them the still run
    // would copy the zero positions the meshes were made with.
    for (int warm = 0; warm < 2; ++warm) sprites.frame();
    sprites.setMoved(state.range(1) == 1);
    for (auto _ : state) {
        sprites.frame();
        benchmark::ClobberMemory();
    }
    counters(state, n);
}
BENCHMARK(BM_SpriteTraversalAndFill)->Args({10000, 1})->Args({10000, 0})->Args({50000, 1})->Args({50000, 0})
    ->Unit(benchmark::kMillisecond);

// The same work as plain C++ on the same per-sprite layout: each sprite's
// vertices, indices and local data in blocks of their own, its world matrix
// in a node array; corners transformed into the block, the block copied and
// its indices rebased into shared arrays.
void BM_PlainLoopSameWork(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool moving = state.range(1) == 1;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<float> locals(size_t(n) * 4), worlds(size_t(n) * 16);
    for (int i = 0; i < n; ++i) {
        // The trailing () zeroes the block, so the vertex bytes have defined values even when no
        // corner is ever transformed.
        blocks.emplace_back(new uint8_t[kSpriteBytes]());
        const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
        std::memcpy(blocks.back().get() + 4 * kVertexBytes, indices, sizeof(indices));
        const float local[4] = {-1, -1, 1, 1};
        std::memcpy(&locals[size_t(i) * 4], local, sizeof(local));
        Mat4 matrix;
        Mat4::createTranslation(float(i % 200) * 4 - 400, float(i / 200) * 2 - 400, 0, &matrix);
        std::memcpy(&worlds[size_t(i) * 16], matrix.m, sizeof(matrix.m));
    }
    // Both outputs get their full size here, so the timed loop never allocates.
    std::vector<uint8_t> vertexOut(size_t(n) * 4 * kVertexBytes);
    std::vector<uint16_t> indexOut(size_t(n) * 6);
    for (auto _ : state) {
        uint32_t vertexOffset = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t* block = blocks[size_t(i)].get();
            if (moving) {
                const float* l = &locals[size_t(i) * 4];
                const float* m = &worlds[size_t(i) * 16];
                const float corners[4][2] = {{l[0], l[1]}, {l[2], l[1]}, {l[0], l[3]}, {l[2], l[3]}};
                for (int v = 0; v < 4; ++v) {
                    float* p = reinterpret_cast<float*>(block + v * kVertexBytes);
                    // The matrix is column-major, with the translation in m[12] and m[13]. Sprite
                    // 201 sits at (-396, -398), so its first corner (-1, -1) becomes (-397, -399).
                    // Only the first 8 of the vertex's 24 bytes are written.
                    p[0] = m[0] * corners[v][0] + m[4] * corners[v][1] + m[12];
                    p[1] = m[1] * corners[v][0] + m[5] * corners[v][1] + m[13];
                }
            }
            std::memcpy(&vertexOut[size_t(i) * 4 * kVertexBytes], block, 4 * kVertexBytes);
            const uint16_t* source = reinterpret_cast<const uint16_t*>(block + 4 * kVertexBytes);
            // Indices are 16 bits wide, so the base starts again before it outgrows them. At
            // 65,532 the sum is 65,536 and the base returns to 0, after 16,383 sprites. 10,000
            // sprites never get there; 50,000 wrap three times.
            if (vertexOffset + 4 > 65535) vertexOffset = 0;
            for (int k = 0; k < 6; ++k) indexOut[size_t(i) * 6 + k] = uint16_t(source[k] + vertexOffset);
            vertexOffset += 4;
        }
        // Nothing reads the outputs, so without these calls the compiler could drop the copies.
        benchmark::DoNotOptimize(vertexOut.data());
        benchmark::DoNotOptimize(indexOut.data());
        benchmark::ClobberMemory();
    }
    counters(state, n);
}
BENCHMARK(BM_PlainLoopSameWork)->Args({10000, 1})->Args({10000, 0})->Args({50000, 1})->Args({50000, 0})
    ->Unit(benchmark::kMillisecond);

// The floor: one memcpy of every sprite's vertex and index bytes.
void BM_MemcpySameBytes(benchmark::State& state) {
    const int n = int(state.range(0));
    // Both buffers are written while being built, so their memory is touched before timing starts.
    // 10,000 sprites come to 1,080,000 bytes.
    std::vector<uint8_t> from(size_t(n) * kSpriteBytes, 1), to(size_t(n) * kSpriteBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    counters(state, n);
}
BENCHMARK(BM_MemcpySameBytes)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
