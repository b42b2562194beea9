// The runtime object: its clock, the events armatures raised this frame and
// the objects waiting to go back to the pool. Its advance first pools what
// waits, then dispatches the buffered events to each armature's proxy (sound
// events also to the event manager), then advances the clock.
//
// Decisions: angles are radians, y points down (yDown); time is seconds.
#pragma once

#include <functional>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"

namespace dragonBones {

class Armature;
class AnimationState;
class Bone;
class EventObject;
class IEventDispatcher;
class Slot;
class WorldClock;

class DragonBones {
public:
    static const char* VERSION;
    static bool yDown;
    static bool debug;
    static bool debugDraw;
    static bool checkInPool;

    explicit DragonBones(IEventDispatcher* eventManager);
    // How the destructor lets go of the event manager (the engine's display
    // holds a reference for it); nothing by default.
    void setEventManagerRelease(std::function<void(IEventDispatcher*)> release) { _releaseEventManager = std::move(release); }
    virtual ~DragonBones();

    void advanceTime(float passedTime);
    void render();
    void bufferEvent(EventObject* value);
    void bufferObject(BaseObject* object);
    // Taken up again before the next advance pooled it.
    void unbufferObject(const BaseObject* object);
    // Whether the object waits here for the next advance (to be pooled, or an
    // event to be dispatched or being dispatched now).
    bool holds(const BaseObject* object) const;
    // Inside advanceTime (its listeners run there): the object must outlive it.
    bool isAdvancing() const { return _advancing > 0; }
    WorldClock* getClock() const { return _clock; }
    IEventDispatcher* getEventManager() const { return _eventManager; }

protected:
    // The engine's destructor releases what it gave as event manager.
    WorldClock* _clock;
    IEventDispatcher* _eventManager;

private:
    std::function<void(IEventDispatcher*)> _releaseEventManager;
    std::vector<BaseObject*> _objects;
    // An event with weak references to what it names, taken when it was
    // buffered: a listener may stop, replay or dispose armatures (its own or
    // others) while the events of a frame are dispatched, and a pooled
    // object handed out again must not receive another's event.
    struct BufferedEvent {
        EventObject* event;
        ObjectHandle<Armature> armature;
        ObjectHandle<Bone> bone;
        ObjectHandle<Slot> slot;
        ObjectHandle<AnimationState> animationState;
    };
    std::vector<BufferedEvent> _events;
    // The events being dispatched, a list for each advance under way (a
    // listener may advance the runtime again).
    std::vector<const std::vector<BufferedEvent>*> _dispatching;
    int _advancing = 0;
};

}  // namespace dragonBones
