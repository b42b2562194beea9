// Scene nodes on DragonBones bones: the "ATTACHED_NODE_TREE" subtree is bound
// level by level (a child armature's top bones under the node of the bone
// that holds it), each render places the bound nodes from the live bones or
// from the drawn frame's baked bones, destroyed nodes are released, and a
// bone that went back to the pool leaves its node alone.
#include "tests/korrin/editor-support/dragonbones/DragonBonesGLFixture.h"

#include "korrin/editor-support/dragonbones/AttachUtil.h"

namespace {

using namespace dragonbones_test;
using korrin::renderer::NodeProxy;

korrin::Mat4 boneMatrix(const Matrix& m) {
    korrin::Mat4 out;
    out.m[0] = m.a;
    out.m[1] = m.b;
    out.m[4] = -m.c;
    out.m[5] = -m.d;
    out.m[12] = m.tx;
    out.m[13] = m.ty;
    return out;
}

void expectMatrixNear(const korrin::Mat4& actual, const korrin::Mat4& expected, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], 1e-3) << what << " m" << i;
}

class AttachedNodesGLTest : public DragonBonesGLTest {
protected:
    // The display node at `base` with the tree under it; `names` are the bone
    // names whose nodes exist, each under the node of the entry named as its
    // parent (or under the tree root).
    struct Tree {
        NodeProxy* display;
        NodeProxy* root;
        std::map<std::string, NodeProxy*> bones;
        // References the util takes on a node beyond what the tree holds.
        uint32_t held(const std::string& name) const {
            NodeProxy* n = bones.at(name);
            return n->getReferenceCount() - (n->getParent() ? 2u : 1u);
        }
    };
    Tree tree(uint32_t base, const std::vector<std::pair<std::string, std::string>>& names) {
        Tree t;
        t.display = displayNode(base);
        korrin::Mat4 world;
        world.m[0] = 0.5f;
        world.m[5] = 2.0f;
        world.m[12] = 64.0f;
        world.m[13] = 32.0f;
        t.display->updateWorldMatrix(world);
        t.root = node(base + 1, "ATTACHED_NODE_TREE", t.display);
        uint32_t index = base + 2;
        for (const auto& [bone, parent] : names) {
            NodeProxy* under = parent.empty() ? t.root : t.bones.at(parent);
            t.bones[bone] = node(index++, "ATTACHED_NODE:" + bone, under);
        }
        return t;
    }
    static const std::vector<std::pair<std::string, std::string>>& fullTree() {
        static const std::vector<std::pair<std::string, std::string>> names = {
            {"root", ""}, {"arm", "root"}, {"hand", "arm"}, {"croot", "hand"}, {"ctip", "croot"}};
        return names;
    }
    // Where each bound node must be: the tree root's matrix (the display's)
    // x the bone matrix for the main armature's bones; the node of "hand" x
    // the bone matrix for the child armature's.
    void expectPlaced(const Tree& t, const std::map<std::string, korrin::Mat4>& bones) {
        const korrin::Mat4 display = t.display->getWorldMatrix();
        expectMatrixNear(t.root->getWorldMatrix(), display, "tree root");
        for (const char* name : {"root", "arm", "hand"}) {
            korrin::Mat4 expected;
            korrin::Mat4::multiply(display, bones.at(name), &expected);
            expectMatrixNear(t.bones.at(name)->getWorldMatrix(), expected, name);
        }
        const korrin::Mat4 hand = t.bones.at("hand")->getWorldMatrix();
        for (const char* name : {"croot", "ctip"}) {
            korrin::Mat4 expected;
            korrin::Mat4::multiply(hand, bones.at(name), &expected);
            expectMatrixNear(t.bones.at(name)->getWorldMatrix(), expected, name);
        }
    }
    static std::map<std::string, korrin::Mat4> liveBones(Armature* armature) {
        std::map<std::string, korrin::Mat4> out;
        for (Bone* bone : armature->getBones()) out[bone->getName()] = boneMatrix(bone->globalTransformMatrix);
        for (Bone* bone : armature->getSlot("holder")->getChildArmature()->getBones())
            out[bone->getName()] = boneMatrix(bone->globalTransformMatrix);
        return out;
    }
};

TEST_F(AttachedNodesGLTest, real_time_nodes_follow_bones_into_the_child_armature) {
    Tree t = tree(0, fullTree());
    KRArmatureDisplay* display = realTime(t.display);
    pose(display->getArmature(), 0.3f);
    step(display->getArmature(), ArmatureCache::FrameTime);
    auto* util = keep(new RealTimeAttachUtil());
    display->setAttachUtil(util);
    util->associateAttachedNode(display->getArmature(), t.display);
    EXPECT_EQ(t.held("ctip"), 1u) << "bound nodes are held";

    pass.displays = {display};
    renderFrame(assemblerOf(t.display));
    expectPlaced(t, liveBones(display->getArmature()));

    // The root bone moved to (10, 20) of the data, whose y axis points down: the official runtime,
    // posing y up as the scene, gives it (1, 0, 0, -1, 10, -20), so its node stands upright at
    // (10, -20) of the display: the display's matrix x (m0 = 1, m5 = 1, m12 = 10, m13 = -20).
    Bone* root = display->getArmature()->getBone("root");
    root->offset.x = 10.0f;
    root->offset.y = 20.0f;
    display->getArmature()->invalidUpdate();
    display->getArmature()->advanceTime(0.0f);
    renderFrame(assemblerOf(t.display));
    const korrin::Mat4 placed = t.bones["root"]->getWorldMatrix();
    EXPECT_FLOAT_EQ(placed.m[0], 0.5f);
    EXPECT_FLOAT_EQ(placed.m[5], 2.0f);
    EXPECT_FLOAT_EQ(placed.m[12], 64.0f + 0.5f * 10.0f);
    EXPECT_FLOAT_EQ(placed.m[13], 32.0f - 2.0f * 20.0f);
}

TEST_F(AttachedNodesGLTest, cache_mode_nodes_follow_the_baked_bones_as_real_time_ones_follow_live_bones) {
    Tree live = tree(0, fullTree());
    Tree cached = tree(8, fullTree());
    KRArmatureDisplay* realTimeDisplay = realTime(live.display);
    KRArmatureCacheDisplay* cacheDisplay = cacheMode(cached.display);
    pose(realTimeDisplay->getArmature(), 0.3f);
    pose(cacheDisplay->getArmature(), 0.3f);
    step(realTimeDisplay->getArmature(), ArmatureCache::FrameTime);
    auto* liveUtil = keep(new RealTimeAttachUtil());
    auto* cacheUtil = keep(new CacheModeAttachUtil());
    realTimeDisplay->setAttachUtil(liveUtil);
    cacheDisplay->setAttachUtil(cacheUtil);
    liveUtil->associateAttachedNode(realTimeDisplay->getArmature(), live.display);
    cacheUtil->associateAttachedNode(cacheDisplay->getArmature(), cached.display);

    pass.displays = {realTimeDisplay};
    cacheDisplay->playAnimation("idle", 1);
    MiddlewareManager::getInstance()->update(0.0f);
    renderFrame(assemblerOf(cached.display));
    expectPlaced(cached, liveBones(realTimeDisplay->getArmature()));
    for (const auto& [name, liveNode] : live.bones)
        expectMatrixNear(cached.bones[name]->getWorldMatrix(), liveNode->getWorldMatrix(), "cache mode " + name);
}

TEST_F(AttachedNodesGLTest, nodes_bind_only_under_the_node_of_their_parent_bone) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> names;
        std::vector<std::string> bound;
    };
    const Case cases[] = {
        {"root and arm", {{"root", ""}, {"arm", "root"}}, {"root", "arm"}},
        {"arm without root", {{"arm", ""}}, {}},
        {"child armature without hand", {{"root", ""}, {"arm", "root"}, {"croot", "arm"}}, {"root", "arm"}},
    };
    uint32_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t = tree(base, c.names);
        base += 8;
        KRArmatureDisplay* display = realTime(t.display);
        auto* util = keep(new RealTimeAttachUtil());
        util->associateAttachedNode(display->getArmature(), t.display);
        for (const auto& entry : t.bones) {
            const bool expected = std::find(c.bound.begin(), c.bound.end(), entry.first) != c.bound.end();
            EXPECT_EQ(t.held(entry.first) > 0, expected) << entry.first;
        }
        util->associateAttachedNode(display->getArmature(), nullptr);
        for (const auto& entry : t.bones) EXPECT_EQ(t.held(entry.first), 0u) << entry.first << " is let go";
    }
}

TEST_F(AttachedNodesGLTest, a_destroyed_node_is_released_at_the_next_sync) {
    Tree t = tree(0, fullTree());
    KRArmatureDisplay* display = realTime(t.display);
    auto* util = keep(new RealTimeAttachUtil());
    display->setAttachUtil(util);
    util->associateAttachedNode(display->getArmature(), t.display);
    NodeProxy* tip = t.bones["ctip"];
    tip->destroyImmediately();
    const uint32_t before = tip->getReferenceCount();
    pass.displays = {display};
    renderFrame(assemblerOf(t.display));
    EXPECT_EQ(tip->getReferenceCount(), before - 1) << "released";
    EXPECT_EQ(t.held("croot"), 1u) << "still bound";
}

// The armature is disposed while bound: its bones go back to the pool, or
// are freed when the pool is full; either way the nodes are let go untouched.
TEST_F(AttachedNodesGLTest, a_bone_back_in_the_pool_leaves_its_node_alone) {
    for (bool poolFull : {false, true}) {
        SCOPED_TRACE(poolFull ? "bones freed" : "bones pooled");
        if (poolFull) BaseObject::setMaxCount(Bone::getTypeIndex(), 0);
        Tree t = tree(poolFull ? 8 : 0, fullTree());
        KRArmatureDisplay* display = realTime(t.display);
        auto* util = keep(new RealTimeAttachUtil());
        util->associateAttachedNode(display->getArmature(), t.display);
        util->syncAttachedNode(t.display);
        const korrin::Mat4 before = t.bones["arm"]->getWorldMatrix();

        realTimeDisplays.clear();
        display->dispose();
        // The child armature goes back a step after its holder.
        KRFactory::getFactory()->update(0.0f);
        KRFactory::getFactory()->update(0.0f);
        korrin::Mat4 moved;
        moved.m[12] = 500.0f;
        t.display->updateWorldMatrix(moved);
        util->syncAttachedNode(t.display);
        expectMatrixNear(t.bones["arm"]->getWorldMatrix(), before, "arm");
        for (const char* name : {"root", "arm", "croot", "ctip"}) EXPECT_EQ(t.held(name), 0u) << name << " released";
        EXPECT_EQ(t.held("hand"), 2u) << "released as a bound node, kept as the child armature's space";
        BaseObject::setMaxCount(Bone::getTypeIndex(), 3000);
    }
}

}  // namespace
