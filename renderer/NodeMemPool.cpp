/*
 * Keeps the table from unit id to a unit's node arrays and tells the node proxies of that unit
 * when the arrays change or go. Proxies hold raw addresses into these arrays, so each path that
 * deletes a unit first has them cleared through NodeProxy.
 */
#include "renderer/NodeMemPool.h"

#include "renderer/NodeProxy.h"

namespace korrin {
namespace renderer {

namespace {

NodeMemPool* instance = nullptr;

}  // namespace

constexpr size_t UnitNode::kBytesPerNode[UnitNode::ARRAY_COUNT];

NodeMemPool* NodeMemPool::getInstance() { return instance; }

NodeMemPool::NodeMemPool() { instance = this; }

NodeMemPool::~NodeMemPool() {
    for (UnitNode* unit : nodeUnits) {
        if (!unit) continue;
        NodeProxy::unitArraysGone(unit->unitID);
        delete unit;
    }
    nodeUnits.clear();
    // Another pool may have taken over the pointer since; then it stays.
    if (instance == this) instance = nullptr;
}

void NodeMemPool::updateNodeData(uint32_t unitID, se::Object* dirty, se::Object* trs, se::Object* localMatrix,
                                 se::Object* worldMatrix, se::Object* parent, se::Object* zOrder,
                                 se::Object* cullingMask, se::Object* opacity, se::Object* is3D, se::Object* node,
                                 se::Object* skew) {
    bool created = false;
    UnitNode* unit = slotFor(nodeUnits, unitID, created);
    // No slot means the id was not accepted, and the call changes nothing.
    if (!unit) return;
    se::Object* const objects[UnitNode::ARRAY_COUNT] = {dirty,  trs,         localMatrix, worldMatrix,
                                                        parent, zOrder,      cullingMask, opacity,
                                                        is3D,   node,        skew};
    bool rebound = false;
    for (size_t i = 0; i < UnitNode::ARRAY_COUNT; ++i) {
        // An array bound to the same object is skipped, so a call with unchanged objects leaves
        // the proxies alone.
        if (unit->arrays[i].getObject() == objects[i]) continue;
        unit->arrays[i].bind(objects[i]);
        rebound = true;
    }
    // Sent once after the loop, so proxies bind against the complete new set of arrays.
    if (rebound && !created) NodeProxy::unitArraysRebound(unitID);
}

void NodeMemPool::removeNodeData(uint32_t unitID) {
    if (unitID >= nodeUnits.size() || !nodeUnits[unitID]) return;
    NodeProxy::unitArraysGone(unitID);
    delete nodeUnits[unitID];
    nodeUnits[unitID] = nullptr;
}

UnitNode* NodeMemPool::getUnit(uint32_t unitID) const {
    // Null both for an id past the table and for a removed unit, whose slot stays empty.
    return unitID < nodeUnits.size() ? nodeUnits[unitID] : nullptr;
}

}  // namespace renderer
}  // namespace korrin
