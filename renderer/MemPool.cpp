/*
 * Keeps the table of common units and answers in-use queries straight from the script-owned bytes.
 * The table is indexed by unit id and owns the units, while the used list only borrows the same
 * pointers, so both have to change together.
 */
#include "renderer/MemPool.h"

#include <algorithm>
#include <cstring>

namespace korrin {
namespace renderer {

bool UnitCommon::isInUse() const {
    uint8_t* entry = data.entry(1, sizeof(uint16_t));
    if (!entry) return false;
    uint16_t value;
    // Copied bytewise because entry yields a byte pointer, which need not be aligned for a
    // uint16_t.
    std::memcpy(&value, entry, sizeof(value));
    return value != 0;
}

bool UnitCommon::isNodeInUse(uint32_t index) const {
    uint8_t* entry = signData.entry(index, 4);
    if (!entry) return false;
    uint16_t value;
    std::memcpy(&value, entry + 2, sizeof(value));
    return value != 0;
}

MemPool::~MemPool() {
    for (UnitCommon* unit : commonUnits) delete unit;
    commonUnits.clear();
    commonList.clear();
}

void MemPool::updateCommonData(uint32_t unitID, se::Object* dataObject, se::Object* signDataObject) {
    bool created = false;
    UnitCommon* unit = slotFor(commonUnits, unitID, created);
    if (!unit) return;
    // Listed only on creation, so rebinding an existing unit adds no duplicate.
    if (created) commonList.push_back(unit);
    unit->setData(dataObject);
    unit->setSignData(signDataObject);
}

void MemPool::removeCommonData(uint32_t unitID) {
    if (unitID >= commonUnits.size() || !commonUnits[unitID]) return;
    UnitCommon* unit = commonUnits[unitID];
    auto listed = std::find(commonList.begin(), commonList.end(), unit);
    if (listed != commonList.end()) commonList.erase(listed);
    delete unit;
    // The emptied slot stays, keeping the other ids valid.
    commonUnits[unitID] = nullptr;
}

UnitCommon* MemPool::getCommonUnit(uint32_t unitID) const {
    return unitID < commonUnits.size() ? commonUnits[unitID] : nullptr;
}

}  // namespace renderer
}  // namespace korrin
