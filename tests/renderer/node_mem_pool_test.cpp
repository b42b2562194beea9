// Node memory shared with scripts (arrays made in V8): unit table growth,
// rebinding, removal, small arrays that stay put across forced collections,
// and node proxies re-pointed when the scripts rebind a unit's arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "korrin/scripting/js-bindings/jswrapper/v8/Object.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "support/NodeMemoryTestSupport.h"

namespace {

using namespace korrin::renderer;
using korrin::testing::NodeMemoryTest;

// Checks the native view of node arrays that scripts own. Tests change the script's units with
// eval() and then, where an array was replaced and not merely written to, pass it on with
// bindCommon() or bindNodes(). A unit has a common part and a node part, bound and removed
// separately, so tests on whole units handle both. In this test four units exist when id 5 is
// tried, which would leave a gap at 4.
TEST_F(NodeMemoryTest, units_append_at_the_end_fill_empty_slots_and_ignore_ids_beyond) {
    for (uint32_t id = 0; id < 3; ++id) makeUnit(id, 2);
    makeUnit(3, 2);
    EXPECT_NE(pool->getCommonUnit(3), nullptr) << "id = size appends";
    eval("units[5] = makeUnit(2);");
    bindCommon(5);
    bindNodes(5);
    EXPECT_EQ(pool->getCommonUnit(5), nullptr) << "id > size is ignored";
    EXPECT_EQ(pool->getUnit(5), nullptr);

    pool->removeCommonData(1);
    pool->removeNodeData(1);
    EXPECT_EQ(pool->getCommonUnit(1), nullptr);
    EXPECT_EQ(usedIDs(), (std::vector<uint32_t>{0, 2, 3}));
    // Removing an already empty slot, or an id past the table, must leave the table as it is.
    pool->removeCommonData(1);
    pool->removeCommonData(40);
    bindCommon(1);
    bindNodes(1);
    EXPECT_EQ(usedIDs(), (std::vector<uint32_t>{0, 2, 3, 1})) << "recreated in its slot, listed last";
    EXPECT_EQ(pool->getUnit(1)->unitID, 1u);
}

TEST_F(NodeMemoryTest, in_use_flags_are_read_from_the_common_arrays) {
    makeUnit(0, 3);
    UnitCommon* unit = pool->getCommonUnit(0);
    EXPECT_TRUE(unit->isInUse());
    EXPECT_EQ(unit->getNodeCount(), 3u);
    // Written after binding and seen without another bind, because the unit reads the script's
    // memory. sign[3] is the flag of node 1, not of node 3, and node 0 keeps its own.
    eval("units[0].data[1] = 0; units[0].sign[3] = 0;");
    EXPECT_FALSE(unit->isInUse());
    EXPECT_TRUE(unit->isNodeInUse(0));
    EXPECT_FALSE(unit->isNodeInUse(1));
    EXPECT_FALSE(unit->isNodeInUse(3)) << "past the array";
}

TEST_F(NodeMemoryTest, rebinding_releases_the_old_array_and_uses_the_new_one) {
    makeUnit(0, 1);
    UnitNode* unit = pool->getUnit(0);
    se::Object* bound[UnitNode::ARRAY_COUNT];
    for (size_t i = 0; i < UnitNode::ARRAY_COUNT; ++i) bound[i] = unit->arrays[i].getObject();
    se::Object* oldTrs = bound[UnitNode::TRS];
    // A root keeps the script object from being collected, and a reference keeps its native
    // wrapper alive. The binding holds one of each, so both counts must drop by one on
    // replacement.
    const uint32_t roots = oldTrs->getRootCount();
    const int32_t references = oldTrs->getRefCount();
    pool->updateNodeData(0, bound[0], bound[1], bound[2], bound[3], bound[4], bound[5], bound[6], bound[7], bound[8],
                         bound[9], bound[10]);
    EXPECT_EQ(oldTrs->getRootCount(), roots) << "the same objects change nothing";
    EXPECT_EQ(oldTrs->getRefCount(), references);

    eval("units[0].trs = new Float32Array(10);");
    bindNodes(0);
    EXPECT_EQ(oldTrs->getRootCount(), roots - 1) << "the old array is unrooted";
    EXPECT_EQ(oldTrs->getRefCount(), references - 1) << "and released";
    EXPECT_NE(unit->arrays[UnitNode::TRS].getObject(), oldTrs);
    // Writing after the bind shows that the memory is shared: a copy made while binding would
    // still hold 0.
    eval("units[0].trs[0] = 7;");
    float first = 0;
    std::memcpy(&first, unit->arrays[UnitNode::TRS].getData(), 4);
    EXPECT_EQ(first, 7.0f);
}

// V8 can keep the data of a small typed array inside its movable heap, so an address handed to
// native code must be one that a collection leaves alone.
TEST_F(NodeMemoryTest, a_small_array_keeps_its_address_across_forced_collections) {
    eval("var small = new Uint32Array(1);");
    TypedArrayBinding binding;
    binding.bind(array("small"));
    uint8_t* address = binding.getData();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(binding.getLength(), 4u);
    for (int i = 0; i < 3; ++i) {
        // Gives the collector short-lived objects to clear, and so a reason to move what survives.
        eval("var garbage = []; for (var i = 0; i < 20000; ++i) garbage.push({i: i}); garbage = null;");
        collectGarbage();
    }
    eval("small[0] = 0xCAFE;");
    uint32_t value = 0;
    std::memcpy(&value, address, 4);
    EXPECT_EQ(value, 0xCAFEu) << "native code reads the script's write at the address it was given";
    EXPECT_EQ(binding.getData(), address);
}

TEST_F(NodeMemoryTest, proxies_follow_rebound_arrays_and_go_invalid_with_removed_ones) {
    makeUnit(0, 2);
    korrin::Ref* kept = nullptr;
    auto* proxy = new NodeProxy(0, 1, "id", "node");
    kept = proxy;
    ASSERT_TRUE(proxy->isValid());
    // A node has 10 floats in trs, so node 1 starts at offset 10.
    eval("units[0].trs.set([1, 2, 3, 0, 0, 0, 1, 1, 1, 1], 10); units[0].dirty[1] = 0x4 | 0x8 | 0x20;");

    // The scripts grow the unit: new arrays with the old contents.
    eval("var u = units[0]; for (var k of ['dirty', 'trs', 'local', 'world', 'parent', 'z', 'cull', 'opacity',"
         " 'is3D', 'node', 'skew']) { var grown = new u[k].constructor(u[k].length * 2); grown.set(u[k]); u[k] = grown; }");
    // The proxy is not told of the change; it has to follow the unit to the new arrays. Doubling
    // keeps every node's offset, so node 1 stays at 10 in trs and 16 in world.
    bindNodes(0);
    // Collects after the rebind, when the unit no longer holds the old arrays. A proxy still
    // pointing at them would leave the new world array unwritten.
    collectGarbage();
    NodeProxy::resetRenderOrder();
    NodeProxy::visit(proxy, nullptr, nullptr);
    // Node 1's matrix starts at 16, with its translation in elements 12 to 14.
    EXPECT_EQ(number("units[0].world[16 + 12]"), 1.0);
    EXPECT_EQ(number("units[0].world[16 + 13]"), 2.0);
    EXPECT_EQ(number("units[0].world[16 + 14]"), 0.0) << "2D node: z does not count";
    EXPECT_EQ(number("units[0].dirty[1] & 0x40000000"), double(0x40000000)) << "world changed this frame";

    pool->removeNodeData(0);
    EXPECT_FALSE(proxy->isValid());
    NodeProxy::visit(proxy, nullptr, nullptr);  // nothing to touch, and nothing is touched
    // Gives back the reference that came with new, after the last use of the proxy.
    kept->release();
}

}  // namespace
