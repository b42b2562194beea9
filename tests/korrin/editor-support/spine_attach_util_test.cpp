// Scene nodes attached to skeleton bones: which nodes a skeleton binds (level
// by level below "ATTACHED_NODE_TREE"), the world matrices the real-time and
// cache-mode syncs give them, and nodes the scripts destroy in between.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "renderer/NodeProxy.h"
#include "support/NodeMemoryTestSupport.h"

namespace korrin::testing {
namespace {

using renderer::NodeProxy;

// root at (5, 0); hip rotated 90 degrees at (10, 20) in root; hand under hip; tail a second root child.
const char* const kBones = R"({"bones":[{"name":"root","x":5},{"name":"hip","parent":"root","x":10,"y":20,"rotation":90},
{"name":"hand","parent":"hip","x":3},{"name":"tail","parent":"root","y":-4}]})";

// Owns the skeleton data, the skeleton and every node a test makes, so a test can go on reading a
// node after it was destroyed or the utility let it go. Utilities are made and released by the
// tests themselves, before TearDown releases the nodes.
class SpineAttachUtilTest : public NodeMemoryTest {
protected:
    void SetUp() override {
        NodeMemoryTest::SetUp();
        makeUnit(0, 16);
        atlas = std::make_unique<spine::Atlas>("", 0, "", nullptr);
        spine::SkeletonJson reader(atlas.get());
        data.reset(reader.readSkeletonData(kBones));
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs,
        // so it must cope with an empty skeleton.
        ASSERT_TRUE(data) << reader.getError().buffer();
        skeleton = std::make_unique<spine::Skeleton>(data.get());
        // World values exist only after this call. Root has no rotation, so hip lands at (5 + 10,
        // 0 + 20) = (15, 20).
        skeleton->updateWorldTransform();
        skeletonNode = node("skeleton");
        skeletonNode->updateWorldMatrix(Mat4::IDENTITY);
    }
    void TearDown() override {
        // Each node still has the reference it was created with, destroyed ones included; it goes
        // before the base fixture's own teardown.
        for (NodeProxy* made : nodes) made->release();
        nodes.clear();
        // The skeleton points into the data, so it goes first.
        skeleton.reset();
        data.reset();
        NodeMemoryTest::TearDown();
    }

    // A node of unit 0 (each its own index), optionally a child of parent.
    NodeProxy* node(const std::string& name, NodeProxy* parent = nullptr) {
        // The list size serves as the index in the unit and as the id: the third node made gets
        // index 2 and id2. Nodes must therefore stay in the list for the whole test, or an index
        // would be handed out twice.
        auto* made = new NodeProxy(0, static_cast<uint32_t>(nodes.size()), "id" + std::to_string(nodes.size()), name);
        EXPECT_TRUE(made->isValid());
        if (parent) parent->addChild(made);
        nodes.push_back(made);
        return made;
    }
    // The tree root and a chain of bone nodes named after the given bones.
    NodeProxy* tree() { return node("ATTACHED_NODE_TREE", skeletonNode); }
    NodeProxy* boneNode(const std::string& bone, NodeProxy* parent) { return node("ATTACHED_NODE:" + bone, parent); }

    // Returns a copy, so a comparison sees the list as it was at the call, whatever a later sync
    // does to it.
    static std::vector<NodeProxy*> bound(const spine::AttachUtilBase& util) { return util.getAttachedNodes(); }

    std::unique_ptr<spine::Atlas> atlas;
    std::unique_ptr<spine::SkeletonData> data;
    std::unique_ptr<spine::Skeleton> skeleton;
    NodeProxy* skeletonNode = nullptr;
    std::vector<NodeProxy*> nodes;
};

// Elements are column-major: 0 and 1 start the first column, 12 and 13 are the translation. A
// mismatch does not stop the loop, so one run reports every wrong element.
void expectMatrix(const Mat4& actual, const Mat4& expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4) << what << " element " << i;
}

TEST_F(SpineAttachUtilTest, nodes_bind_level_by_level_down_the_bone_tree) {
    NodeProxy* root = tree();
    NodeProxy* rootBone = boneNode("root", root);
    NodeProxy* hip = boneNode("hip", rootBone);
    NodeProxy* hand = boneNode("hand", hip);
    NodeProxy* tail = boneNode("tail", rootBone);
    boneNode("hand", rootBone);  // a hand node outside its parent's node is never looked at

    auto* util = new spine::RealTimeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    EXPECT_EQ(util->getAttachedRootNode(), root);
    // The JSON order fixes the entries: root 0, hip 1, hand 2, tail 3.
    EXPECT_EQ(bound(*util), (std::vector<NodeProxy*>{rootBone, hip, hand, tail})) << "entry i is bone i";
    EXPECT_FALSE(root->isUpdateWorldMatrixEnabled());
    EXPECT_EQ(root->getTraverseHandle(), &NodeProxy::visit) << "the attached subtree transforms itself below the root";
    EXPECT_FALSE(hand->isUpdateWorldMatrixEnabled());
    EXPECT_GT(hand->getReferenceCount(), 1u) << "a bound node is retained";

    // Without the hip node, the hand node is not found even where it exists.
    hip->getParent()->removeChild(hip);
    NodeProxy* strayHand = boneNode("hand", rootBone);
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    // The gaps stay as null entries so that tail keeps index 3, its bone index.
    EXPECT_EQ(bound(*util), (std::vector<NodeProxy*>{rootBone, nullptr, nullptr, tail}));
    (void)strayHand;

    util->associateAttachedNode(nullptr, skeletonNode);
    EXPECT_TRUE(bound(*util).empty()) << "a re-association first drops the old bindings";
    EXPECT_EQ(util->getAttachedRootNode(), nullptr);
    util->release();
}

TEST_F(SpineAttachUtilTest, a_skeleton_node_without_a_live_tree_root_binds_nothing) {
    auto* util = new spine::RealTimeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    EXPECT_EQ(util->getAttachedRootNode(), nullptr);
    NodeProxy* root = tree();
    boneNode("root", root);
    root->destroyImmediately();
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    EXPECT_EQ(util->getAttachedRootNode(), nullptr) << "a destroyed root is not used";
    EXPECT_TRUE(bound(*util).empty());
    util->syncAttachedNode(skeletonNode, skeleton.get());  // nothing to move, nothing touched
    util->release();
}

TEST_F(SpineAttachUtilTest, real_time_sync_sets_root_times_bone_world_matrices) {
    NodeProxy* root = tree();
    NodeProxy* rootBone = boneNode("root", root);
    NodeProxy* hip = boneNode("hip", rootBone);
    auto* util = new spine::RealTimeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);

    // An identity skeleton node: root bone at (5, 0) is a pure translation.
    util->syncAttachedNode(skeletonNode, skeleton.get());
    Mat4 translation = Mat4::IDENTITY;
    translation.m[12] = 5;
    expectMatrix(rootBone->getWorldMatrix(), translation, "root bone");
    const spine::Bone& hipBone = *skeleton->findBone("hip");
    EXPECT_NEAR(hipBone.getWorldX(), 15, 1e-4);
    EXPECT_NEAR(hipBone.getWorldY(), 20, 1e-4);
    expectMatrix(hip->getWorldMatrix(),
                 spine::boneMatrix(hipBone.getA(), hipBone.getB(), hipBone.getC(), hipBone.getD(), 15, 20), "hip");
    // At 90 degrees a = cos = 0 and c = sin = 1, while b = -1. A transposed matrix would put b
    // here and give -1.
    EXPECT_NEAR(hip->getWorldMatrix().m[1], 1, 1e-4) << "x' = a x + b y + wx: column 0 holds (a, c)";

    // A moved skeleton node: the root takes its matrix and every node is root x bone.
    Mat4 nodeMatrix;
    Mat4::createTranslation(100, 50, 0, &nodeMatrix);
    Mat4 scale;
    Mat4::createScale(2, 2, 1, &scale);
    // Scale applies first, then the translation: a point x goes to 100 + 2x, not to 2(100 + x).
    nodeMatrix = nodeMatrix * scale;
    skeletonNode->updateWorldMatrix(nodeMatrix);
    // This changes only the local rotation; without the world update after it the sync would still
    // see the bone turned by 90 degrees.
    skeleton->findBone("hip")->setRotation(0);
    skeleton->updateWorldTransform();
    util->syncAttachedNode(skeletonNode, skeleton.get());
    expectMatrix(root->getWorldMatrix(), nodeMatrix, "tree root");
    Mat4 hipExpected = Mat4::IDENTITY;
    // With the rotation gone the hip matrix is diagonal: scale 2 on x and y, and its origin (15,
    // 20) lands at (130, 90).
    hipExpected.m[0] = hipExpected.m[5] = 2;
    hipExpected.m[12] = 100 + 2 * 15;
    hipExpected.m[13] = 50 + 2 * 20;
    expectMatrix(hip->getWorldMatrix(), hipExpected, "hip after the bone and the node moved");
    EXPECT_TRUE(hip->isVisitEnabled());
    util->release();
}

TEST_F(SpineAttachUtilTest, destroyed_nodes_are_dropped_at_the_next_sync) {
    NodeProxy* root = tree();
    NodeProxy* rootBone = boneNode("root", root);
    NodeProxy* hip = boneNode("hip", rootBone);
    NodeProxy* tail = boneNode("tail", rootBone);
    auto* util = new spine::RealTimeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    // Four entries for three bone nodes: hand has no node, but its null entry is needed to keep
    // tail at index 3.
    ASSERT_EQ(bound(*util).size(), 4u);

    hip->destroyImmediately();
    // Taken after the destroy, which may change the count itself, so the difference measured below
    // is the sync's alone.
    const auto hipReferences = hip->getReferenceCount();
    util->syncAttachedNode(skeletonNode, skeleton.get());
    EXPECT_EQ(bound(*util), (std::vector<NodeProxy*>{rootBone, nullptr, nullptr, tail})) << "a destroyed node's entry empties";
    EXPECT_EQ(hip->getReferenceCount(), hipReferences - 1) << "and its reference goes";

    tail->destroyImmediately();
    util->syncAttachedNode(skeletonNode, skeleton.get());
    // Entries 1 to 3 are now all null and are trimmed, leaving a list of one; before, tail at
    // index 3 kept the nulls in front of it.
    EXPECT_EQ(bound(*util), (std::vector<NodeProxy*>{rootBone})) << "the list is cut after the last live entry";

    root->destroyImmediately();
    util->syncAttachedNode(skeletonNode, skeleton.get());
    EXPECT_EQ(util->getAttachedRootNode(), nullptr) << "a destroyed root disables the utility";
    util->release();
}

TEST_F(SpineAttachUtilTest, a_real_time_node_past_the_skeletons_bones_is_hidden_and_let_go) {
    NodeProxy* root = tree();
    NodeProxy* rootBone = boneNode("root", root);
    boneNode("hip", rootBone);
    NodeProxy* tail = boneNode("tail", rootBone);
    auto* util = new spine::RealTimeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);

    // The same nodes synced against a skeleton of one bone.
    const char* oneBone = R"({"bones":[{"name":"root"}]})";
    spine::SkeletonJson reader(atlas.get());
    std::unique_ptr<spine::SkeletonData> smallData(reader.readSkeletonData(oneBone));
    spine::Skeleton small(smallData.get());
    small.updateWorldTransform();
    // The bindings still come from the four-bone skeleton, so entries 1 to 3 have no bone to
    // follow. The real-time sync drops them instead of waiting for the bones to come back.
    util->syncAttachedNode(skeletonNode, &small);
    EXPECT_EQ(bound(*util), (std::vector<NodeProxy*>{rootBone}));
    EXPECT_FALSE(tail->isVisitEnabled()) << "an unbound node is hidden";
    util->release();
}

TEST_F(SpineAttachUtilTest, cache_mode_sync_uses_the_frames_bone_matrices_and_keeps_nodes_beyond_them) {
    NodeProxy* root = tree();
    NodeProxy* rootBone = boneNode("root", root);
    NodeProxy* hip = boneNode("hip", rootBone);
    NodeProxy* tail = boneNode("tail", rootBone);
    auto* util = new spine::CacheModeAttachUtil();
    util->associateAttachedNode(skeleton.get(), skeletonNode);
    Mat4 nodeMatrix;
    Mat4::createTranslation(7, 8, 0, &nodeMatrix);
    skeletonNode->updateWorldMatrix(nodeMatrix);

    // Two matrices for a four-entry list: index 0 is root, index 1 is hip turned by 90 degrees.
    // This sync takes no skeleton, so hip goes to (3, 4) below the node and not to (15, 20).
    const std::vector<Mat4> frameBones = {spine::boneMatrix(1, 0, 0, 1, 10, 20), spine::boneMatrix(0, -1, 1, 0, 3, 4)};
    util->syncAttachedNode(skeletonNode, frameBones);
    expectMatrix(rootBone->getWorldMatrix(), spine::boneMatrix(1, 0, 0, 1, 17, 28), "root bone: a translation by (10, 20) after the node's");
    expectMatrix(hip->getWorldMatrix(), nodeMatrix * frameBones[1], "hip");
    EXPECT_FALSE(tail->isVisitEnabled()) << "a bone beyond the frame's matrices hides its node";
    // Unlike the real-time sync, this one does not trim the list, because a later frame may hold
    // the bone again.
    EXPECT_EQ(bound(*util).size(), 4u) << "but keeps it bound";
    EXPECT_EQ(bound(*util)[3], tail);

    // Four matrices now reach index 3, so tail is driven again without a new association.
    util->syncAttachedNode(skeletonNode, std::vector<Mat4>(4, Mat4::IDENTITY));
    EXPECT_TRUE(tail->isVisitEnabled()) << "and shows it again once the frame has the bone";
    util->release();
}

}  // namespace
}  // namespace korrin::testing
