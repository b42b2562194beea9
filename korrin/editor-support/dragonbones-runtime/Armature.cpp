/*
 * Runs a live armature from init to its return to the pool: it holds the bones, slots and
 * constraints, steps them, and queues play actions that must wait. A step in advanceTime goes in a
 * fixed order: animation, slot sorting, bones with their constraints, slots, proxy, then the
 * queued actions. The stages share state through dirty flags, the cache frame index and one lock
 * that refuses nested steps. A null _armatureData marks an armature as not in use, and both init
 * and dispose go by it.
 */
#include "korrin/editor-support/dragonbones-runtime/Armature.h"

#include <algorithm>

#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/Constraint.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"
#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"

namespace dragonBones {

bool Armature::_onSortSlots(const Slot* a, const Slot* b) { return a->_zOrder < b->_zOrder; }

void Armature::resetForPool() {
    if (_clock) _clock->remove(this);
    // No pointer stands twice in these lists, because the _add methods and _bufferAction refuse
    // repeats, so no part is returned to its pool twice.
    for (Bone* bone : _bones) bone->returnToPool();
    for (Slot* slot : _slots) slot->returnToPool();
    for (Constraint* constraint : _constraints) constraint->returnToPool();
    for (EventObject* action : _actions) action->returnToPool();
    if (_animation) _animation->returnToPool();
    if (_proxy) _proxy->dbClear();
    if (_replaceTextureAtlasData) _replaceTextureAtlasData->returnToPool();
    inheritAnimation = true;
    userData = nullptr;
    _lockUpdate = false;
    // Starts dirty so that the first advance after a build sorts the slots.
    _slotsDirty = true;
    _zOrderDirty = false;
    _flipX = false;
    _flipY = false;
    // Negative means no cached frame: _updateBones then neither reads nor stores poses.
    _cacheFrameIndex = -1;
    _bones.clear();
    _slots.clear();
    _constraints.clear();
    _actions.clear();
    _armatureData = nullptr;
    _animation = nullptr;
    _proxy = nullptr;
    _display = nullptr;
    _replaceTextureAtlasData = nullptr;
    _replacedTexture = nullptr;
    _dragonBones = nullptr;
    _clock = nullptr;
    _parent = nullptr;
    _updatePass = 0;
    // Last, with every part back in its pool: a data set this was the last user of goes too.
    std::vector<DragonBonesData*> used;
    // Swapped out first, so the member is already empty while the data sets lose their user.
    // _useData counted each set once, and each is given up once here.
    used.swap(_dataInUse);
    for (DragonBonesData* data : used) data->_removeUser();
}

void Armature::init(ArmatureData* armatureData, IArmatureProxy* proxy, void* display, DragonBones* dragonBones) {
    // An armature in use ignores a second init; resetForPool clears the field and makes the object
    // ready for another.
    if (_armatureData) return;
    _armatureData = armatureData;
    _animation = BaseObject::borrowObject<Animation>();
    _proxy = proxy;
    _display = display;
    _dragonBones = dragonBones;
    // The player is borrowed before this call, so the proxy can already get a non-null
    // getAnimation(), but the player itself is initialised only afterwards.
    if (_proxy) _proxy->dbInit(this);
    _animation->init(this);
}

void Armature::dispose() {
    if (!_armatureData) return;
    _lockUpdate = true;
    // Buffering puts the return off, so a dispose called from inside a step does not pull the
    // parts out from under it. With no DragonBones the armature is reset at once.
    if (_dragonBones) _dragonBones->bufferObject(this);
    else returnToPool();
}

void Armature::_useData(DragonBonesData* data) {
    // Listed means already counted. When an armature's data and skin come from one set, the
    // factory calls this twice with it and the set still gains a single user.
    if (!data || std::find(_dataInUse.begin(), _dataInUse.end(), data) != _dataInUse.end()) return;
    _dataInUse.push_back(data);
    data->_addUser();
}

void Armature::_addBone(Bone* value) {
    if (std::find(_bones.begin(), _bones.end(), value) == _bones.end()) _bones.push_back(value);
}

void Armature::_addSlot(Slot* value) {
    if (std::find(_slots.begin(), _slots.end(), value) == _slots.end()) {
        _slots.push_back(value);
        _slotsDirty = true;
    }
}

void Armature::_addConstraint(Constraint* value) {
    if (std::find(_constraints.begin(), _constraints.end(), value) == _constraints.end()) _constraints.push_back(value);
}

// Queued actions belong to the armature, which returns them to the pool after running them or on
// reset. With A and B waiting, adding C with append false gives C, A, B.
void Armature::_bufferAction(EventObject* action, bool append) {
    if (std::find(_actions.begin(), _actions.end(), action) != _actions.end()) return;
    if (append) _actions.push_back(action);
    else _actions.insert(_actions.begin(), action);
}

// Slots with equal z-order keep their relative order, which an unstable sort could change from one
// frame to the next.
void Armature::_sortSlots() { std::stable_sort(_slots.begin(), _slots.end(), _onSortSlots); }

// Entry i, counted from offset, names the slot of sortedSlots that gets z-order i: the indices 2,
// 0, 1 give the third slot 0, the first 1 and the second 2. From offset on there must be as many
// entries as sorted slots. Null restores the data's own order.
void Armature::_sortZOrder(const int16_t* slotIndices, unsigned offset) {
    const auto& slotDatas = _armatureData->sortedSlots;
    const bool isOriginal = slotIndices == nullptr;
    if (!_zOrderDirty && isOriginal) return;
    for (std::size_t i = 0; i < slotDatas.size(); ++i) {
        const std::size_t slotIndex = isOriginal ? i : static_cast<std::size_t>(slotIndices[offset + i]);
        // A negative index turns into a huge unsigned value, so this one test drops both negative
        // and too large ones.
        if (slotIndex >= slotDatas.size()) continue;
        // A slot of the data may be absent here, since the factory skips some while building.
        if (Slot* slot = getSlot(slotDatas[slotIndex]->name)) slot->_setZorder(static_cast<int>(i));
    }
    _slotsDirty = true;
    // Stays set while a custom order is in force, so that a later null call knows there is
    // something to restore.
    _zOrderDirty = !isOriginal;
}

void Armature::_updateBones() {
    ++_updatePass;
    for (Bone* bone : _bones) bone->_childrenTransformDirty = false;
    // A cached frame holds the final poses, constraints solved: the bones
    // take them and nothing is solved again.
    if (_cacheFrameIndex >= 0 && !_bones.empty() && _bones.front()->_cachedPose(_cacheFrameIndex) >= 0) {
        for (Bone* bone : _bones) bone->update(_cacheFrameIndex);
        return;
    }
    // Constraints mark what they pose anew every pass, then solve.
    for (Constraint* constraint : _constraints) constraint->invalidUpdate();
    for (Bone* bone : _bones) {
        bone->update(_cacheFrameIndex);
        if (!bone->_hasConstraint) continue;
        // Solved right after the root has updated, so bones later in the parents-first list update
        // after the constraint. Several constraints on one root run in list order.
        for (Constraint* constraint : _constraints) {
            if (constraint->_root == bone) constraint->update();
        }
    }
    // Stored only after the whole loop, when later constraints can no longer change a pose.
    if (_cacheFrameIndex >= 0) {
        for (Bone* bone : _bones) bone->_storePose(_cacheFrameIndex);
    }
}

// A passedTime of 0 still runs the whole step, which is how the factory gets the setup pose.
void Armature::advanceTime(float passedTime) {
    if (_lockUpdate || !_armatureData || !_armatureData->parent) return;
    _lockUpdate = true;
    _animation->advanceTime(passedTime);
    // Sorting follows the animation step, so a z-order changed during it already counts in this
    // frame.
    if (_slotsDirty) {
        _slotsDirty = false;
        _sortSlots();
    }
    _updateBones();
    // A child armature is an animatable of its own: the clock it shares with its parent
    // advances it, once a step. Advancing the parent by hand leaves the child's time where it is.
    for (Slot* slot : _slots) slot->update(_cacheFrameIndex);
    if (_proxy) _proxy->dbUpdate();
    _lockUpdate = false;

    if (!_actions.empty()) {
        // Play actions wait here while the armature updates (a frame's action
        // may replace the states being advanced); they run now, in order.
        std::vector<EventObject*> actions;
        // Actions queued by the calls below land in the emptied member and wait for the next step,
        // so the loop's list does not change under it.
        actions.swap(_actions);
        for (EventObject* action : actions) {
            const ActionData* data = action->actionData;
            if (data && data->type == ActionType::Play) {
                // An action on a slot plays in that slot's child armature, one on a bone in the
                // child armatures of all slots directly on it, and one on neither in this
                // armature.
                if (action->slot) {
                    if (Armature* child = action->slot->getChildArmature()) child->getAnimation()->fadeIn(data->name);
                } else if (action->bone) {
                    for (Slot* slot : _slots) {
                        if (slot->getParent() != action->bone) continue;
                        if (Armature* child = slot->getChildArmature()) child->getAnimation()->fadeIn(data->name);
                    }
                } else {
                    _animation->fadeIn(data->name);
                }
            }
            action->returnToPool();
        }
    }
}

void Armature::render() {
    if (_proxy) _proxy->dbRender();
}

unsigned Armature::getRenderOrder() { return _proxy ? _proxy->getRenderOrder() : 0; }

void Armature::setClock(WorldClock* value) {
    if (_clock == value) return;
    if (_clock) _clock->remove(this);
    // Set before add, so a nested call with the same clock returns at once.
    _clock = value;
    if (_clock) _clock->add(this);
    for (Slot* slot : _slots) {
        if (Armature* child = slot->getChildArmature()) child->setClock(_clock);
    }
}

// An empty name marks all bones, an unknown one does nothing. For a named bone, updateSlot reaches
// only the slots attached directly to it, not those on its child bones.
void Armature::invalidUpdate(const std::string& boneName, bool updateSlot) {
    if (!boneName.empty()) {
        Bone* bone = getBone(boneName);
        if (!bone) return;
        bone->invalidUpdate();
        if (updateSlot) {
            for (Slot* slot : _slots) {
                if (slot->getParent() == bone) slot->invalidUpdate();
            }
        }
        return;
    }
    for (Bone* bone : _bones) bone->invalidUpdate();
    if (updateSlot) {
        for (Slot* slot : _slots) slot->invalidUpdate();
    }
}

Slot* Armature::containsPoint(float x, float y) const {
    // Goes through the slots in draw order, so of two overlapping slots the one with the lower
    // z-order is returned.
    for (Slot* slot : _slots) {
        if (slot->containsPoint(x, y)) return slot;
    }
    return nullptr;
}

// Keeps the entry point with the smallest offset from the start and the exit point with the
// largest, possibly from different slots. For a segment from (0,0) to (10,0) with one slot hit
// from x 2 to 4 and another from 5 to 8, A is at 2, B at 8, and the first slot is returned.
Slot* Armature::intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA,
                                  Point* intersectionPointB, Point* normalRadians) const {
    const bool isV = xA == xB;
    float dMin = 0.0f, dMax = 0.0f;
    float intXA = 0.0f, intYA = 0.0f, intXB = 0.0f, intYB = 0.0f;
    float intAN = 0.0f, intBN = 0.0f;
    Slot* intSlotA = nullptr;
    Slot* intSlotB = nullptr;
    for (Slot* slot : _slots) {
        Point a, b, n;
        const int count = slot->intersectsSegment(xA, yA, xB, yB, &a, &b, &n);
        if (count <= 0) continue;
        // With no point asked for, any hit answers the question and the search stops.
        if (!intersectionPointA && !intersectionPointB) return slot;
        // A vertical segment has no extent in x, so its offsets are measured in y.
        const float dA = isV ? a.y - yA : a.x - xA;
        if (!intSlotA || dA < dMin) {
            dMin = dA;
            intXA = a.x;
            intYA = a.y;
            // The x of the normal goes with the entry point and the y with the exit point.
            intAN = n.x;
            intSlotA = slot;
        }
        const float dB = isV ? b.y - yA : b.x - xA;
        if (!intSlotB || dB > dMax) {
            dMax = dB;
            intXB = b.x;
            intYB = b.y;
            intBN = n.y;
            intSlotB = slot;
        }
    }
    if (intSlotA && intersectionPointA) {
        intersectionPointA->x = intXA;
        intersectionPointA->y = intYA;
        if (normalRadians) normalRadians->x = intAN;
    }
    if (intSlotB && intersectionPointB) {
        intersectionPointB->x = intXB;
        intersectionPointB->y = intYB;
        if (normalRadians) normalRadians->y = intBN;
    }
    return intSlotA;
}

Bone* Armature::getBone(const std::string& name) const {
    for (Bone* bone : _bones) {
        if (bone->getName() == name) return bone;
    }
    return nullptr;
}

Bone* Armature::getBoneByDisplay(void* display) const {
    Slot* slot = getSlotByDisplay(display);
    return slot ? slot->getParent() : nullptr;
}

Slot* Armature::getSlot(const std::string& name) const {
    for (Slot* slot : _slots) {
        if (slot->getName() == name) return slot;
    }
    return nullptr;
}

Slot* Armature::getSlotByDisplay(void* display) const {
    // Without this test null would match the first slot that shows nothing.
    if (!display) return nullptr;
    for (Slot* slot : _slots) {
        if (slot->getDisplay() == display) return slot;
    }
    return nullptr;
}

void Armature::setFlipX(bool value) {
    if (_flipX == value) return;
    _flipX = value;
    // The flip reaches the poses through the bones, so all of them must be computed anew.
    invalidUpdate();
}

void Armature::setFlipY(bool value) {
    if (_flipY == value) return;
    _flipY = value;
    invalidUpdate();
}

void Armature::setCacheFrameRate(unsigned value) {
    if (_armatureData->cacheFrameRate == value) return;
    // The rate lives in the armature data, so it changes for every armature built from that data.
    _armatureData->cacheFrames(value);
    // Child armatures cache at the same rate (on their own data).
    for (Slot* slot : _slots) {
        if (Armature* child = slot->getChildArmature()) child->setCacheFrameRate(value);
    }
}

}  // namespace dragonBones
