// NodeProxy::visit over trees of 1k, 10k and 100k nodes in script typed
// arrays (every node asks for a new local and world matrix each pass), beside
// a plain C++ loop doing the same matrix work on the same arrays, and beside
// the memory-bandwidth floor: the bytes a node touches divided by a memcpy
// rate measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/math/Mat4.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "korrin/scripting/js-bindings/jswrapper/v8/ScriptEngine.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;

// dirty, trs, local, world, parent, z, cull, opacity, is3D, node, skew; plus
// the parent's world matrix, read.
constexpr size_t kBytesTouchedPerNode = 4 + 40 + 64 + 64 + 8 + 1 + 1 + 8 + 64;
// Children per node: nodes 1 to 8 hang under node 0, nodes 9 to 16 under node 1, and so on.
constexpr int kFanOut = 8;

se::ScriptEngine* engine() {
    // The static local runs init on the first call only; later trees reuse the same engine.
    static se::ScriptEngine* started = [] {
        se::ScriptEngine* e = se::ScriptEngine::getInstance();
        e->init();
        return e;
    }();
    return started;
}

// Holds one tree in unit 0 of its own pool. The raw pointers look into the typed arrays registered
// with that pool, so they must not be used after it is gone.
struct Tree {
    std::unique_ptr<NodeMemPool> pool;
    std::vector<NodeProxy*> proxies;
    uint32_t* dirty = nullptr;
    float* trs = nullptr;
    float* local = nullptr;
    float* world = nullptr;
    std::vector<int32_t> parentOf;

    explicit Tree(int count) {
        // Typed arrays live in V8, so the engine has to be up before the first one is made.
        engine();
        pool = std::make_unique<NodeMemPool>();
        // Rooted at once: a new wrapper is weak, and making the next array may collect it.
        auto typed = [](se::Object::TypedArrayType type, size_t bytes, const void* data = nullptr) {
            se::Object* array = se::Object::createTypedArray(type, data, bytes);
            array->root();
            return array;
        };
        using T = se::Object::TypedArrayType;
        const uint16_t inUse[2] = {0, 1};
        se::Object* data = typed(T::UINT16, sizeof(inUse), inUse);
        std::vector<uint16_t> sign(2 * size_t(count), 1);
        se::Object* signData = typed(T::UINT16, sign.size() * 2, sign.data());
        pool->updateCommonData(0, data, signData);
        // The sizes are bytes per node times count: 40 is ten floats of position, rotation and
        // scale, and 64 is a 4 x 4 float matrix. The array order must match the parameters of
        // updateNodeData.
        se::Object* arrays[] = {typed(T::UINT32, 4 * count),  typed(T::FLOAT32, 40 * count), typed(T::FLOAT32, 64 * count),
                                typed(T::FLOAT32, 64 * count), typed(T::INT32, 8 * count),  typed(T::INT32, 4 * count),
                                typed(T::INT32, 4 * count),  typed(T::UINT8, count),       typed(T::UINT8, count),
                                typed(T::UINT32, 8 * count), typed(T::FLOAT32, 8 * count)};
        pool->updateNodeData(0, arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5], arrays[6], arrays[7],
                             arrays[8], arrays[9], arrays[10]);
        // The local roots and references are dropped only after the pool has been given the
        // arrays. Doing it earlier would let the collector take them while they are still needed.
        for (se::Object* object : {arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5], arrays[6],
                                   arrays[7], arrays[8], arrays[9], arrays[10], data, signData}) {
            object->unroot();
            object->decRef();
        }
        UnitNode* unit = pool->getUnit(0);
        dirty = reinterpret_cast<uint32_t*>(unit->arrays[UnitNode::DIRTY].getData());
        trs = reinterpret_cast<float*>(unit->arrays[UnitNode::TRS].getData());
        local = reinterpret_cast<float*>(unit->arrays[UnitNode::LOCAL_MATRIX].getData());
        world = reinterpret_cast<float*>(unit->arrays[UnitNode::WORLD_MATRIX].getData());
        uint8_t* opacity = unit->arrays[UnitNode::OPACITY].getData();
        for (int i = 0; i < count; ++i) {
            // Each node has ten floats: position at 0 to 2, quaternion at 3 to 6, scale at 7 to 9.
            // Node 9 starts at float 90 with x = 2 and y = 4. The quaternion is (0, 0, sin 0.1,
            // cos 0.1), a turn of 0.2 radians about z.
            float* t = trs + 10 * i;
            const float values[] = {float(i % 7), float(i % 5), 0, 0, 0, 0.0998334f, 0.9950042f, 1.01f, 0.99f, 1};
            std::memcpy(t, values, sizeof(values));
            opacity[i] = 255;
            proxies.push_back(new NodeProxy(0, uint32_t(i), "", ""));
            // The parent's index is always lower than the child's, so its proxy already exists
            // when addChild needs it. Node 17 gets parent 16 / 8 = 2, and the root is marked with
            // -1.
            parentOf.push_back(i == 0 ? -1 : (i - 1) / kFanOut);
            if (i > 0) proxies[size_t(parentOf.back())]->addChild(proxies.back());
        }
    }

    ~Tree() {
        // The proxies refer to slots in the pool, so they are released while it still exists.
        for (NodeProxy* proxy : proxies) proxy->release();
        pool.reset();
    }

    void requestAll(int count) {
        // The bits are added to whatever is set already. This has to run before each pass, because
        // a pass uses up the requests: the plain loop below clears them itself.
        for (int i = 0; i < count; ++i) dirty[i] |= LOCAL_TRANSFORM | OPACITY;
    }
};

void BM_NodeVisit(benchmark::State& state) {
    const int count = int(state.range(0));
    Tree tree(count);
    for (auto _ : state) {
        tree.requestAll(count);
        NodeProxy::resetRenderOrder();
        // Starts at the root, from which all other nodes are reached through addChild's links.
        NodeProxy::visit(tree.proxies[0], nullptr, nullptr);
        // Makes the compiler treat the matrices as read, so it can't drop the writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Inverting the rate gives seconds per node: 10,000 nodes in 400 microseconds come to 40 ns,
    // shown as 40n.
    state.counters["ns_per_node"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same work without the proxies: nodes in array order, parents first.
void BM_PlainMatrixLoop(benchmark::State& state) {
    const int count = int(state.range(0));
    Tree tree(count);
    for (auto _ : state) {
        tree.requestAll(count);
        // Going up by index means a parent's world matrix is already this pass's value when a
        // child reads it.
        for (int i = 0; i < count; ++i) {
            const float* t = tree.trs + 10 * i;
            Mat4 local = Mat4::IDENTITY;
            // Translation, rotation and scale don't commute, so a different order would give a
            // different local matrix.
            local.translate(t[0], t[1], 0);
            local.rotate(Quaternion(t[3], t[4], t[5], t[6]));
            local.scale(t[7], t[8], 1);
            std::memcpy(tree.local + 16 * i, local.m, 64);
            if (tree.parentOf[size_t(i)] < 0) {
                // The root has no parent, so its world matrix is its local one.
                std::memcpy(tree.world + 16 * i, local.m, 64);
            } else {
                Mat4 parent, world;
                // Matrices lie 16 floats apart: node 17 reads its parent's world matrix at float
                // 32 and writes its own at float 272.
                std::memcpy(parent.m, tree.world + 16 * tree.parentOf[size_t(i)], 64);
                Mat4::multiply(parent, local, &world);
                std::memcpy(tree.world + 16 * i, world.m, 64);
            }
            // Clears the handled requests and flags the results as changed, leaving the other bits
            // alone.
            tree.dirty[i] = (tree.dirty[i] & ~uint32_t(LOCAL_TRANSFORM | WORLD_TRANSFORM | OPACITY)) |
                            WORLD_TRANSFORM_CHANGED | OPACITY_CHANGED;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_node"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// memcpy of the bytes the nodes touch: the floor a pass over them cannot beat.
void BM_BandwidthFloor(benchmark::State& state) {
    // The constant adds up to 254 bytes per node, so 1,000 nodes copy 254,000 bytes.
    const size_t bytes = size_t(state.range(0)) * kBytesTouchedPerNode;
    // Both buffers are filled here, so their pages are already mapped when timing starts.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    state.counters["ns_per_node"] = benchmark::Counter(double(state.range(0)),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

// The three benchmarks take the same node counts, so their ns_per_node values can be compared size
// by size.
BENCHMARK(BM_NodeVisit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMatrixLoop)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandwidthFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
