// A live armature: its bones (parents first), slots (draw order), constraints
// and animation player, built by a factory from an ArmatureData. Advanced by
// a WorldClock (or by the slot that holds it as a child armature) and drawn
// through its proxy, the engine's display.
#pragma once

#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/IAnimatable.h"
#include "korrin/editor-support/dragonbones-runtime/IArmatureProxy.h"

namespace dragonBones {

class Animation;
class Bone;
class Slot;
class Constraint;
class DragonBones;
class EventObject;
class TextureAtlasData;

class Armature : public BaseObject, public IAnimatable {
    BIND_CLASS_TYPE_B(Armature);

public:
    static bool _onSortSlots(const Slot* a, const Slot* b);

    bool inheritAnimation;
    void* userData;

    void init(ArmatureData* armatureData, IArmatureProxy* proxy, void* display, DragonBones* dragonBones);
    // Returns the armature to the pool at the end of the current advance.
    void dispose();

    void advanceTime(float passedTime) override;
    void render() override;
    WorldClock* getClock() const override { return _clock; }
    void setClock(WorldClock* value) override;
    unsigned getRenderOrder() override;

    void invalidUpdate(const std::string& boneName = "", bool updateSlot = false);
    Slot* containsPoint(float x, float y) const;
    Slot* intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                            Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) const;
    Bone* getBone(const std::string& name) const;
    Bone* getBoneByDisplay(void* display) const;
    Slot* getSlot(const std::string& name) const;
    Slot* getSlotByDisplay(void* display) const;
    const std::vector<Bone*>& getBones() const { return _bones; }
    const std::vector<Slot*>& getSlots() const { return _slots; }
    const std::vector<Constraint*>& getConstraints() const { return _constraints; }

    bool getFlipX() const { return _flipX; }
    void setFlipX(bool value);
    bool getFlipY() const { return _flipY; }
    void setFlipY(bool value);
    unsigned getCacheFrameRate() const { return _armatureData->cacheFrameRate; }
    void setCacheFrameRate(unsigned value);
    const std::string& getName() const { return _armatureData->name; }
    const ArmatureData* getArmatureData() const { return _armatureData; }
    Animation* getAnimation() const { return _animation; }
    IArmatureProxy* getProxy() const { return _proxy; }
    IEventDispatcher* getEventDispatcher() const { return _proxy; }
    IAnimatable* getAnimatable() { return this; }
    void* getDisplay() const { return _display; }
    void* getReplacedTexture() const { return _replacedTexture; }
    void setReplacedTexture(void* value) { _replacedTexture = value; }
    Slot* getParent() const { return _parent; }
    // Updates done since the armature was built (bones count passes with it).
    unsigned updatePass() const { return _updatePass; }

    // Counts the armature once as a user of the data set (null: nothing)
    // until it goes back to the pool: the data it reads stays whole.
    void _useData(DragonBonesData* data);
    void _addBone(Bone* value);
    void _addSlot(Slot* value);
    void _addConstraint(Constraint* value);
    void _bufferAction(EventObject* action, bool append);
    void _sortZOrder(const int16_t* slotIndices, unsigned offset);
    void _sortSlots();
    void _setParent(Slot* value) { _parent = value; }
    // Bone-by-bone pass (bones must already be sorted by the data).
    void _updateBones();

    bool _lockUpdate;
    bool _slotsDirty;
    bool _zOrderDirty;
    bool _flipX;
    bool _flipY;
    int _cacheFrameIndex;
    ArmatureData* _armatureData;
    TextureAtlasData* _replaceTextureAtlasData = nullptr;
    DragonBones* _dragonBones;
    Slot* _parent;

protected:
    void resetForPool() override;

private:
    std::vector<Bone*> _bones;
    std::vector<Slot*> _slots;
    std::vector<Constraint*> _constraints;
    std::vector<EventObject*> _actions;
    Animation* _animation = nullptr;
    IArmatureProxy* _proxy = nullptr;
    void* _display = nullptr;
    void* _replacedTexture = nullptr;
    WorldClock* _clock = nullptr;
    unsigned _updatePass;
    std::vector<DragonBonesData*> _dataInUse;
};

}  // namespace dragonBones
