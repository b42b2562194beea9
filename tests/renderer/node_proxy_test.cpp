// Node proxies over script-owned node arrays: the tree and its refusals,
// parents found only through the native table, z-order, render order,
// opacity, skew, and world matrices of a 3-level tree against GLM after
// forced collections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "renderer/NodeProxy.h"
#include "support/NodeMemoryTestSupport.h"

namespace {

using namespace korrin::renderer;

// Every test works on unit 0, whose arrays hold eight nodes, and drives the proxies from both
// sides: script code writes the arrays, native calls act on them, and the results are read back
// through number(). Proxies made by proxy() are released together at the end.
class NodeProxyTest : public korrin::testing::NodeMemoryTest {
protected:
    void SetUp() override {
        NodeMemoryTest::SetUp();
        makeUnit(0, 8);
    }
    // The proxies go before the base fixture is taken down, since they are bound to the arrays it
    // set up. The list holds the reference that came with new, so a test must not release a proxy
    // from proxy() itself.
    void TearDown() override {
        for (NodeProxy* proxy : proxies) proxy->release();
        proxies.clear();
        NodeMemoryTest::TearDown();
    }
    // The id is built from the index, so node 1 is "id1". The index is not checked here, which
    // lets a test ask for a node past the arrays.
    NodeProxy* proxy(uint32_t index, const std::string& name = "") {
        proxies.push_back(new NodeProxy(0, index, "id" + std::to_string(index), name));
        return proxies.back();
    }
    // Sets the parent entry from script and lets the proxy follow it.
    void setParent(NodeProxy* node, uint32_t index, int parentIndex) {
        // A parent entry is two numbers, unit then index, at 2 * index and 2 * index + 1. For node
        // 2 under node 1 this writes parent[4] = 0 and parent[5] = 1. The write alone changes
        // nothing native; the notify call below makes the proxy read it. An index of -1 detaches
        // the node, even though the unit half is still 0.
        eval("units[0].parent[" + std::to_string(2 * index) + "] = 0; units[0].parent[" +
             std::to_string(2 * index + 1) + "] = " + std::to_string(parentIndex) + ";");
        node->notifyUpdateParent();
    }
    void script(const std::string& code) { eval(code); }

    std::vector<NodeProxy*> proxies;
};

TEST_F(NodeProxyTest, construction_writes_no_parent_and_the_proxys_64_bit_address) {
    // Two bits are set before the proxy exists, so the check below shows that construction clears
    // just the high one and leaves 0x4 alone.
    eval("units[0].dirty[2] = 0x10000000 | 0x4;");
    NodeProxy* node = proxy(2);
    EXPECT_EQ(number("units[0].parent[4]"), -1.0);
    EXPECT_EQ(number("units[0].parent[5]"), -1.0);
    EXPECT_EQ(number("units[0].dirty[2]"), double(0x4)) << "the sprite-assembler bit is cleared";
    // Script numbers are doubles and hold integers exactly only up to 53 bits, so the address is
    // stored as two 32-bit words and joined again here. Node 2 has its words at 4 and 5.
    uint64_t address = uint64_t(number("units[0].node[4]")) | (uint64_t(number("units[0].node[5]")) << 32);
    EXPECT_EQ(address, uint64_t(reinterpret_cast<uintptr_t>(node))) << "low word first, all 64 bits";
    EXPECT_EQ(NodeProxy::find(0, 2), node);
}

TEST_F(NodeProxyTest, a_proxy_past_its_units_arrays_is_refused) {
    ::testing::internal::CaptureStdout();
    // Index 8 is the first one past the eight nodes of unit 0, and unit 3 was never made: one case
    // for each half of the address.
    NodeProxy* outside = proxy(8);
    NodeProxy* noUnit = new NodeProxy(3, 0, "x", "y");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "E/renderer (70): Node proxy (0, 8) has no node memory to bind\n"
              "E/renderer (70): Node proxy (3, 0) has no node memory to bind\n");
    EXPECT_FALSE(outside->isValid());
    EXPECT_FALSE(noUnit->isValid());
    EXPECT_EQ(NodeProxy::find(0, 8), nullptr);
    // This proxy was made without proxy(), so the teardown does not know it and the test releases
    // it.
    noUnit->release();
}

TEST_F(NodeProxyTest, add_child_refuses_parented_self_and_ancestor_children) {
    NodeProxy* root = proxy(0);
    NodeProxy* child = proxy(1);
    NodeProxy* grandchild = proxy(2);
    root->addChild(child);
    child->addChild(grandchild);
    NodeProxy* other = proxy(3);
    // Each row must leave all four child lists as they were, so the rows can share one tree. In
    // the ancestor row the root has no parent, so only a walk up from the grandchild can find the
    // loop it would close.
    const struct { const char* name; NodeProxy* parent; NodeProxy* child; } refused[] = {
        {"already parented", other, child}, {"itself", child, child}, {"an ancestor", grandchild, root},
        {"null", root, nullptr}};
    for (const auto& c : refused) {
        c.parent->addChild(c.child);
        EXPECT_EQ(root->getChildren(), std::vector<NodeProxy*>{child}) << c.name;
        EXPECT_EQ(child->getChildren(), std::vector<NodeProxy*>{grandchild}) << c.name;
        EXPECT_TRUE(other->getChildren().empty()) << c.name;
        EXPECT_TRUE(grandchild->getChildren().empty()) << c.name;
    }
    EXPECT_EQ(root->getChildByName(""), child);
    EXPECT_EQ(root->getChildByID("id1"), child);
    EXPECT_EQ(root->getChildByID("id2"), nullptr) << "direct children only";
}

TEST_F(NodeProxyTest, parents_follow_the_parent_entry_and_levels_follow_the_tree) {
    NodeProxy* root = proxy(0);
    NodeProxy* child = proxy(1);
    NodeProxy* grandchild = proxy(2);
    setParent(child, 1, 0);
    setParent(grandchild, 2, 1);
    EXPECT_EQ(child->getParent(), root);
    EXPECT_EQ(grandchild->getLevel(), 2);
    root->notifyUpdateParent();
    EXPECT_EQ(root->getLevel(), 0) << "index -1 on a root still sets its level";

    // Moving takes the node out of the old parent's list as well as adding it to the new one; its
    // level falls from 2 to 1.
    setParent(grandchild, 2, 0);
    EXPECT_EQ(grandchild->getParent(), root) << "moved";
    EXPECT_EQ(grandchild->getLevel(), 1);
    EXPECT_TRUE(child->getChildren().empty());
    setParent(grandchild, 2, -1);
    EXPECT_EQ(grandchild->getParent(), nullptr);
    EXPECT_EQ(grandchild->getLevel(), 0);
}

TEST_F(NodeProxyTest, a_forged_node_address_or_parent_entry_reaches_no_native_pointer) {
    NodeProxy* root = proxy(0);
    NodeProxy* child = proxy(1);
    // Scripts can write anything into the node array; it is never read back.
    eval("units[0].node[0] = 0xDEADBEEF; units[0].node[1] = 0x1234;");
    setParent(child, 1, 0);
    EXPECT_EQ(child->getParent(), root);
    ::testing::internal::CaptureStdout();
    // Elements 2 and 3 are node 1's entry. No proxy is registered under (9, 12345), so the lookup
    // fails with a warning and the child ends up without a parent instead of keeping the old one.
    eval("units[0].parent[2] = 9; units[0].parent[3] = 12345;");
    child->notifyUpdateParent();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "W/renderer (195): Node proxy (0, 1): no proxy for parent (9, 12345)\n");
    EXPECT_EQ(child->getParent(), nullptr);
}

TEST_F(NodeProxyTest, reordering_by_z_is_stable_and_clears_its_bit) {
    NodeProxy* root = proxy(0);
    std::vector<NodeProxy*> kids;
    const int zs[] = {5, 1, 5, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
        kids.push_back(proxy(i + 1));
        root->addChild(kids.back());
        // The z value is written straight into the array, past setLocalZOrder, so the root's
        // reorder bit stays clear and the first reorderChildren has nothing to do.
        eval("units[0].z[" + std::to_string(i + 1) + "] = " + std::to_string(zs[i]) + ";");
    }
    root->reorderChildren();
    EXPECT_EQ(root->getChildren(), kids) << "nothing moves without the reorder bit";
    kids[0]->setLocalZOrder(5);  // unchanged value: no bit
    EXPECT_EQ(number("units[0].dirty[0]"), 0.0);
    // Node 3 already has z 0, so this call changes nothing; the -1 after it does, and sets the bit
    // in the parent's dirty word, not in the child's.
    kids[3]->setLocalZOrder(0);
    kids[3]->setLocalZOrder(-1);
    EXPECT_EQ(number("units[0].dirty[0]"), double(0x20000000));
    root->reorderChildren();
    // The z values are now 5, 1, 5, -1, 1. Sorted, that is child 3, then 1 and 4, then 0 and 2,
    // with equal values in the order they were added.
    EXPECT_EQ(root->getChildren(), (std::vector<NodeProxy*>{kids[3], kids[1], kids[4], kids[0], kids[2]}));
    EXPECT_EQ(number("units[0].dirty[0]"), 0.0);
}

TEST_F(NodeProxyTest, skipped_subtrees_still_take_their_render_order) {
    NodeProxy* root = proxy(0);
    NodeProxy* hidden = proxy(1);
    NodeProxy* hiddenChild = proxy(2);
    NodeProxy* shown = proxy(3);
    root->addChild(hidden);
    hidden->addChild(hiddenChild);
    root->addChild(shown);
    hidden->disableVisit();
    // The counter is shared by all trees and runs on from one render to the next, so exact numbers
    // need a reset first.
    NodeProxy::resetRenderOrder();
    NodeProxy::render(root, nullptr, nullptr);
    EXPECT_EQ(root->getRenderOrder(), 0);
    EXPECT_EQ(hidden->getRenderOrder(), 1) << "skipped, but numbered";
    EXPECT_EQ(shown->getRenderOrder(), 2) << "the skipped child takes no number";
    EXPECT_EQ(hiddenChild->getRenderOrder(), 0);
}

TEST_F(NodeProxyTest, real_opacity_multiplies_down_the_tree) {
    NodeProxy* root = proxy(0);
    NodeProxy* child = proxy(1);
    root->addChild(child);
    root->setOpacity(128);
    child->setOpacity(200);
    NodeProxy::visit(root, nullptr, nullptr);
    EXPECT_EQ(root->getRealOpacity(), 128);
    EXPECT_EQ(child->getRealOpacity(), 100) << "200 x 128 / 255, truncated";
    // In script, & gives a signed 32-bit result, so a set top bit would read as a negative number;
    // >>> 0 makes it unsigned.
    EXPECT_EQ(number("(units[0].dirty[1] & 0x80000020) >>> 0"), double(0x80000000)) << "OPACITY cleared, OPACITY_CHANGED set";
    root->setOpacity(0);
    // The child asks for a new local matrix with x = 5. Element 12 of its matrix, at 16 + 12,
    // would become 5 if the visit went on below a root of opacity 0.
    eval("units[0].trs.set([5, 0, 0, 0, 0, 0, 1, 1, 1, 1], 10); units[0].dirty[1] |= 0x4;");
    NodeProxy::visit(root, nullptr, nullptr);
    EXPECT_EQ(number("units[0].local[16 + 12]"), 0.0) << "an invisible subtree is not computed";
}

TEST_F(NodeProxyTest, skew_beyond_a_millionth_of_a_degree_shears_the_local_matrix) {
    // No LOCAL_TRANSFORM request: only a real skew makes the local matrix be computed.
    struct Case { float skewX; bool sheared; };
    const Case cases[] = {{30.0f, true}, {0.0000005f, false}};
    for (const Case& c : cases) {
        // The matrix is zeroed and the dirty word cleared, so a nonzero element afterwards can
        // only come from the skew path. The rotation is 45 degrees about z, with scale 2, 3, 1.
        eval("units[0].local.fill(0); units[0].trs.set([0, 0, 0, 0, 0, 0.3826834, 0.9238795, 2, 3, 1], 0);"
             "units[0].skew[0] = " + std::to_string(c.skewX) + "; units[0].dirty[0] = 0;");
        NodeProxy* node = proxy(0);
        NodeProxy::visit(node, nullptr, nullptr);
        // The next case binds a new proxy to the same node, so this one has to give it up now; its
        // reference is still released in the teardown.
        node->destroyImmediately();
        if (!c.sheared) {
            EXPECT_EQ(number("units[0].local[0]"), 0.0) << "no skew applied, nothing computed";
            continue;
        }
        // The GLM constructor takes w first, while the trs array stores x, y, z, w.
        glm::mat4 expected = glm::mat4_cast(glm::quat(0.9238795f, 0, 0, 0.3826834f));
        expected = glm::scale(expected, glm::vec3(2, 3, 1));
        const float* m = glm::value_ptr(expected);
        float tanSkew = std::tan(c.skewX * 0.017453292f);
        EXPECT_NEAR(number("units[0].local[0]"), m[0], 1e-5);
        EXPECT_NEAR(number("units[0].local[1]"), m[1], 1e-5);
        // An x skew adds the first column times its tangent to the second and leaves the first
        // alone. For 30 degrees, element 4 is -2.1213 + 1.4142 * 0.5774, about -1.305.
        EXPECT_NEAR(number("units[0].local[4]"), m[4] + m[0] * tanSkew, 1e-5);
        EXPECT_NEAR(number("units[0].local[5]"), m[5] + m[1] * tanSkew, 1e-5);
    }
}

TEST_F(NodeProxyTest, a_script_owned_three_level_tree_gets_the_world_matrices_glm_gives) {
    struct NodeTRS { float position[3]; float axisAngle[4]; float scale[3]; bool is3D; };
    const NodeTRS trs[] = {{{10, 20, 5}, {0, 0, 1, 0.5f}, {2, 2, 1}, false},
                           {{3, -4, 7}, {0, 1, 0, 0.25f}, {1, 0.5f, 3}, true},
                           {{-1, 2, 0.5f}, {1, 0, 0, 1.0f}, {0.5f, 1, 1}, true}};
    std::vector<glm::mat4> locals;
    for (uint32_t i = 0; i < 3; ++i) {
        const NodeTRS& t = trs[i];
        glm::quat q = glm::angleAxis(t.axisAngle[3], glm::vec3(t.axisAngle[0], t.axisAngle[1], t.axisAngle[2]));
        char code[512];
        // Nine significant digits bring a float back exactly, so script and GLM start from the
        // same values. Each node has ten trs numbers, so node 2 starts at 20.
        std::snprintf(code, sizeof(code),
                      "units[0].trs.set([%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g], %u);"
                      "units[0].is3D[%u] = %d; units[0].dirty[%u] = 0x4 | 0x8 | 0x20;",
                      t.position[0], t.position[1], t.position[2], q.x, q.y, q.z, q.w, t.scale[0], t.scale[1],
                      t.scale[2], i * 10, i, t.is3D ? 1 : 0, i);
        eval(code);
        // A 2D node's matrix ignores its z position and z scale, so the root's z of 5 counts as 0
        // here.
        glm::vec3 position(t.position[0], t.position[1], t.is3D ? t.position[2] : 0.0f);
        glm::vec3 scale(t.scale[0], t.scale[1], t.is3D ? t.scale[2] : 1.0f);
        locals.push_back(glm::translate(glm::mat4(1), position) * glm::mat4_cast(q) * glm::scale(glm::mat4(1), scale));
    }
    NodeProxy* root = proxy(0);
    NodeProxy* child = proxy(1);
    NodeProxy* grandchild = proxy(2);
    setParent(child, 1, 0);
    setParent(grandchild, 2, 1);
    // The collections run after the proxies are bound and before the visit, so the visit has to
    // work on arrays that have lived through them.
    for (int i = 0; i < 3; ++i) {
        eval("var garbage = []; for (var i = 0; i < 20000; ++i) garbage.push({i: i}); garbage = null;");
        collectGarbage();
    }
    NodeProxy::visit(root, nullptr, nullptr);
    const glm::mat4 worlds[] = {locals[0], locals[0] * locals[1], locals[0] * locals[1] * locals[2]};
    for (uint32_t node = 0; node < 3; ++node) {
        const float* expected = glm::value_ptr(worlds[node]);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(number("units[0].world[" + std::to_string(node * 16 + k) + "]"), expected[k], 1e-4)
                << "node " << node << " element " << k;
    }
    // The visit clears the request bits 0x4 and 0x8 and leaves 0x40000000 set.
    EXPECT_EQ(number("units[0].dirty[2] & 0x4000000c"), double(0x40000000));

    korrin::Vec3 position;
    grandchild->getWorldPosition(position);
    const glm::vec4 origin = worlds[2] * glm::vec4(0, 0, 0, 1);
    // getWorldPosition walks the trs values, in which a 2D root still has its z.
    glm::mat4 rootWithZ = glm::translate(glm::mat4(1), glm::vec3(10, 20, 5)) *
                          glm::mat4_cast(glm::angleAxis(0.5f, glm::vec3(0, 0, 1))) * glm::scale(glm::mat4(1), glm::vec3(2, 2, 1));
    const glm::vec4 walked = rootWithZ * locals[1] * locals[2] * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(position.x, walked.x, 1e-4);
    EXPECT_NEAR(position.y, walked.y, 1e-4);
    EXPECT_NEAR(position.z, walked.z, 1e-4);
    // The root turns about z only, so its extra z of 5 shifts the walked z by 5 and leaves x as it
    // was.
    EXPECT_NEAR(origin.x, walked.x, 1e-4) << "x and y agree with the world matrix";
}

}  // namespace
