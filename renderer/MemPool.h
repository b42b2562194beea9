// Node memory shared with the scripts, first half: the scripts allocate their
// scene's per-node data in blocks called units and hand each unit's arrays to
// the native pools once; from then on both sides work on the same bytes.
// MemPool keeps, per unit, the two arrays that say whether the unit and each
// of its node slots are in use (UnitCommon); NodeMemPool (NodeMemPool.h) adds
// the per-node arrays.
//
// Design decisions:
// - Unit ids are dense: an update for id n appends when n is the table's
//   size, fills an empty slot or reuses a filled one below it, and is ignored
//   beyond it.
// - The used list keeps units in the order they were (re)created.
//
// Threading: changed on the main thread only, by script calls.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/TypedArrayBinding.h"

namespace se {
class Object;
}

namespace korrin {
namespace renderer {

class UnitBase {
public:
    virtual ~UnitBase() = default;
    uint32_t unitID = 0;
};

class UnitCommon : public UnitBase {
public:
    ~UnitCommon() override = default;

    void setData(se::Object* object) { data.bind(object); }
    void setSignData(se::Object* object) { signData.bind(object); }
    // Element 1 of the data array (uint16) is non-zero while the unit holds
    // nodes in use.
    bool isInUse() const;
    // The second uint16 of a node's 4-byte sign entry is non-zero while the
    // slot is in use; a slot past the array is not.
    bool isNodeInUse(uint32_t index) const;
    uint32_t getNodeCount() const { return uint32_t(signData.getLength() / 4); }

    TypedArrayBinding data;
    TypedArrayBinding signData;
};

class MemPool {
public:
    MemPool() = default;
    virtual ~MemPool();
    MemPool(const MemPool&) = delete;
    MemPool& operator=(const MemPool&) = delete;

    void updateCommonData(uint32_t unitID, se::Object* dataObject, se::Object* signDataObject);
    void removeCommonData(uint32_t unitID);
    UnitCommon* getCommonUnit(uint32_t unitID) const;
    const std::vector<UnitCommon*>& getCommonList() const { return commonList; }

protected:
    // The growth rule of both unit tables: the slot for `unitID` (made when it
    // is the table's size), or null when the id lies beyond the table.
    template <typename Unit>
    static Unit* slotFor(std::vector<Unit*>& table, uint32_t unitID, bool& created) {
        created = false;
        if (unitID > table.size()) return nullptr;
        if (unitID == table.size()) table.push_back(nullptr);
        if (!table[unitID]) {
            table[unitID] = new Unit();
            created = true;
        }
        table[unitID]->unitID = unitID;
        return table[unitID];
    }

    std::vector<UnitCommon*> commonUnits;
    std::vector<UnitCommon*> commonList;
};

}  // namespace renderer
}  // namespace korrin
