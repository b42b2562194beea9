/*
 * Defines the event type names and fills an event from an action: sound actions get SOUND_EVENT,
 * other kinds FRAME_EVENT, with bone and slot looked up by name in the given armature.
 */
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"

namespace dragonBones {

const char* EventObject::START = "start";
const char* EventObject::LOOP_COMPLETE = "loopComplete";
const char* EventObject::COMPLETE = "complete";
const char* EventObject::FADE_IN = "fadeIn";
const char* EventObject::FADE_IN_COMPLETE = "fadeInComplete";
const char* EventObject::FADE_OUT = "fadeOut";
const char* EventObject::FADE_OUT_COMPLETE = "fadeOutComplete";
const char* EventObject::FRAME_EVENT = "frameEvent";
const char* EventObject::SOUND_EVENT = "soundEvent";

void EventObject::actionDataToInstance(const ActionData* data, EventObject* instance, Armature* armature) {
    instance->type = data->type == ActionType::Sound ? SOUND_EVENT : FRAME_EVENT;
    instance->name = data->name;
    instance->armature = armature;
    instance->actionData = data;
    instance->data = data->data;
    // When the action has no bone or slot, these fields keep what they held, so the instance must
    // arrive reset, as resetForPool leaves it.
    if (data->bone) instance->bone = armature->getBone(data->bone->name);
    if (data->slot) instance->slot = armature->getSlot(data->slot->name);
}

}  // namespace dragonBones
