// Node memory shared with the scripts, second half: the eleven per-node
// arrays of each unit (UnitNode) on top of MemPool's in-use arrays. Exactly
// one NodeMemPool exists at a time; node proxies and the render flow reach it
// through getInstance().
//
// Design decisions:
// - A node is addressed by (unit id, index); its entry in each array is at
//   index x bytes-per-node (kBytesPerNode).
// - Rebinding or removing a unit's arrays re-points or invalidates the node
//   proxies of that unit at once, so no proxy keeps an address into an array
//   that is no longer rooted.
//
// Threading: changed on the main thread only, by script calls; during a
// frame the render flow's worker reads and writes node entries but never the
// tables.
#pragma once

#include "renderer/MemPool.h"

namespace korrin {
namespace renderer {

class UnitNode : public UnitBase {
public:
    enum Array : size_t {
        DIRTY = 0,
        TRS,
        LOCAL_MATRIX,
        WORLD_MATRIX,
        PARENT,
        Z_ORDER,
        CULLING_MASK,
        OPACITY,
        IS_3D,
        NODE,
        SKEW,
        ARRAY_COUNT,
    };
    static constexpr size_t kBytesPerNode[ARRAY_COUNT] = {4, 40, 64, 64, 8, 4, 4, 1, 1, 8, 8};

    ~UnitNode() override = default;

    // Entry `index` of an array, or null when the array is unbound or too short.
    uint8_t* entry(Array array, uint32_t index) const { return arrays[array].entry(index, kBytesPerNode[array]); }

    TypedArrayBinding arrays[ARRAY_COUNT];
};

// Flag bits of a node's dirty word.
enum NodeFlag : uint32_t {
    LOCAL_TRANSFORM = 0x4,
    WORLD_TRANSFORM = 0x8,
    OPACITY = 0x20,
    RENDER = 0x80,
    POST_RENDER = 0x200,
    ASSEMBLER_SPRITE = 0x10000000,
    REORDER_CHILDREN = 0x20000000,
    WORLD_TRANSFORM_CHANGED = 0x40000000,
    OPACITY_CHANGED = 0x80000000,
};

class NodeMemPool : public MemPool {
public:
    static NodeMemPool* getInstance();

    NodeMemPool();
    ~NodeMemPool() override;

    // The eleven arrays in the order of UnitNode::Array.
    void updateNodeData(uint32_t unitID, se::Object* dirty, se::Object* trs, se::Object* localMatrix,
                        se::Object* worldMatrix, se::Object* parent, se::Object* zOrder, se::Object* cullingMask,
                        se::Object* opacity, se::Object* is3D, se::Object* node, se::Object* skew);
    void removeNodeData(uint32_t unitID);
    UnitNode* getUnit(uint32_t unitID) const;
    const std::vector<UnitNode*>& getNodeUnits() const { return nodeUnits; }

private:
    std::vector<UnitNode*> nodeUnits;
};

}  // namespace renderer
}  // namespace korrin
