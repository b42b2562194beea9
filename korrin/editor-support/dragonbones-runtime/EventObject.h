// An event the runtime raises (animation start/complete, frame and sound
// events); buffered by the DragonBones object and dispatched to the
// armature's proxy on its next advance, then pooled.
#pragma once

#include <string>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"

namespace dragonBones {

class Armature;
class Bone;
class Slot;
class AnimationState;
class ActionData;
class UserData;

class EventObject : public BaseObject {
    BIND_CLASS_TYPE_A(EventObject);

public:
    static const char* START;
    static const char* LOOP_COMPLETE;
    static const char* COMPLETE;
    static const char* FADE_IN;
    static const char* FADE_IN_COMPLETE;
    static const char* FADE_OUT;
    static const char* FADE_OUT_COMPLETE;
    static const char* FRAME_EVENT;
    static const char* SOUND_EVENT;

    // Fills an event from an action of the data (frame and sound events).
    static void actionDataToInstance(const ActionData* data, EventObject* instance, Armature* armature);

    float time;
    std::string type;
    std::string name;
    Armature* armature;
    Bone* bone;
    Slot* slot;
    AnimationState* animationState;
    const ActionData* actionData;
    UserData* data;

    Armature* getArmature() const { return armature; }
    Bone* getBone() const { return bone; }
    Slot* getSlot() const { return slot; }
    AnimationState* getAnimationState() const { return animationState; }
    UserData* getData() const { return data; }

protected:
    void resetForPool() override {
        time = 0.0f;
        type.clear();
        name.clear();
        armature = nullptr;
        bone = nullptr;
        slot = nullptr;
        animationState = nullptr;
        actionData = nullptr;
        data = nullptr;
    }
};

}  // namespace dragonBones
