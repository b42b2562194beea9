// Scene nodes hung on the bones of a DragonBones armature. Under the
// display's node the scripts build a child "ATTACHED_NODE_TREE" whose subtree
// mirrors the bone tree with nodes named "ATTACHED_NODE:" + bone name;
// associateAttachedNode binds them to the bones of the armature and of its
// child armatures, and every render of the display sets each bound node's
// world matrix from its bone: from the live bones for the real-time display,
// from the drawn frame's baked bone matrices in cache mode.
//
// Design decisions:
// - Bones are held as handles: a bone that went back to the pool, or whose
//   memory is gone, is seen as gone without reading it.
// - The node that stands for a bone's armature space (the tree root or the
//   node of the bone holding a child armature) is held with one reference,
//   like the bound nodes, so a node the scripts destroy and release never
//   leaves a dangling parent for the nodes bound under it.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "base/Ref.h"
#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"

namespace korrin {
struct Mat4;
namespace renderer {
class NodeProxy;
}
}  // namespace korrin

namespace dragonBones {

class Armature;
class Bone;

class AttachUtilBase : public korrin::Ref {
public:
    ~AttachUtilBase() override;

    virtual void associateAttachedNode(Armature* armature, korrin::renderer::NodeProxy* node);
    void releaseAttachedNodes();

protected:
    using NodeProxy = korrin::renderer::NodeProxy;

    // First step of both syncs: false when nothing is to be placed. Places
    // the tree root on the display's node.
    bool placeRoot(NodeProxy* displayNode);
    // The node of entry i placed at parent node i's world matrix x the bone matrix.
    void placeNode(std::size_t i, const korrin::Mat4& boneMatrix);
    // A bound node the scripts destroyed is released and its entry cleared.
    bool dropDestroyedNode(std::size_t i);

    std::vector<ObjectHandle<Bone>> _bones;
    std::vector<NodeProxy*> _parentNodes;
    std::vector<NodeProxy*> _attachedNodes;
    NodeProxy* _attachedRootNode = nullptr;

private:
    void associateArmature(Armature* armature);
};

// Serves the real-time display from the live bones.
class RealTimeAttachUtil : public AttachUtilBase {
public:
    void syncAttachedNode(NodeProxy* displayNode);
};

// Serves the cache-mode display from the bone matrices of the drawn frame.
class CacheModeAttachUtil : public AttachUtilBase {
public:
    void syncAttachedNode(NodeProxy* displayNode, const ArmatureCache::FrameData* frame);
};

}  // namespace dragonBones
