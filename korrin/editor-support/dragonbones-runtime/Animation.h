// The animation player of an armature: plays, fades in, seeks and stops the
// armature's animations by name and keeps their states, ordered by layer
// (highest first). The armature's advance advances it; states that faded
// out are pooled here.
//
// A state is found by name from the last made (several states may share a
// name while one fades out and another fades in).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Defines.h"

namespace dragonBones {

class Armature;
class AnimationConfig;
class AnimationData;
class AnimationState;

class Animation : public BaseObject {
    BIND_CLASS_TYPE_A(Animation);

public:
    float timeScale;

    void init(Armature* armature);
    void advanceTime(float passedTime);
    // Pools every state.
    void reset();
    // Stops the named state, or every state for an empty name.
    void stop(const std::string& animationName = "");
    AnimationState* playConfig(AnimationConfig* animationConfig);
    AnimationState* play(const std::string& animationName = "", int playTimes = -1);
    AnimationState* fadeIn(const std::string& animationName, float fadeInTime = -1.0f, int playTimes = -1, int layer = 0,
                           const std::string& group = "",
                           AnimationFadeOutMode fadeOutMode = AnimationFadeOutMode::SameLayerAndGroup);
    AnimationState* gotoAndPlayByTime(const std::string& animationName, float time = 0.0f, int playTimes = -1);
    AnimationState* gotoAndPlayByFrame(const std::string& animationName, unsigned frame = 0, int playTimes = -1);
    AnimationState* gotoAndPlayByProgress(const std::string& animationName, float progress = 0.0f, int playTimes = -1);
    AnimationState* gotoAndStopByTime(const std::string& animationName, float time = 0.0f);
    AnimationState* gotoAndStopByFrame(const std::string& animationName, unsigned frame = 0);
    AnimationState* gotoAndStopByProgress(const std::string& animationName, float progress = 0.0f);
    AnimationState* getState(const std::string& animationName) const;
    bool hasAnimation(const std::string& animationName) const { return _animations.count(animationName) != 0; }
    const std::vector<AnimationState*>& getStates() const { return _animationStates; }
    bool isPlaying() const;
    bool isCompleted() const;
    const std::string& getLastAnimationName() const;
    AnimationState* getLastAnimationState() const { return _lastAnimationState; }
    const std::vector<std::string>& getAnimationNames() const { return _animationNames; }
    const std::map<std::string, AnimationData*>& getAnimations() const { return _animations; }
    void setAnimations(const std::map<std::string, AnimationData*>& value);
    // The config the play calls fill; reset by each of them.
    AnimationConfig* getAnimationConfig() const;
    Armature* getArmature() const { return _armature; }

    // States were added or removed since the armature last updated.
    bool _animationDirty;

protected:
    void resetForPool() override;

private:
    void fadeOutStates(const AnimationConfig& config);
    // The frame cache rate a lone state advances with (0: not cached); points
    // the bones and slots at its animation's cache when the states changed.
    float cacheRateFor(const AnimationState& state);
    AnimationConfig& freshConfig() const;
    AnimationData* animationData(const std::string& animationName) const;

    std::vector<std::string> _animationNames;
    std::vector<AnimationState*> _animationStates;
    std::map<std::string, AnimationData*> _animations;
    Armature* _armature;
    AnimationState* _lastAnimationState;
    mutable AnimationConfig* _animationConfig = nullptr;
};

}  // namespace dragonBones
