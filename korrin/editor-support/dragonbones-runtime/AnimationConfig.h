// How an animation is to be played: the request that Animation::playConfig
// turns into an AnimationState. The play, fade and seek calls of Animation
// fill the animation's own config and play it; scripts may fill one too.
//
// Times are seconds; negative values mean "the data's or the runtime's
// default" as noted per field.
#pragma once

#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Defines.h"

namespace dragonBones {

class Armature;

class AnimationConfig : public BaseObject {
    BIND_CLASS_TYPE_A(AnimationConfig);

public:
    // States fading out because of this one keep their play head still.
    bool pauseFadeOut;
    AnimationFadeOutMode fadeOutMode;
    TweenType fadeOutTweenType;
    // < 0: the fade-in time.
    float fadeOutTime;
    // The new state's play head waits until its fade-in is complete.
    bool pauseFadeIn;
    bool actionEnabled;
    bool additiveBlending;
    bool displayControl;
    // Bones and slots without a timeline in the animation return to the setup pose.
    bool resetToPose;
    TweenType fadeInTweenType;
    // < 0: the data's play times; 0 loops for ever.
    int playTimes;
    int layer;
    // Where to start, seconds into the animation. Double: a seek is wrapped
    // into the animation's length and must land on the same side of a frame
    // or of the end as the official runtime's.
    double position;
    // < 0 (or 0): the whole animation; else the length of the part played.
    float duration;
    // <= -100: the reciprocal of the data's scale.
    float timeScale;
    float weight;
    // < 0: the data's fade-in time (0 for the first state).
    float fadeInTime;
    // >= 0: fade out that long once the state completes.
    float autoFadeOutTime;
    // The state's name; empty: the animation's.
    std::string name;
    std::string animation;
    std::string group;
    std::vector<std::string> boneMask;

    void clear() { resetForPool(); }
    void copyFrom(const AnimationConfig* value);
    bool containsBoneMask(const std::string& boneName) const;
    void addBoneMask(Armature* armature, const std::string& boneName, bool recursive = true);
    void removeBoneMask(Armature* armature, const std::string& boneName, bool recursive = true);

    int getFadeOutMode() const { return static_cast<int>(fadeOutMode); }
    void setFadeOutMode(int value) { fadeOutMode = static_cast<AnimationFadeOutMode>(value); }
    int getFadeOutTweenType() const { return static_cast<int>(fadeOutTweenType); }
    void setFadeOutTweenType(int value) { fadeOutTweenType = static_cast<TweenType>(value); }
    int getFadeInTweenType() const { return static_cast<int>(fadeInTweenType); }
    void setFadeInTweenType(int value) { fadeInTweenType = static_cast<TweenType>(value); }

protected:
    void resetForPool() override;
};

// Mask edits shared by the config and the state: adds `boneName` (and its
// descendants when recursive) or removes them. An empty mask means every
// bone, so removing from it keeps every bone but those removed.
void addToBoneMask(std::vector<std::string>& mask, Armature* armature, const std::string& boneName, bool recursive);
void removeFromBoneMask(std::vector<std::string>& mask, Armature* armature, const std::string& boneName, bool recursive);

}  // namespace dragonBones
