// Scene nodes hung on skeleton bones. Under the skeleton's node the scripts
// build a child "ATTACHED_NODE_TREE" whose subtree mirrors the bone tree with
// nodes named "ATTACHED_NODE:" + bone name. associateAttachedNode binds those
// nodes to the bones once; the displays then set each bound node's world
// matrix from its bone at the end of every render, so what hangs there
// follows the animation. RealTimeAttachUtil reads the live bones,
// CacheModeAttachUtil the bone matrices of a baked frame.
//
// Design decisions:
// - Entry i of the bound list belongs to bone i; a node is found only below
//   the node of its parent bone, level by level.
// - A node the scripts destroyed (its node memory gone) is dropped at the
//   next sync; a destroyed tree root disables the utility until the next
//   association.
//
// Threading: main thread only.
#pragma once

#include <vector>

#include "base/Ref.h"
#include "base/math/Mat4.h"

namespace korrin::renderer {
class NodeProxy;
}

namespace spine {

class Skeleton;

class AttachUtilBase : public korrin::Ref {
public:
    AttachUtilBase() = default;
    ~AttachUtilBase() override;

    // Drops every binding, then binds the nodes found under nodeProxy's tree root.
    virtual void associateAttachedNode(Skeleton* skeleton, korrin::renderer::NodeProxy* nodeProxy);
    void releaseAttachedNodes();

    const std::vector<korrin::renderer::NodeProxy*>& getAttachedNodes() const { return attachedNodes; }
    korrin::renderer::NodeProxy* getAttachedRootNode() const { return attachedRootNode; }

protected:
    // Step 1 of both syncs: false when there is nothing to move (a destroyed
    // root is let go); otherwise the root takes the skeleton node's world matrix.
    bool syncRoot(korrin::renderer::NodeProxy* nodeProxy, korrin::Mat4& rootMatrix);
    // Empties entry i when its node was destroyed; true when it still holds a node.
    bool keepEntry(size_t i);

    std::vector<korrin::renderer::NodeProxy*> attachedNodes;
    korrin::renderer::NodeProxy* attachedRootNode = nullptr;
};

class RealTimeAttachUtil : public AttachUtilBase {
public:
    void syncAttachedNode(korrin::renderer::NodeProxy* nodeProxy, Skeleton* skeleton);
};

class CacheModeAttachUtil : public AttachUtilBase {
public:
    // boneMatrices: one per bone in bone order (a baked frame's bones).
    void syncAttachedNode(korrin::renderer::NodeProxy* nodeProxy, const std::vector<korrin::Mat4>& boneMatrices);
};

// The bone's world transform as a column-major 4x4 matrix.
korrin::Mat4 boneMatrix(float a, float b, float c, float d, float worldX, float worldY);

}  // namespace spine
