/*
 * Binds scene nodes to bones by name and moves them along with the bones. associateAttachedNode
 * fills three parallel lists, one entry per bone of the armature and its child armatures, so that
 * index i means the same bone in each. The sync methods then place the tree root first and go
 * through the entries in order, taking the matrices from live bones or from a baked frame. Node
 * references taken while binding are given back by releaseAttachedNodes, by a sync that drops an
 * entry, or by placeRoot for the root.
 */
#include "korrin/editor-support/dragonbones/AttachUtil.h"

#include <map>
#include <string>

#include "base/math/Mat4.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "renderer/NodeProxy.h"

namespace dragonBones {

namespace {

using korrin::renderer::NodeProxy;

const char* const kAttachedRootName = "ATTACHED_NODE_TREE";
const char* const kAttachedNodePrefix = "ATTACHED_NODE:";

// The bindings of the association in progress (cleared at its start).
std::map<const Bone*, NodeProxy*>& boneToNode() {
    // Entries are meaningful just while an association runs; later the map may still hold pointers
    // to bones and nodes that are gone.
    static auto* map = new std::map<const Bone*, NodeProxy*>();
    return *map;
}

NodeProxy* boundNode(const Bone* bone) {
    auto it = boneToNode().find(bone);
    return it == boneToNode().end() ? nullptr : it->second;
}

}  // namespace

AttachUtilBase::~AttachUtilBase() { releaseAttachedNodes(); }

// A parent node was retained once for each entry that names it, so it is released once per entry
// too.
void AttachUtilBase::releaseAttachedNodes() {
    _bones.clear();
    for (NodeProxy* node : _parentNodes) {
        if (node) node->release();
    }
    _parentNodes.clear();
    for (NodeProxy* node : _attachedNodes) {
        if (node) node->release();
    }
    _attachedNodes.clear();
    if (_attachedRootNode) _attachedRootNode->release();
    _attachedRootNode = nullptr;
}

void AttachUtilBase::associateAttachedNode(Armature* armature, NodeProxy* node) {
    releaseAttachedNodes();
    if (!node) return;
    NodeProxy* root = node->getChildByName(kAttachedRootName);
    if (!root || !root->isValid()) return;
    root->retain();
    _attachedRootNode = root;
    root->enableUpdateWorldMatrix(false);
    root->switchTraverseToVisit();
    boneToNode().clear();
    if (armature) associateArmature(armature);
}

// Pushes to all three lists for every bone, with null where no node matches, to keep the indices
// aligned with the baked bone order. Looking up a parent's node relies on getBones listing parents
// before their children.
void AttachUtilBase::associateArmature(Armature* armature) {
    NodeProxy* armatureNode = _attachedRootNode;
    // A child armature lives in the space of the bone that holds its slot. If that bone has no
    // node, the child's root bones stay unbound.
    if (Slot* holder = armature->getParent()) armatureNode = boundNode(holder->getParent());

    for (Bone* bone : armature->getBones()) {
        _bones.emplace_back(bone);
        NodeProxy* parentNode = bone->getParent() ? boundNode(bone->getParent()) : armatureNode;
        NodeProxy* attached = nullptr;
        if (parentNode) {
            NodeProxy* found = parentNode->getChildByName(kAttachedNodePrefix + bone->getName());
            if (found && found->isValid()) {
                found->enableUpdateWorldMatrix(false);
                found->retain();
                boneToNode()[bone] = found;
                attached = found;
            }
        }
        _attachedNodes.push_back(attached);
        if (armatureNode) armatureNode->retain();
        // The armature's node is stored, not the parent bone's, because a bone's global matrix is
        // already relative to its armature.
        _parentNodes.push_back(armatureNode);
    }
    // Children come after the whole bone loop, since they look up their holder bone's node in the
    // map.
    for (Slot* slot : armature->getSlots()) {
        if (Armature* child = slot->getChildArmature()) associateArmature(child);
    }
}

bool AttachUtilBase::placeRoot(NodeProxy* displayNode) {
    if (!displayNode || !_attachedRootNode) return false;
    if (!_attachedRootNode->isValid()) {
        _attachedRootNode->release();
        _attachedRootNode = nullptr;
        return false;
    }
    // Must happen before the bound nodes are placed, as their matrices are multiplied onto this
    // one.
    _attachedRootNode->updateWorldMatrix(displayNode->getWorldMatrix());
    return true;
}

// Entry i must not be null; both callers test that first.
bool AttachUtilBase::dropDestroyedNode(std::size_t i) {
    NodeProxy* node = _attachedNodes[i];
    if (node->isValid()) return false;
    node->release();
    _attachedNodes[i] = nullptr;
    return true;
}

void AttachUtilBase::placeNode(std::size_t i, const korrin::Mat4& matrix) {
    NodeProxy* node = _attachedNodes[i];
    // Undoes the hiding done by an earlier cache-mode sync whose frame had no such bone.
    node->enableVisit(true);
    korrin::Mat4 world;
    const NodeProxy* parent = i < _parentNodes.size() ? _parentNodes[i] : nullptr;
    if (parent) korrin::Mat4::multiply(parent->getWorldMatrix(), matrix, &world);
    else world = matrix;
    node->updateWorldMatrix(world);
}

void RealTimeAttachUtil::syncAttachedNode(NodeProxy* displayNode) {
    if (!placeRoot(displayNode)) return;
    std::ptrdiff_t last = -1;
    // Ascending order matters: the node holding a child armature comes before that armature's
    // bones, so its world matrix is up to date when they use it.
    for (std::size_t i = 0; i < _attachedNodes.size(); ++i) {
        NodeProxy* node = _attachedNodes[i];
        if (!node || dropDestroyedNode(i)) continue;
        Bone* bone = i < _bones.size() ? _bones[i].get() : nullptr;
        if (!bone) {
            // The armature went back to the pool (or was freed) while bound.
            node->enableVisit(false);
            node->release();
            _attachedNodes[i] = nullptr;
            if (i < _bones.size()) _bones[i].reset();
            continue;
        }
        // The same flip is applied when a frame is baked, so both modes place nodes alike.
        placeNode(i, flippedMatrix(bone->globalTransformMatrix));
        last = static_cast<std::ptrdiff_t>(i);
    }
    // Cuts the empty tail so later syncs skip it. Entries node, null, node, null leave last at 2
    // and a size of 3; with no node left the size becomes 0.
    _attachedNodes.resize(static_cast<std::size_t>(last + 1), nullptr);
}

// A node without a baked bone is hidden but stays bound, so a later frame can show it again. A
// null frame hides every bound node.
void CacheModeAttachUtil::syncAttachedNode(NodeProxy* displayNode, const ArmatureCache::FrameData* frame) {
    if (!placeRoot(displayNode)) return;
    const std::size_t boneCount = frame ? frame->getBoneCount() : 0;
    std::ptrdiff_t last = -1;
    for (std::size_t i = 0; i < _attachedNodes.size(); ++i) {
        NodeProxy* node = _attachedNodes[i];
        if (!node || dropDestroyedNode(i)) continue;
        if (i < boneCount) placeNode(i, frame->bone(i).globalTransformMatrix);
        else node->enableVisit(false);
        last = static_cast<std::ptrdiff_t>(i);
    }
    _attachedNodes.resize(static_cast<std::size_t>(last + 1), nullptr);
}

}  // namespace dragonBones
