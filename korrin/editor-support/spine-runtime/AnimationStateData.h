// The mix (cross-fade) durations an AnimationState uses when one animation
// follows another on a track: a duration per ordered pair of animations, and
// a default for every pair without one.
//
// Design decisions:
// - Pairs are ordered: (a, b) and (b, a) are separate entries.
// - The table holds animation pointers of one SkeletonData; the name forms
//   look the names up there first, and a name it lacks records nothing.
//
// Threading: one state data on one thread at a time.
#pragma once

#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

class Animation;
class SkeletonData;

class AnimationStateData : public SpineObject {
public:
    explicit AnimationStateData(SkeletonData* skeletonData);

    SkeletonData* getSkeletonData() { return _skeletonData; }
    float getDefaultMix() const { return _defaultMix; }
    void setDefaultMix(float duration) { _defaultMix = duration; }

    // Records or replaces the duration of the pair; a null animation or a
    // name the skeleton data lacks changes nothing.
    void setMix(const String& fromName, const String& toName, float duration);
    void setMix(Animation* from, Animation* to, float duration);
    // The duration of the pair, else the default mix.
    float getMix(Animation* from, Animation* to);

private:
    struct Mix {
        Animation* from;
        Animation* to;
        float duration;
    };
    int find(Animation* from, Animation* to) const;

    SkeletonData* _skeletonData;
    float _defaultMix = 0;
    Vector<Mix> _mixes;
};

}  // namespace spine
