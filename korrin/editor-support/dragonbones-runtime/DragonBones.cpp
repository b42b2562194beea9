/*
 * Objects and events pass through here in two steps: callers buffer them, and a later advance
 * pools or delivers them. A delivered event joins the objects to be pooled, so an event buffered
 * while the clock runs in call 1 is dispatched in call 2 and pooled in call 3. Both queues hold
 * raw pointers and refuse duplicates.
 */
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"

#include <algorithm>

#include "korrin/editor-support/dragonbones-runtime/AnimationState.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/WorldClock.h"

namespace dragonBones {

const char* DragonBones::VERSION = "5.6.300";
bool DragonBones::yDown = true;
bool DragonBones::debug = false;
bool DragonBones::debugDraw = false;
bool DragonBones::checkInPool = true;

DragonBones::DragonBones(IEventDispatcher* eventManager) : _clock(new WorldClock()), _eventManager(eventManager) {}

DragonBones::~DragonBones() {
    delete _clock;
    _clock = nullptr;
    // Without a release callback the event manager is left alone, since this object does not
    // delete it.
    if (_eventManager && _releaseEventManager) _releaseEventManager(_eventManager);
    _eventManager = nullptr;
    // Waiting objects and events are pooled now rather than lost.
    for (const BufferedEvent& buffered : _events) buffered.event->returnToPool();
    _events.clear();
    for (BaseObject* object : _objects) object->returnToPool();
    _objects.clear();
}

void DragonBones::advanceTime(float passedTime) {
    // A depth rather than a flag: a listener's nested advance takes it from 1 to 2 and back to 1,
    // so isAdvancing stays true for the outer call.
    ++_advancing;
    if (!_objects.empty()) {
        std::vector<BaseObject*> objects;
        // Swapped out first, so anything buffered while these are pooled lands in the emptied
        // member list and does not disturb the loop.
        objects.swap(_objects);
        for (BaseObject* object : objects) object->returnToPool();
    }
    if (!_events.empty()) {
        // Events raised while dispatching (a listener playing an animation)
        // wait for the next advance.
        std::vector<BufferedEvent> events;
        events.swap(_events);
        // Lets holds() still find events that have left _events. The pointer is to a local vector,
        // so it must be popped before this block ends.
        _dispatching.push_back(&events);
        for (const BufferedEvent& buffered : events) {
            EventObject* event = buffered.event;
            // Whatever was pooled, destroyed or handed out anew since the
            // event was raised (by an earlier listener of this loop too) is
            // dropped: the armature's event goes nowhere, a stale state, bone
            // or slot reads null. A destroyed object's memory is never read.
            event->armature = buffered.armature.get();
            event->bone = buffered.bone.get();
            event->slot = buffered.slot.get();
            event->animationState = buffered.animationState.get();
            Armature* armature = event->armature;
            if (armature && armature->_armatureData) {
                if (IArmatureProxy* proxy = armature->getProxy()) proxy->dispatchDBEvent(event->type, event);
                if (event->type == EventObject::SOUND_EVENT && _eventManager)
                    _eventManager->dispatchDBEvent(event->type, event);
            }
            // Pooled on a later advance, not here, because the event is still listed in
            // _dispatching. Events whose armature is gone are recycled this way too.
            bufferObject(event);
        }
        _dispatching.pop_back();
    }
    _clock->advanceTime(passedTime);
    --_advancing;
}

void DragonBones::render() { _clock->render(); }

void DragonBones::bufferEvent(EventObject* value) {
    if (!value) return;
    for (const BufferedEvent& buffered : _events) {
        if (buffered.event == value) return;
    }
    // The handles must be taken now, while the pointers are valid; dispatch overwrites the event's
    // fields from them.
    _events.push_back({value, ObjectHandle<Armature>(value->armature), ObjectHandle<Bone>(value->bone),
                       ObjectHandle<Slot>(value->slot), ObjectHandle<AnimationState>(value->animationState)});
}

// The search keeps an object from being returned to the pool twice.
void DragonBones::bufferObject(BaseObject* object) {
    if (std::find(_objects.begin(), _objects.end(), object) == _objects.end()) _objects.push_back(object);
}

void DragonBones::unbufferObject(const BaseObject* object) {
    _objects.erase(std::remove(_objects.begin(), _objects.end(), object), _objects.end());
}

// Compares addresses only and never reads through the pointer.
bool DragonBones::holds(const BaseObject* object) const {
    const auto names = [object](const BufferedEvent& buffered) { return buffered.event == object; };
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end()
           || std::any_of(_events.begin(), _events.end(), names)
           || std::any_of(_dispatching.begin(), _dispatching.end(), [&names](const std::vector<BufferedEvent>* list) {
                  return std::any_of(list->begin(), list->end(), names);
              });
}

}  // namespace dragonBones
