// The animation player of an armature. This runtime poses armatures in
// their setup pose: the player holds the armature's animation list and
// answers for it, and playback (states, timelines, fades) is not built yet.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"

namespace dragonBones {

class Armature;
class AnimationData;
class AnimationState;

class Animation : public BaseObject {
    BIND_CLASS_TYPE_A(Animation);

public:
    float timeScale;

    void init(Armature* armature);
    void advanceTime(float passedTime) {}
    void reset() {}
    AnimationState* play(const std::string& animationName = "", int playTimes = -1) { return nullptr; }
    bool isCompleted() const { return false; }
    void stop(const std::string& animationName = "") {}
    bool hasAnimation(const std::string& animationName) const { return _animations.count(animationName) != 0; }
    const std::vector<std::string>& getAnimationNames() const { return _animationNames; }
    const std::map<std::string, AnimationData*>& getAnimations() const { return _animations; }
    Armature* getArmature() const { return _armature; }

protected:
    void resetForPool() override {
        timeScale = 1.0f;
        _animationNames.clear();
        _animations.clear();
        _armature = nullptr;
    }

private:
    std::vector<std::string> _animationNames;
    std::map<std::string, AnimationData*> _animations;
    Armature* _armature;
};

}  // namespace dragonBones
