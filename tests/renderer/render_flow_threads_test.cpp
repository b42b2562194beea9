// The render flow: world matrices with the bits of Mat4::multiply; when the
// worker thread shares the matrix passes (units and level sizes at their
// thresholds, and frame after frame over many chunks), results bit for bit
// equal to the main thread alone; opacity and world matrices down the
// levels, the level lists kept by the proxies, the middleware hooks, and
// 10,000 quads from node memory drawn through RenderFlow::render in one call
// per culling mask.
// Runs under ThreadSanitizer (tools/test.sh --tsan).
#include <gtest/gtest.h>

#include <cstring>

#include "renderer/MiddlewareHooks.h"
#include "support/RenderFlowTestSupport.h"

namespace {

using namespace korrin;
using namespace korrin::renderer;
using korrin::testing::kDrawnNode;
using korrin::testing::Rgba8;

class RenderFlowThreadsTest : public korrin::testing::RenderFlowTest {
protected:
    // A root in unit 0 and `perUnit` nodes in each of units 1..units, with
    // turned and scaled transforms, the first `total` of them children of
    // the root; camera in the unit after them.
    void buildTree(uint32_t units, uint32_t perUnit, uint32_t total = ~0u) {
        makeUnit(0, 1);
        for (uint32_t u = 1; u <= units; ++u) makeUnit(u, int(perUnit));
        cameraUnit = units + 1;
        makeUnit(cameraUnit, 1);
        eval(R"(
function resetTree(count, perUnit) {
  placeNode(0, 0, 3, -2, 0, 1, 0xA4);
  units_trs_root();
  for (var u = 1; u <= count; ++u) {
    for (var i = 0; i < perUnit; ++i) {
      var n = (u - 1) * perUnit + i, a = n * 0.001;
      placeNode(u, i, (n % 100) * 8 - 400, Math.floor(n / 100) * 8 - 400, 0, 1, 0xA4);
      units[u].trs.set([0, 0, Math.sin(a), Math.cos(a), 1.5, 1.25, 1], i * 10 + 3);
      units[u].opacity[i] = 128 + (n % 100);
      units[u].local.fill(0); units[u].world.fill(0);
    }
  }
}
function units_trs_root() { units[0].trs.set([0, 0, 0.1, 0.995, 1, 1, 1], 3); units[0].opacity[0] = 200; }
)");
        root = node(0, 0, 3, -2);
        for (uint32_t u = 1; u <= units; ++u)
            for (uint32_t i = 0; i < perUnit && children.size() < total; ++i) children.push_back(childOf(u, i));
        this->units = units;
        this->perUnit = perUnit;
        reset();
    }
    NodeProxy* childOf(uint32_t unit, uint32_t index) {
        auto* made = keep(new NodeProxy(unit, index, "c", "c"));
        eval("setParent(" + std::to_string(unit) + "," + std::to_string(index) + ", 0, 0);");
        made->notifyUpdateParent();
        return made;
    }
    void reset() { eval("resetTree(" + std::to_string(units) + "," + std::to_string(perUnit) + ");"); }
    // Every byte the passes write: matrices, flags and real opacities.
    std::vector<uint32_t> results() {
        std::vector<uint32_t> bytes;
        for (uint32_t u = 0; u <= units; ++u) {
            UnitNode* unit = pool->getUnit(u);
            for (UnitNode::Array a : {UnitNode::DIRTY, UnitNode::LOCAL_MATRIX, UnitNode::WORLD_MATRIX}) {
                const uint32_t* words = reinterpret_cast<const uint32_t*>(unit->arrays[a].getData());
                bytes.insert(bytes.end(), words, words + unit->arrays[a].getLength() / 4);
            }
        }
        bytes.push_back(root->getRealOpacity());
        for (NodeProxy* child : children) bytes.push_back(child->getRealOpacity());
        return bytes;
    }

    NodeProxy* root = nullptr;
    std::vector<NodeProxy*> children;
    uint32_t units = 0, perUnit = 0;
};

struct ThresholdCase {
    const char* name;
    uint32_t units, perUnit, children;
    bool localParallel;
    size_t parallelLevels;
};

TEST_F(RenderFlowThreadsTest, the_worker_joins_from_5_units_and_500_entries_with_identical_results) {
    // Units counted include the root's and the camera's: 2 + children's units.
    const ThresholdCase cases[] = {
        {"4 units, 499 entries", 2, 250, 499, false, 0},
        {"5 units, 499 entries", 3, 200, 499, true, 0},
        {"4 units, 500 entries", 2, 250, 500, false, 1},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a fresh pool and flow.
        children.clear();
        flow.reset();
        pool = std::make_unique<NodeMemPool>();
        flow = std::make_unique<RenderFlow>(device, scene.get(), forward);
        buildTree(c.units, c.perUnit, c.children);
        ASSERT_EQ(flow->getLevels()[1].size(), size_t(c.children));
        flow->calculateMatrices();
        EXPECT_EQ(flow->lastLocalPassParallel(), c.localParallel);
        EXPECT_EQ(flow->lastParallelLevels(), c.parallelLevels);
        std::vector<uint32_t> shared = results();
        reset();
        flow->setWorkerEnabled(false);
        flow->calculateMatrices();
        EXPECT_FALSE(flow->lastLocalPassParallel());
        EXPECT_EQ(shared, results()) << "bit for bit";
    }
}

TEST_F(RenderFlowThreadsTest, world_matrices_are_the_bits_of_mat4_multiply) {
    // 3D nodes turned about all axes, scaled and moved, under a 3D root: no
    // product is zero, so any other order of the sums shows in the bits.
    buildTree(2, 300);
    eval(R"(
function turn3D(u, i, n) {
  var a = 0.3 + n * 0.017, b = 0.7 + n * 0.011, len = Math.sqrt(1 + a * a + b * b);
  units[u].trs.set([1.3 + n * 0.37, -2.1 + n * 0.29, 0.77 + n * 0.13, a / len, b / len, 0.5 / len,
                    Math.sqrt(Math.max(0, 1 - (a * a + b * b + 0.25) / (len * len))), 1.1 + n * 0.003, 0.9, 1.7], i * 10);
  units[u].is3D[i] = 1;
  units[u].dirty[i] |= 0x4;
}
turn3D(0, 0, 1000);
for (var u = 1; u <= 2; ++u) for (var i = 0; i < 300; ++i) turn3D(u, i, (u - 1) * 300 + i);
)");
    flow->calculateMatrices();
    for (NodeProxy* child : children) {
        Mat4 expected;
        Mat4::multiply(root->getWorldMatrix(), child->getLocalMatrix(), &expected);
        Mat4 world = child->getWorldMatrix();
        ASSERT_EQ(0, std::memcmp(expected.m, world.m, sizeof(world.m)));
    }
}

TEST_F(RenderFlowThreadsTest, frame_after_frame_the_split_passes_leave_no_chunk_out) {
    // 12 units of 300 nodes: a first half of 1,800 entries (15 chunks) in the world pass and of 7
    // units in the local pass, claimed by whichever thread gets there first, frame after frame.
    buildTree(12, 300);
    auto move = [this](int frame) {
        reset();
        eval("for (var u = 1; u <= 12; ++u) for (var i = " + std::to_string(frame % 7) +
             "; i < 300; i += 7) { units[u].trs[i * 10] += " + std::to_string(frame) +
             "; units[u].dirty[i] |= 0x4; }");
    };
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        move(frame);
        flow->calculateMatrices();
        ASSERT_TRUE(flow->lastLocalPassParallel());
        ASSERT_EQ(flow->lastParallelLevels(), 1u);
        std::vector<uint32_t> shared = results();
        move(frame);
        flow->setWorkerEnabled(false);
        flow->calculateMatrices();
        flow->setWorkerEnabled(true);
        ASSERT_EQ(shared, results()) << "bit for bit";
    }
}

TEST_F(RenderFlowThreadsTest, ten_thousand_quads_from_two_threads_equal_one_threads_and_draw_in_one_call) {
    buildTree(5, 2000);
    auto* list = renderData({quadMesh(-1, -1, 1, 1, 0, {255, 0, 0, 255})});
    EffectVariant* shared = effect(1);
    for (NodeProxy* child : children) child->setAssembler(assembler(list, shared));
    Camera* view = camera({"opaque"}, 3);

    struct MaskCase {
        const char* name;
        bool secondHalfMasked;
        uint32_t drawCalls;
    } cases[] = {{"one culling mask", false, 1}, {"a second culling mask", true, 2}};
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.secondHalfMasked) eval("for (var u = 3; u <= 5; ++u) units[u].cull.fill(2);");
        device->resetDrawCalls();
        flow->render(root, 0.016f, view);
        EXPECT_TRUE(flow->lastLocalPassParallel());
        EXPECT_EQ(flow->lastParallelLevels(), 1u);
        EXPECT_EQ(device->getDrawCalls(), c.drawCalls);
        std::vector<uint32_t> twoThreads = results();
        // The first quad's centre is red; halfway to its neighbour is the clear colour.
        Vec3 first, second;
        children[0]->getWorldPosition(first);
        children[1]->getWorldPosition(second);
        Rgba8 inside = at(int(std::lround(first.x)), int(std::lround(first.y)));
        Rgba8 between = at(int(std::lround((first.x + second.x) / 2)), int(std::lround((first.y + second.y) / 2)));
        EXPECT_EQ((std::array<uint8_t, 3>{inside[0], inside[1], inside[2]}), (std::array<uint8_t, 3>{255, 0, 0}));
        EXPECT_EQ(between, (Rgba8{0, 0, 0, 255}));

        reset();
        if (c.secondHalfMasked) eval("for (var u = 3; u <= 5; ++u) units[u].cull.fill(2);");
        flow->setWorkerEnabled(false);
        flow->render(root, 0.016f, view);
        flow->setWorkerEnabled(true);
        EXPECT_EQ(twoThreads, results()) << "bit for bit";
    }
}

TEST_F(RenderFlowThreadsTest, opacity_and_world_matrices_follow_the_parent) {
    makeUnit(0, 3);
    NodeProxy* top = node(0, 0, 10, 0);
    eval("units[0].opacity[0] = 200;");
    NodeProxy* child = node(0, 1, 5, 0, 0, top);
    eval("units[0].opacity[1] = 128;");
    flow->calculateMatrices();
    EXPECT_EQ(child->getRealOpacity(), 100);
    EXPECT_FLOAT_EQ(child->getWorldMatrixData()[12], 15);

    // The child's local matrix is kept without LOCAL_TRANSFORM, but its world
    // matrix follows a parent that moved in this frame.
    eval("units[0].trs[1 * 10] = 99; units[0].dirty[1] = 0;");
    eval("units[0].trs[0] = 20; units[0].dirty[0] = 0x4;");
    flow->calculateMatrices();
    EXPECT_FLOAT_EQ(child->getLocalMatrixData()[12], 5);
    EXPECT_FLOAT_EQ(child->getWorldMatrixData()[12], 25);
}

TEST_F(RenderFlowThreadsTest, level_entries_follow_parents_rebinding_and_destruction) {
    makeUnit(0, 4);
    NodeProxy* top = node(0, 0, 0, 0);
    NodeProxy* middle = node(0, 1, 0, 0, 0, top);
    NodeProxy* leaf = node(0, 2, 0, 0, 0, middle);
    ASSERT_EQ(flow->getLevels()[2].size(), 1u);
    EXPECT_EQ(flow->getLevels()[2][0].parentWorldMat, middle->getWorldMatrixData());

    // Moving the leaf to the root's level 1.
    eval("setParent(0, 2, 0, 0);");
    leaf->notifyUpdateParent();
    EXPECT_TRUE(flow->getLevels()[2].empty());
    EXPECT_EQ(flow->getLevels()[1].size(), 2u);

    // New arrays for the unit: every entry points into them.
    eval("units[0] = makeUnit(4);");
    bindNodes(0);
    for (const auto& level : flow->getLevels())
        for (const LevelEntry& entry : level) {
            bool inNewArrays = false;
            for (NodeProxy* p : {top, middle, leaf}) inNewArrays |= entry.worldMat == p->getWorldMatrixData();
            EXPECT_TRUE(inNewArrays);
        }

    size_t before = flow->getLevels()[1].size();
    flow->removeNodeLevel(1, nullptr);
    EXPECT_EQ(flow->getLevels()[1].size(), before) << "an entry not in the list";
    middle->destroyImmediately();
    EXPECT_EQ(flow->getLevels()[1].size(), before - 1);
}

class CountingHooks : public MiddlewareHooks {
public:
    void update(float) override { calls += "u"; }
    void render(float) override { calls += "r"; }
    std::string calls;
};

TEST_F(RenderFlowThreadsTest, middleware_updates_before_and_renders_inside_the_batch) {
    CountingHooks hooks;
    MiddlewareHooks::install(&hooks);
    makeUnit(0, 1);
    NodeProxy* top = node(0, 0, 0, 0);
    flow->render(nullptr, 0.016f);
    EXPECT_EQ(hooks.calls, "") << "a null root does nothing";
    flow->render(top, 0.016f);
    EXPECT_EQ(hooks.calls, "ur");
    MiddlewareHooks::install(nullptr);
}

}  // namespace
