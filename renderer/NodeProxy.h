// The native mirror of one script scene node. It owns no node data: it
// points into its node's entries in the shared node memory (NodeMemPool) and
// adds the parent and child links, the traversal the render flow calls, the
// tree level and the render order.
//
// Design decisions:
// - Parents are found through a native table (unit id, index) -> proxy that
//   proxies fill when they are made and clear when they go; the proxy's
//   address is still written into the node array for the scripts, but never
//   read back, so a script write cannot hand native code a pointer.
// - The node address is written as a 64-bit little-endian uintptr_t.
// - A proxy whose unit lacks node memory, or whose index lies past any of the
//   unit's arrays, binds nothing and stays invalid (with a log line).
// - When the scripts rebind a unit's arrays, its proxies are re-pointed at
//   once; when they remove them, its proxies become invalid.
// - A proxy keeps its level entry with the render flow in step with its
//   node memory and its parent: rebinding, removal of the arrays, leaving a
//   parent or the parent's end re-register the entries that pointed at the
//   old addresses, so the world pass never reads a stale pointer.
//
// - A parent of many children keeps, for its plain children (a leaf drawn
//   by a SimpleSprite2D of one slot, no model matrix), the checked
//   addresses its traversal reads, in child order, while the render cache's
//   count (RenderCache.h) stays the same: such a child is drawn in a flat
//   loop that reads them in order, with the same steps and results as its
//   own traversal. Every other child takes its traverse handle.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/math/Mat4.h"
#include "base/math/Quaternion.h"
#include "base/math/Vec3.h"
#include "renderer/RenderCache.h"

namespace korrin {
namespace renderer {

class AssemblerBase;
class ModelBatcher;
class Scene;
struct FlatChild;

class NodeProxy : public Ref {
public:
    using TraverseHandle = void (*)(NodeProxy* node, ModelBatcher* batcher, Scene* scene);

    NodeProxy(uint32_t unitID, uint32_t index, const std::string& id, const std::string& name);
    ~NodeProxy() override;

    void destroyImmediately();
    bool isValid() const { return trs != nullptr; }

    void notifyUpdateParent();
    void addChild(NodeProxy* child);
    void removeChild(NodeProxy* child);
    void removeAllChildren();
    void updateLevel();
    void reorderChildren();
    NodeProxy* getChildByName(const std::string& name) const;
    NodeProxy* getChildByID(const std::string& id) const;
    NodeProxy* getParent() const { return parent; }
    const std::vector<NodeProxy*>& getChildren() const { return children; }
    int getLevel() const { return level; }

    void enableVisit(bool value) { visitFlag = value; }
    void disableVisit() { visitFlag = false; }
    void enableUpdateWorldMatrix(bool value) { updateWorldFlag = value; }
    bool isVisitEnabled() const { return visitFlag; }
    bool isUpdateWorldMatrixEnabled() const { return updateWorldFlag; }
    void switchTraverseToRender() {
        traverseHandle = render;
        invalidateRenderCache();
    }
    void switchTraverseToVisit() {
        traverseHandle = visit;
        invalidateRenderCache();
    }
    TraverseHandle getTraverseHandle() const { return traverseHandle; }
    int getRenderOrder() const { return renderOrder; }
    uint8_t getRealOpacity() const { return realOpacity; }
    const std::string& getName() const { return name; }
    const std::string& getID() const { return id; }
    void setName(const std::string& value) { name = value; }
    void setLocalZOrder(int zOrder);
    void setAssembler(AssemblerBase* assembler);
    void clearAssembler();
    AssemblerBase* getAssembler() const { return assembler; }
    int32_t* getCullingMaskData() const { return cullingMask; }
    void setOpacity(uint8_t opacity);

    void getPosition(Vec3& out) const;
    void getRotation(Quaternion& out) const;
    void getScale(Vec3& out) const;
    Mat4 getLocalMatrix() const;
    // A copy of the world matrix (identity without node memory).
    Mat4 getWorldMatrix() const;
    void getWorldPosition(Vec3& out) const;
    void getWorldRotation(Quaternion& out) const;
    void getWorldRT(Mat4& out) const;
    void updateWorldMatrix(const Mat4& worldMatrix);
    // The local-matrix step of visit: recomputed when LOCAL_TRANSFORM is set
    // or the node is skewed.
    void updateLocalMatrix();

    uint32_t* getDirty() const { return dirty; }
    float* getLocalMatrixData() const { return localMatrix; }
    float* getWorldMatrixData() const { return worldMatrix; }

    // The traversals; both first take the next render order.
    static void render(NodeProxy* node, ModelBatcher* batcher, Scene* scene);
    static void visit(NodeProxy* node, ModelBatcher* batcher, Scene* scene);
    static void resetRenderOrder();
    // Off: every child takes its own traverse handle (the flat loop's results are the same).
    static void setFlatChildrenEnabled(bool value);

    // The proxy made for (unit id, index), or null.
    static NodeProxy* find(uint32_t unitID, uint32_t index);
    // Called by NodeMemPool when a unit's node arrays change or go.
    static void unitArraysRebound(uint32_t unitID);
    static void unitArraysGone(uint32_t unitID);

private:
    bool bindNodeMemory(bool firstTime);
    void clearNodeMemory();
    void computeOpacity();
    void computeLocalMatrix();
    void computeWorldMatrix();
    void detachFromParent();
    void renderSelf(ModelBatcher* batcher, Scene* scene, bool visiting);
    void renderChildren(ModelBatcher* batcher, Scene* scene);
    void buildFlatChildren();
    static void renderFlatChild(const FlatChild& entry, ModelBatcher* batcher);
    void registerLevelEntry();
    void unregisterLevelEntry();

    TraverseHandle traverseHandle = render;
    bool visitFlag = true;
    bool updateWorldFlag = true;
    bool lastRenderBit = false;
    uint8_t realOpacity = 255;
    int renderOrder = 0;  // beside the flags: the flat loop touches one line of a child
    std::string id;
    std::string name;
    int level = 0;

    uint32_t* dirty = nullptr;
    float* trs = nullptr;
    float* localMatrix = nullptr;
    float* worldMatrix = nullptr;
    int32_t* parentEntry = nullptr;
    int32_t* zOrder = nullptr;
    int32_t* cullingMask = nullptr;
    uint8_t* opacity = nullptr;
    uint8_t* is3D = nullptr;
    float* skew = nullptr;

    uint32_t unitID = 0;
    uint32_t index = 0;
    NodeProxy* parent = nullptr;
    std::vector<NodeProxy*> children;
    AssemblerBase* assembler = nullptr;
    // The flat entries of the children (see above) and the count they were made under.
    std::vector<FlatChild> flatChildren;
    uint64_t flatGeneration = 0;
    // The level and world-matrix address the render flow knows this node by.
    int registeredLevel = -1;
    const float* registeredWorld = nullptr;
};

}  // namespace renderer
}  // namespace korrin
