#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"

#include <algorithm>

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

namespace {

bool usable(const BaseObject* object) { return object && BaseObject::isLive(object) && !object->isInPool(); }

}  // namespace

DragonBones::DragonBones(IEventDispatcher* eventManager) : _clock(new WorldClock()), _eventManager(eventManager) {}

DragonBones::~DragonBones() {
    delete _clock;
    _clock = nullptr;
    if (_eventManager && _releaseEventManager) _releaseEventManager(_eventManager);
    _eventManager = nullptr;
    // Waiting objects and events are pooled now rather than lost.
    for (EventObject* event : _events) event->returnToPool();
    _events.clear();
    for (BaseObject* object : _objects) object->returnToPool();
    _objects.clear();
}

void DragonBones::advanceTime(float passedTime) {
    if (!_objects.empty()) {
        std::vector<BaseObject*> objects;
        objects.swap(_objects);
        for (BaseObject* object : objects) object->returnToPool();
    }
    if (!_events.empty()) {
        std::vector<EventObject*> events;
        events.swap(_events);
        for (EventObject* event : events) {
            // An armature, bone or slot pooled or destroyed since the event was
            // raised is dropped, judged by the live registry and the in-pool
            // flag: a destroyed object's memory is never read.
            Armature* armature = usable(event->armature) ? event->armature : nullptr;
            if (!usable(event->bone)) event->bone = nullptr;
            if (!usable(event->slot)) event->slot = nullptr;
            event->armature = armature;
            if (armature && armature->_armatureData) {
                if (IArmatureProxy* proxy = armature->getProxy()) proxy->dispatchDBEvent(event->type, event);
                if (event->type == EventObject::SOUND_EVENT && _eventManager)
                    _eventManager->dispatchDBEvent(event->type, event);
            }
            bufferObject(event);
        }
    }
    _clock->advanceTime(passedTime);
}

void DragonBones::render() { _clock->render(); }

void DragonBones::bufferEvent(EventObject* value) {
    if (std::find(_events.begin(), _events.end(), value) == _events.end()) _events.push_back(value);
}

void DragonBones::bufferObject(BaseObject* object) {
    if (std::find(_objects.begin(), _objects.end(), object) == _objects.end()) _objects.push_back(object);
}

}  // namespace dragonBones
