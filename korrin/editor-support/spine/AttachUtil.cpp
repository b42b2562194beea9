/*
 * Binds scene nodes to skeleton bones by name and moves them with the bones. Association walks the
 * bone list once and fills a list parallel to it, holding a reference on the root and on each node
 * found. Each sync first gives the root the skeleton node's world matrix, then sets every
 * remaining node to that matrix times its bone's. Association has to come first, since without a
 * bound root the syncs return at once.
 */
#include "korrin/editor-support/spine/AttachUtil.h"

#include <string>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "renderer/NodeProxy.h"

namespace spine {

using korrin::renderer::NodeProxy;

namespace {
const char* const kTreeRootName = "ATTACHED_NODE_TREE";
const char* const kNodePrefix = "ATTACHED_NODE:";

bool destroyed(const NodeProxy* node) { return !node->isValid(); }
}  // namespace

// The 2x2 part is stored by columns, so a and c fill the first and b and d the second. A point (x,
// y) lands at (a*x + b*y + worldX, c*x + d*y + worldY).
korrin::Mat4 boneMatrix(float a, float b, float c, float d, float worldX, float worldY) {
    korrin::Mat4 matrix = korrin::Mat4::IDENTITY;
    matrix.m[0] = a;
    matrix.m[1] = c;
    matrix.m[4] = b;
    matrix.m[5] = d;
    matrix.m[12] = worldX;
    matrix.m[13] = worldY;
    return matrix;
}

AttachUtilBase::~AttachUtilBase() { releaseAttachedNodes(); }

void AttachUtilBase::releaseAttachedNodes() {
    for (NodeProxy* node : attachedNodes)
        if (node) node->release();
    // Emptying the list and nulling the root lets this run again, from a new association or the
    // destructor, without releasing a node twice.
    attachedNodes.clear();
    if (attachedRootNode) attachedRootNode->release();
    attachedRootNode = nullptr;
}

void AttachUtilBase::associateAttachedNode(Skeleton* skeleton, NodeProxy* nodeProxy) {
    releaseAttachedNodes();
    if (!skeleton || !nodeProxy) return;
    NodeProxy* root = nodeProxy->getChildByName(kTreeRootName);
    if (!root || destroyed(root)) return;
    root->retain();
    attachedRootNode = root;
    root->enableUpdateWorldMatrix(false);
    root->switchTraverseToVisit();

    Vector<Bone*>& bones = skeleton->getBones();
    attachedNodes.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        Bone* bone = bones[i];
        const std::string name = std::string(kNodePrefix) + bone->getData().getName().buffer();
        NodeProxy* parentNode = nullptr;
        if (!bone->getParent()) {
            parentNode = root;
        } else {
            // Only bones already visited have an entry, so a parent has to precede its children in
            // the bone list. A child whose parent has no entry or no node stays unbound, and so
            // does everything below it.
            const size_t parentIndex = static_cast<size_t>(bone->getParent()->getData().getIndex());
            if (parentIndex < attachedNodes.size()) parentNode = attachedNodes[parentIndex];
        }
        NodeProxy* node = parentNode ? parentNode->getChildByName(name) : nullptr;
        if (node && !destroyed(node)) {
            node->enableUpdateWorldMatrix(false);
            node->retain();
        } else {
            node = nullptr;
        }
        // Unbound bones get a null entry too, otherwise later nodes would shift onto the wrong
        // bones.
        attachedNodes.push_back(node);
    }
}

bool AttachUtilBase::syncRoot(NodeProxy* nodeProxy, korrin::Mat4& rootMatrix) {
    if (!nodeProxy || !attachedRootNode) return false;
    if (destroyed(attachedRootNode)) {
        attachedRootNode->release();
        attachedRootNode = nullptr;
        return false;
    }
    rootMatrix = nodeProxy->getWorldMatrix();
    attachedRootNode->updateWorldMatrix(rootMatrix);
    return true;
}

bool AttachUtilBase::keepEntry(size_t i) {
    NodeProxy* node = attachedNodes[i];
    if (!node) return false;
    if (!destroyed(node)) return true;
    node->release();
    attachedNodes[i] = nullptr;
    return false;
}

void RealTimeAttachUtil::syncAttachedNode(NodeProxy* nodeProxy, Skeleton* skeleton) {
    korrin::Mat4 rootMatrix;
    if (!skeleton || !syncRoot(nodeProxy, rootMatrix)) return;
    Vector<Bone*>& bones = skeleton->getBones();
    // One past the last entry still in use, so the resize trims only the empty tail. Entries
    // {node, null, node, null} give 3, and the gap at 1 stays to keep indices aligned with bones.
    size_t kept = 0;
    for (size_t i = 0; i < attachedNodes.size(); ++i) {
        if (!keepEntry(i)) continue;
        NodeProxy* node = attachedNodes[i];
        if (i < bones.size()) {
            const Bone& bone = *bones[i];
            node->enableVisit(true);
            node->updateWorldMatrix(rootMatrix * boneMatrix(bone.getA(), bone.getB(), bone.getC(), bone.getD(),
                                                            bone.getWorldX(), bone.getWorldY()));
            kept = i + 1;
        } else {
            node->enableVisit(false);
            node->release();
            attachedNodes[i] = nullptr;
        }
    }
    attachedNodes.resize(kept);
}

void CacheModeAttachUtil::syncAttachedNode(NodeProxy* nodeProxy, const std::vector<korrin::Mat4>& boneMatrices) {
    korrin::Mat4 rootMatrix;
    if (!syncRoot(nodeProxy, rootMatrix)) return;
    size_t kept = 0;
    for (size_t i = 0; i < attachedNodes.size(); ++i) {
        if (!keepEntry(i)) continue;
        NodeProxy* node = attachedNodes[i];
        if (i < boneMatrices.size()) {
            node->enableVisit(true);
            node->updateWorldMatrix(rootMatrix * boneMatrices[i]);
        } else {
            // Unlike the real-time sync, a node without a matrix is hidden but stays bound, so a
            // later call with more matrices shows it again.
            node->enableVisit(false);
        }
        kept = i + 1;
    }
    attachedNodes.resize(kept);
}

}  // namespace spine
