/*
 * Gives each scene node a native proxy that reads and writes the node's entries in the shared unit
 * arrays, and draws the node tree into the batcher. Flags in the dirty word carry the work along:
 * a local change raises the world flag, and a finished world matrix or opacity raises a "changed"
 * flag that the children test, so a parent must be computed before its children. render draws with
 * values computed beforehand, while visit computes them on the way down. Changes to the tree, the
 * assembler or the memory binding call invalidateRenderCache, which makes the flat child lists
 * stale.
 */
#include "renderer/NodeProxy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

#include "renderer/AssemblerSprite.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeMemPool.h"
#include "renderer/RenderFlow.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

// A child drawn in the flat loop: its proxy (null: the child takes its own
// traverse handle), its node entries, its sprite and what the sprite's fill reads.
struct FlatChild {
    // The entry takes no references and copies addresses, not values, so it may be used only while
    // the list's generation is current.
    NodeProxy* node = nullptr;
    uint32_t* dirty = nullptr;
    const int32_t* cullingMask = nullptr;
    const float* worldMatrix = nullptr;
    SimpleSprite2D* sprite = nullptr;
    EffectVariant* effect = nullptr;
    SpriteQuad quad;
    bool ignoreOpacity = false;
};

namespace {

// One running number for all nodes, handed out in traversal order until resetRenderOrder starts
// again at 0.
int renderOrderCounter = 0;
bool flatChildrenEnabled = true;
// Parents with fewer children take the children's own handles.
constexpr size_t kFlatChildrenMin = 8;
// How many children ahead the flat loop asks for the memory it will read.
constexpr size_t kPrefetchAhead = 8;

// (unit id, index) -> proxy; the only way from a node address to a proxy.
std::unordered_map<uint32_t, std::unordered_map<uint32_t, NodeProxy*>>& registry() {
    // A function-local static is built on first use, so it does not depend on the order in which
    // other globals are set up.
    static std::unordered_map<uint32_t, std::unordered_map<uint32_t, NodeProxy*>> proxies;
    return proxies;
}

// trs layout: position 0..2, rotation 3..6, scale 7..9.
Vec3 positionOf(const float* trs) { return Vec3(trs[0], trs[1], trs[2]); }
Quaternion rotationOf(const float* trs) { return Quaternion(trs[3], trs[4], trs[5], trs[6]); }
Vec3 scaleOf(const float* trs) { return Vec3(trs[7], trs[8], trs[9]); }

// Product a * b, which applies b first and then a. Callers therefore put the ancestor's rotation
// on the left.
Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

Vec3 rotate(const Quaternion& q, const Vec3& v) {
    // v + 2w (q x v) + 2 q x (q x v)
    Vec3 u(q.x, q.y, q.z);
    // t is 2 (u x v), and q must have unit length. A quarter turn about z has u.z and w near
    // 0.7071: (1, 0, 0) gives t = (0, 1.414, 0), and the result is (0, 1, 0).
    Vec3 t(2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x));
    return Vec3(v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
                v.z + q.w * t.z + (u.x * t.y - u.y * t.x));
}

}  // namespace

NodeProxy::NodeProxy(uint32_t unitID, uint32_t index, const std::string& id, const std::string& name)
    : id(id), name(name), unitID(unitID), index(index) {
    // A proxy without memory stays out of the registry, so find does not return it and unit
    // notifications pass it by.
    if (!bindNodeMemory(true)) return;
    registry()[unitID][index] = this;
}

NodeProxy::~NodeProxy() {
    invalidateRenderCache();
    // The level entry holds the address of realOpacity, a member of this object, so it has to be
    // withdrawn before the object goes.
    unregisterLevelEntry();
    std::vector<NodeProxy*> removed;
    // The list is emptied before the loop, so code that runs during a release does not meet
    // half-removed children.
    removed.swap(children);
    for (NodeProxy* child : removed) {
        child->parent = nullptr;
        child->updateLevel();  // its entry pointed at this node's members
        child->release();
    }
    if (assembler) assembler->release();
    assembler = nullptr;
    auto unit = registry().find(unitID);
    if (unit != registry().end()) {
        auto entry = unit->second.find(index);
        // The slot may already belong to a newer proxy with the same unit and index; only this
        // proxy's own entry is erased.
        if (entry != unit->second.end() && entry->second == this) unit->second.erase(entry);
    }
}

// Binds all entries or none: the first missing array stops the search and clears every pointer.
// Other methods rely on this when they test one pointer and then use another.
bool NodeProxy::bindNodeMemory(bool firstTime) {
    invalidateRenderCache();
    NodeMemPool* pool = NodeMemPool::getInstance();
    UnitNode* unit = pool ? pool->getUnit(unitID) : nullptr;
    UnitCommon* common = pool ? pool->getCommonUnit(unitID) : nullptr;
    uint8_t* entries[UnitNode::ARRAY_COUNT] = {};
    bool complete = unit && common;
    for (size_t i = 0; complete && i < UnitNode::ARRAY_COUNT; ++i) {
        entries[i] = unit->entry(UnitNode::Array(i), index);
        complete = entries[i] != nullptr;
    }
    if (!complete) {
        KR_LOGE(70, "Node proxy (%u, %u) has no node memory to bind\n", unitID, index);
        clearNodeMemory();
        return false;
    }
    dirty = reinterpret_cast<uint32_t*>(entries[UnitNode::DIRTY]);
    trs = reinterpret_cast<float*>(entries[UnitNode::TRS]);
    localMatrix = reinterpret_cast<float*>(entries[UnitNode::LOCAL_MATRIX]);
    worldMatrix = reinterpret_cast<float*>(entries[UnitNode::WORLD_MATRIX]);
    parentEntry = reinterpret_cast<int32_t*>(entries[UnitNode::PARENT]);
    zOrder = reinterpret_cast<int32_t*>(entries[UnitNode::Z_ORDER]);
    cullingMask = reinterpret_cast<int32_t*>(entries[UnitNode::CULLING_MASK]);
    opacity = entries[UnitNode::OPACITY];
    is3D = entries[UnitNode::IS_3D];
    skew = reinterpret_cast<float*>(entries[UnitNode::SKEW]);
    // A new node starts without a sprite assembler or a parent, with -1 for none. On a rebind
    // these entries already hold live data and must be kept.
    if (firstTime) {
        *dirty &= ~uint32_t(ASSEMBLER_SPRITE);
        parentEntry[0] = -1;
        parentEntry[1] = -1;
    }
    // The scripts find a parent's proxy by this address; native code never reads it back.
    uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(this));
    uint8_t littleEndian[8];
    // Written lowest byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12 and
    // six zero bytes.
    for (int i = 0; i < 8; ++i) littleEndian[i] = uint8_t(address >> (8 * i));
    std::memcpy(entries[UnitNode::NODE], littleEndian, 8);
    return true;
}

void NodeProxy::clearNodeMemory() {
    invalidateRenderCache();
    dirty = nullptr;
    trs = localMatrix = worldMatrix = skew = nullptr;
    parentEntry = zOrder = cullingMask = nullptr;
    opacity = is3D = nullptr;
}

void NodeProxy::unitArraysRebound(uint32_t unitID) {
    auto unit = registry().find(unitID);
    if (unit == registry().end()) return;
    // Two passes, because a level entry also copies the parent's addresses and the parent may
    // belong to the same unit. Every proxy must hold its new addresses before any entry is
    // rebuilt.
    for (auto& entry : unit->second) entry.second->bindNodeMemory(false);
    for (auto& entry : unit->second) entry.second->updateLevel();
}

void NodeProxy::unitArraysGone(uint32_t unitID) {
    auto unit = registry().find(unitID);
    if (unit == registry().end()) return;
    for (auto& entry : unit->second) entry.second->clearNodeMemory();
    // With the memory cleared, updateLevel withdraws the old entries and adds none for these
    // nodes, and their children in other units lose the parent addresses.
    for (auto& entry : unit->second) entry.second->updateLevel();
}

NodeProxy* NodeProxy::find(uint32_t unitID, uint32_t index) {
    auto unit = registry().find(unitID);
    if (unit == registry().end()) return nullptr;
    auto entry = unit->second.find(index);
    return entry == unit->second.end() ? nullptr : entry->second;
}

void NodeProxy::destroyImmediately() {
    invalidateRenderCache();
    // The caller must hold its own reference: detaching releases the one the parent held, and the
    // steps below still use this node.
    detachFromParent();
    auto unit = registry().find(unitID);
    if (unit != registry().end()) {
        auto entry = unit->second.find(index);
        if (entry != unit->second.end() && entry->second == this) unit->second.erase(entry);
    }
    unregisterLevelEntry();
    clearAssembler();
    level = -1;
    clearNodeMemory();
    // The children stay attached. With this level at -1 they move to level 0, and their new
    // entries carry no parent addresses, since this node is no longer valid.
    for (NodeProxy* child : children) child->updateLevel();
}

void NodeProxy::detachFromParent() {
    if (parent) parent->removeChild(this);
}

void NodeProxy::notifyUpdateParent() {
    if (!isValid()) return;
    // The scripts store the parent as a (unit, index) pair, and an index of -1 means none. A pair
    // without a proxy is logged and then treated like no parent.
    int32_t parentUnit = parentEntry[0], parentIndex = parentEntry[1];
    NodeProxy* newParent = nullptr;
    if (parentIndex != -1) {
        newParent = find(uint32_t(parentUnit), uint32_t(parentIndex));
        if (!newParent)
            KR_LOGW(195, "Node proxy (%u, %u): no proxy for parent (%d, %d)\n", unitID, index, parentUnit,
                    parentIndex);
    }
    if (newParent && newParent == parent) return;
    retain();  // leaving the old parent may drop its reference to this node
    detachFromParent();
    if (newParent) newParent->addChild(this);
    // Needed even when addChild refused the node or there is no new parent, so that level and
    // entry match the actual tree.
    updateLevel();
    release();
}

void NodeProxy::addChild(NodeProxy* child) {
    // A child must have left its old parent first; one that still has a parent is ignored.
    if (!child || child->parent) return;
    // Refuses the node itself and any of its ancestors as a child. Such a loop would make the
    // recursion in updateLevel endless.
    for (NodeProxy* ancestor = this; ancestor; ancestor = ancestor->parent)
        if (ancestor == child) return;
    if (children.empty()) children.reserve(4);
    invalidateRenderCache();
    children.push_back(child);
    // The parent holds one reference to each child, given back when the child is removed or the
    // parent is destroyed.
    child->retain();
    child->parent = this;
}

void NodeProxy::removeChild(NodeProxy* child) {
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) return;
    invalidateRenderCache();
    children.erase(found);
    // Cleared before updateLevel, so the child becomes a root at level 0. The release comes last
    // because it may delete the child.
    child->parent = nullptr;
    child->updateLevel();
    child->release();
}

void NodeProxy::removeAllChildren() {
    invalidateRenderCache();
    std::vector<NodeProxy*> removed;
    removed.swap(children);
    for (NodeProxy* child : removed) {
        child->parent = nullptr;
        child->updateLevel();
        child->release();
    }
}

void NodeProxy::unregisterLevelEntry() {
    if (registeredLevel < 0) return;
    // Uses the level and address saved at registration, as the current ones may have changed or
    // been cleared since.
    if (RenderFlow* flow = RenderFlow::getInstance()) flow->removeNodeLevel(size_t(registeredLevel), registeredWorld);
    registeredLevel = -1;
    registeredWorld = nullptr;
}

void NodeProxy::registerLevelEntry() {
    unregisterLevelEntry();
    RenderFlow* flow = RenderFlow::getInstance();
    if (!flow || !isValid() || level < 0) return;
    LevelEntry entry;
    entry.dirty = dirty;
    // A root, or a child of a proxy without memory, keeps the entry's default parent fields.
    if (parent && parent->isValid()) {
        entry.parentDirty = parent->dirty;
        entry.parentWorldMat = parent->worldMatrix;
        // Points into the parent object itself, so a parent that goes away must have its
        // children's entries rebuilt, as the destructor does.
        entry.parentRealOpacity = &parent->realOpacity;
    }
    entry.localMat = localMatrix;
    entry.worldMat = worldMatrix;
    entry.opacity = opacity;
    entry.realOpacity = &realOpacity;
    flow->insertNodeLevel(size_t(level), entry);
    registeredLevel = level;
    registeredWorld = worldMatrix;
}

void NodeProxy::updateLevel() {
    // The level is the depth in the tree: a root gets 0, its child 1, its grandchild 2. This node
    // is set before the recursion because each child reads its parent's level.
    if (isValid()) level = parent ? parent->level + 1 : 0;
    registerLevelEntry();
    for (NodeProxy* child : children) child->updateLevel();
}

void NodeProxy::setAssembler(AssemblerBase* value) {
    if (value != assembler) {
        invalidateRenderCache();
        // The new assembler is retained before the old one is released, in case that release would
        // drop the last reference to the new one.
        if (value) value->retain();
        if (assembler) assembler->release();
        assembler = value;
    }
    // The flag is written even when the assembler stays the same, so a repeated call brings it
    // back in line.
    if (!dirty) return;
    if (assembler && assembler->isSpriteAssembler()) *dirty |= ASSEMBLER_SPRITE;
    else *dirty &= ~uint32_t(ASSEMBLER_SPRITE);
}

void NodeProxy::clearAssembler() {
    invalidateRenderCache();
    if (assembler) assembler->release();
    assembler = nullptr;
    if (dirty) *dirty &= ~uint32_t(ASSEMBLER_SPRITE);
}

void NodeProxy::reorderChildren() {
    if (!dirty || !(*dirty & REORDER_CHILDREN)) return;
    // The flat list matches the children by position, so a possible new order makes it stale; a
    // single child cannot move.
    if (children.size() > 1) invalidateRenderCache();
    // The stable sort keeps children of equal z order in their present order: A, B, C with z 1, 0,
    // 1 become B, A, C. A child without memory counts as 0.
    std::stable_sort(children.begin(), children.end(), [](const NodeProxy* a, const NodeProxy* b) {
        int32_t za = a->zOrder ? *a->zOrder : 0, zb = b->zOrder ? *b->zOrder : 0;
        return za < zb;
    });
    *dirty &= ~uint32_t(REORDER_CHILDREN);
}

NodeProxy* NodeProxy::getChildByName(const std::string& value) const {
    for (NodeProxy* child : children)
        if (child->name == value) return child;
    return nullptr;
}

NodeProxy* NodeProxy::getChildByID(const std::string& value) const {
    for (NodeProxy* child : children)
        if (child->id == value) return child;
    return nullptr;
}

void NodeProxy::setLocalZOrder(int value) {
    if (!zOrder || *zOrder == value) return;
    *zOrder = value;
    // Only requests the sort; the parent carries it out in its next renderSelf, so many changes
    // cost one sort.
    if (parent && parent->dirty) *parent->dirty |= REORDER_CHILDREN;
}

void NodeProxy::setOpacity(uint8_t value) {
    // A bound opacity implies a bound dirty word, since the pointers are set and cleared together.
    if (!opacity || *opacity == value) return;
    *opacity = value;
    *dirty |= OPACITY;
}

void NodeProxy::getPosition(Vec3& out) const {
    // Without node memory `out` keeps the caller's value; the other getters with an `out`
    // parameter do the same.
    if (trs) out = positionOf(trs);
}

void NodeProxy::getRotation(Quaternion& out) const {
    if (trs) out = rotationOf(trs);
}

void NodeProxy::getScale(Vec3& out) const {
    if (trs) out = scaleOf(trs);
}

Mat4 NodeProxy::getLocalMatrix() const {
    Mat4 matrix;
    if (localMatrix) std::memcpy(matrix.m, localMatrix, sizeof(matrix.m));
    return matrix;
}

Mat4 NodeProxy::getWorldMatrix() const {
    Mat4 matrix;
    if (worldMatrix) std::memcpy(matrix.m, worldMatrix, sizeof(matrix.m));
    return matrix;
}

// Works from the trs entries up to the root, not from worldMatrix, so it does not depend on the
// matrices being computed already. Skew plays no part in the result.
void NodeProxy::getWorldPosition(Vec3& out) const {
    if (!trs) return;
    Vec3 position = positionOf(trs);
    for (const NodeProxy* ancestor = parent; ancestor && ancestor->trs; ancestor = ancestor->parent) {
        Vec3 scale = scaleOf(ancestor->trs);
        // Each ancestor applies scale, then rotation, then translation. A child at (1, 0, 0) under
        // an unrotated parent with scale 2 at (10, 0, 0) ends at (12, 0, 0).
        position = Vec3(position.x * scale.x, position.y * scale.y, position.z * scale.z);
        position = rotate(rotationOf(ancestor->trs), position);
        position += positionOf(ancestor->trs);
    }
    out = position;
}

void NodeProxy::getWorldRotation(Quaternion& out) const {
    if (!trs) return;
    Quaternion rotation = rotationOf(trs);
    for (const NodeProxy* ancestor = parent; ancestor && ancestor->trs; ancestor = ancestor->parent)
        rotation = multiply(rotationOf(ancestor->trs), rotation);
    out = rotation;
}

// Scale moves the position but is left out of the matrix, so the result holds only a rotation and
// a translation.
void NodeProxy::getWorldRT(Mat4& out) const {
    if (!trs) return;
    Vec3 position = positionOf(trs);
    Quaternion rotation = rotationOf(trs);
    for (const NodeProxy* ancestor = parent; ancestor && ancestor->trs; ancestor = ancestor->parent) {
        Vec3 scale = scaleOf(ancestor->trs);
        Quaternion ancestorRotation = rotationOf(ancestor->trs);
        // The position is turned by this ancestor alone, while `rotation` collects the whole chain
        // for the final matrix.
        position = rotate(ancestorRotation, Vec3(position.x * scale.x, position.y * scale.y, position.z * scale.z));
        position += positionOf(ancestor->trs);
        rotation = multiply(ancestorRotation, rotation);
    }
    Mat4 translation, turn;
    Mat4::createTranslation(position, &translation);
    Mat4::createRotation(rotation, &turn);
    Mat4::multiply(translation, turn, &out);
}

// Clearing WORLD_TRANSFORM keeps computeWorldMatrix from replacing this matrix on the node's own
// account; a changed parent or a new local change still does. WORLD_TRANSFORM_CHANGED makes the
// children follow.
void NodeProxy::updateWorldMatrix(const Mat4& matrix) {
    if (!worldMatrix) return;
    std::memcpy(worldMatrix, matrix.m, sizeof(matrix.m));
    *dirty &= ~uint32_t(WORLD_TRANSFORM);
    *dirty |= WORLD_TRANSFORM_CHANGED;
}

void NodeProxy::updateLocalMatrix() {
    if (isValid()) computeLocalMatrix();
}

void NodeProxy::resetRenderOrder() { renderOrderCounter = 0; }

void NodeProxy::setFlatChildrenEnabled(bool value) { flatChildrenEnabled = value; }

// Expects bound memory, which visit checks first. Multiplies down the tree, so the parent's
// realOpacity must already be final for this frame.
void NodeProxy::computeOpacity() {
    bool computed = false;
    if (!parent) {
        if (*dirty & OPACITY) {
            realOpacity = *opacity;
            computed = true;
        }
    } else if ((*dirty & OPACITY) || (parent->dirty && (*parent->dirty & OPACITY_CHANGED))) {
        // Both values run from 0 to 255 and the fraction is cut off: 128 under a parent of 128
        // gives 64.25, stored as 64.
        realOpacity = uint8_t(float(*opacity) * float(parent->realOpacity) / 255.0f);
        computed = true;
    }
    // OPACITY_CHANGED passes the news to the children and to the batcher, which then rewrites the
    // vertex opacity.
    if (computed) {
        *dirty &= ~uint32_t(OPACITY);
        *dirty |= OPACITY_CHANGED;
    }
}

void NodeProxy::computeLocalMatrix() {
    bool skewed = std::fabs(skew[0]) > 1e-6f || std::fabs(skew[1]) > 1e-6f;
    // A skewed node is recomputed on each call, flagged or not, and so raises WORLD_TRANSFORM each
    // time.
    if (!(*dirty & LOCAL_TRANSFORM) && !skewed) return;
    Mat4 local = Mat4::IDENTITY;
    // A 2D node ignores the z of its position and scale and uses 0 and 1 instead.
    bool threeD = *is3D != 0;
    local.translate(trs[0], trs[1], threeD ? trs[2] : 0.0f);
    local.rotate(rotationOf(trs));
    local.scale(trs[7], trs[8], threeD ? trs[9] : 1.0f);
    if (skewed) {
        // The four values are saved first because each result needs originals that the assignments
        // overwrite.
        float a = local.m[0], b = local.m[1], c = local.m[4], d = local.m[5];
        // Skew is given in degrees; the factor is pi / 180. For an unrotated, unscaled node with a
        // skew x of 45, tx is 1, m[4] and m[5] become 1, and the point (0, 1) lands on (1, 1).
        float tx = std::tan(skew[0] * 0.017453292f), ty = std::tan(skew[1] * 0.017453292f);
        local.m[0] = a + c * ty;
        local.m[1] = b + d * ty;
        local.m[4] = c + a * tx;
        local.m[5] = d + b * tx;
    }
    std::memcpy(localMatrix, local.m, sizeof(local.m));
    *dirty &= ~uint32_t(LOCAL_TRANSFORM);
    *dirty |= WORLD_TRANSFORM;
}

void NodeProxy::computeWorldMatrix() {
    if (!updateWorldFlag) return;
    bool computed = false;
    // A parent without node memory is treated as no parent: the world matrix is then a copy of the
    // local one.
    if (parent && parent->worldMatrix) {
        // A moved parent is reason enough, even if this node did not change, because its own
        // result depends on both matrices.
        if ((*dirty & WORLD_TRANSFORM) || (*parent->dirty & WORLD_TRANSFORM_CHANGED)) {
            Mat4 parentWorld, local, world;
            std::memcpy(parentWorld.m, parent->worldMatrix, sizeof(parentWorld.m));
            std::memcpy(local.m, localMatrix, sizeof(local.m));
            Mat4::multiply(parentWorld, local, &world);
            std::memcpy(worldMatrix, world.m, sizeof(world.m));
            computed = true;
        }
    } else if (*dirty & WORLD_TRANSFORM) {
        std::memcpy(worldMatrix, localMatrix, 16 * sizeof(float));
        computed = true;
    }
    if (computed) {
        *dirty &= ~uint32_t(WORLD_TRANSFORM);
        *dirty |= WORLD_TRANSFORM_CHANGED;
    }
}

void NodeProxy::render(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {
    node->renderOrder = renderOrderCounter++;
    // The order number is already taken at this point, so skipped nodes leave gaps. realOpacity is
    // used as computed earlier.
    if (!node->visitFlag || node->realOpacity == 0 || !node->isValid()) return;
    node->renderSelf(batcher, scene, false);
}

void NodeProxy::renderSelf(ModelBatcher* batcher, Scene* scene, bool visiting) {
    NodeProxy* node = this;
    bool renderBit = (*node->dirty & RENDER) != 0;
    // While the RENDER bit is off the assembler's handle is not called, so opacity changes in that
    // time miss its vertices. A flip of the bit therefore asks for a full opacity rewrite.
    if (renderBit != node->lastRenderBit) {
        if (node->assembler) node->assembler->enableDirty(AssemblerBase::VERTICES_OPACITY_CHANGED);
        node->lastRenderBit = renderBit;
    }
    // The assembler and the children may drop the last other reference.
    node->retain();
    if (node->assembler && renderBit) node->assembler->handle(node, batcher, scene);
    // Sorted just before the children are drawn, so a request made by this node's assembler still
    // counts in this frame.
    node->reorderChildren();
    if (visiting) {
        // The size is read again at each step, since drawing a child may change the list.
        for (size_t i = 0; i < node->children.size(); ++i) visit(node->children[i], batcher, scene);
    } else {
        node->renderChildren(batcher, scene);
    }
    // `dirty` is tested again because the node may have lost its memory while its children were
    // drawn.
    if (node->assembler && node->dirty && (*node->dirty & POST_RENDER))
        node->assembler->postHandle(node, batcher, scene);
    node->release();
}

void NodeProxy::renderChildren(ModelBatcher* batcher, Scene* scene) {
    size_t i = 0;
    if (flatChildrenEnabled && children.size() >= kFlatChildrenMin) {
        // The list is rebuilt only when something has invalidated the cache since it was built;
        // otherwise it serves from frame to frame.
        if (flatGeneration != renderCacheGeneration()) buildFlatChildren();
        const uint64_t generation = flatGeneration;
        const FlatChild* flat = flatChildren.data();
        const size_t count = flatChildren.size();
        // A child's own traversal may change the scene: the rest then takes the regular path.
        for (; i < count && renderCacheGeneration() == generation; ++i) {
            if (i + kPrefetchAhead < count) {
                const FlatChild& ahead = flat[i + kPrefetchAhead];
                if (ahead.node) {
                    __builtin_prefetch(ahead.node);
                    __builtin_prefetch(ahead.quad.vertices);
                    // Four vertices of 24 bytes take 96 bytes, more than one 64-byte cache line,
                    // so the second line is requested as well.
                    __builtin_prefetch(ahead.quad.vertices + 64);
                    __builtin_prefetch(ahead.quad.local);
                    __builtin_prefetch(ahead.quad.indices);
                    if (ahead.quad.dirtyWord) __builtin_prefetch(ahead.quad.dirtyWord);
                }
            }
            if (flat[i].node) {
                renderFlatChild(flat[i], batcher);
            } else {
                // A child that did not qualify for the flat path is drawn at its own place in the
                // order, which keeps the draw order the same.
                NodeProxy* child = children[i];
                child->traverseHandle(child, batcher, scene);
            }
        }
    }
    // Continues at the index where the flat loop stopped. If child 5 of 20 invalidates the cache,
    // children 6 to 19 are drawn here from the live list. It also serves short lists and the
    // disabled flat path from index 0.
    for (; i < children.size(); ++i) {
        NodeProxy* child = children[i];
        child->traverseHandle(child, batcher, scene);
    }
}

void NodeProxy::buildFlatChildren() {
    // One entry per child, so both lists share an index; children that fail a test below keep a
    // null node.
    flatChildren.assign(children.size(), FlatChild());
    for (size_t i = 0; i < children.size(); ++i) {
        NodeProxy* child = children[i];
        AssemblerBase* assembler = child->assembler;
        // The type must match exactly, because a subclass could override what the flat path skips.
        // A child with children of its own or another traverse handle is also left to the regular
        // path.
        if (child->traverseHandle != render || !child->children.empty() || !child->isValid() || !assembler ||
            typeid(*assembler) != typeid(SimpleSprite2D))
            continue;
        auto* sprite = static_cast<SimpleSprite2D*>(assembler);
        FlatChild& entry = flatChildren[i];
        if (sprite->getUseModel() || sprite->getIACount() != 1 || !sprite->getEffect(0) ||
            !sprite->readyQuad(entry.quad))
            continue;
        // Set only after all tests, as a non-null node marks the whole entry as usable; readyQuad
        // may have touched the quad of a rejected one.
        entry.node = child;
        entry.dirty = child->dirty;
        entry.cullingMask = child->cullingMask;
        entry.worldMatrix = child->worldMatrix;
        entry.sprite = sprite;
        entry.effect = sprite->getEffect(0);
        entry.ignoreOpacity = sprite->isIgnoreOpacityFlag();
    }
    flatGeneration = renderCacheGeneration();
}

// render() of a flat child, step for step: a leaf whose assembler's
// postHandle does nothing, so only its handle (the batcher's commit) and the
// clearing of a reorder request remain.
void NodeProxy::renderFlatChild(const FlatChild& entry, ModelBatcher* batcher) {
    NodeProxy* child = entry.node;
    child->renderOrder = renderOrderCounter++;
    // Validity needs no new test: it was checked when the list was built, and losing the memory
    // makes the list stale.
    if (!child->visitFlag || child->realOpacity == 0) return;
    const bool renderBit = (*entry.dirty & RENDER) != 0;
    if (renderBit != child->lastRenderBit) {
        // Raises the flag directly in the sprite's flag word, where commitQuad reads it a few
        // lines later.
        if (entry.quad.dirtyWord) *entry.quad.dirtyWord |= AssemblerBase::VERTICES_OPACITY_CHANGED;
        child->lastRenderBit = renderBit;
    }
    // Opacity, flags and culling mask are read now, through the stored addresses, so changes since
    // the list was built still count.
    if (renderBit)
        batcher->commitQuad(entry.dirty, entry.worldMatrix, child->realOpacity, entry.sprite, entry.quad, entry.effect,
                            entry.ignoreOpacity, *entry.cullingMask);
    // A leaf has nothing to sort, so the request is simply dropped.
    if (*entry.dirty & REORDER_CHILDREN) *entry.dirty &= ~uint32_t(REORDER_CHILDREN);
}

// Draws a subtree whose values were not computed beforehand. Passing true to renderSelf keeps the
// whole subtree on this route, whatever traverse handles the children have.
void NodeProxy::visit(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {
    node->renderOrder = renderOrderCounter++;
    if (!node->visitFlag || !node->isValid()) return;
    node->computeOpacity();
    // Leaves before the matrices are computed, so pending transform flags of an invisible node
    // stay raised for a later visit.
    if (node->realOpacity == 0) return;
    // The local matrix goes first, because it raises the WORLD_TRANSFORM flag that
    // computeWorldMatrix tests.
    node->computeLocalMatrix();
    node->computeWorldMatrix();
    node->renderSelf(batcher, scene, true);
}

}  // namespace renderer
}  // namespace korrin
