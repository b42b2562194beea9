#include "korrin/editor-support/spine-runtime/AnimationStateData.h"

#include "korrin/editor-support/spine-runtime/Animation.h"
#include "korrin/editor-support/spine-runtime/SkeletonData.h"

namespace spine {

AnimationStateData::AnimationStateData(SkeletonData* skeletonData) : _skeletonData(skeletonData) {}

void AnimationStateData::setMix(const String& fromName, const String& toName, float duration) {
    if (!_skeletonData) return;
    setMix(_skeletonData->findAnimation(fromName), _skeletonData->findAnimation(toName), duration);
}

void AnimationStateData::setMix(Animation* from, Animation* to, float duration) {
    if (!from || !to) return;
    const int index = find(from, to);
    if (index >= 0)
        _mixes[static_cast<size_t>(index)].duration = duration;
    else
        _mixes.add(Mix{from, to, duration});
}

float AnimationStateData::getMix(Animation* from, Animation* to) {
    const int index = find(from, to);
    return index >= 0 ? _mixes[static_cast<size_t>(index)].duration : _defaultMix;
}

// Mix tables hold a few dozen pairs and are read only when an entry is set
// or queued, so a linear search is the fastest form.
int AnimationStateData::find(Animation* from, Animation* to) const {
    for (size_t i = 0; i < _mixes.size(); ++i)
        if (_mixes[i].from == from && _mixes[i].to == to) return static_cast<int>(i);
    return -1;
}

}  // namespace spine
