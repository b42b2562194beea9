// A Spine skeleton animation that is never drawn: on request it steps its
// animation in frames of 1/60 s and bakes each frame (SkeletonCacheData.h),
// so that any number of cache-mode displays (SkeletonCacheAnimation.h)
// replay the geometry instead of posing a skeleton. SkeletonCacheMgr shares
// one cache per skeleton asset uuid.
//
// Design decisions:
// - Frames are baked lazily, up to the frame a display needs; asking for
//   another animation first finishes the one being baked.
// - A baked animation ends with its complete event, or at 120 s (7,200
//   frames) when it never completes.
//
// Threading: main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "korrin/editor-support/spine/SkeletonAnimation.h"
#include "korrin/editor-support/spine/SkeletonCacheData.h"

namespace spine {

class SkeletonCache : public SkeletonAnimation {
public:
    static constexpr float FrameTime = cache::FrameTime;
    static constexpr float MaxCacheTime = cache::MaxCacheTime;
    using BoneData = cache::BoneData;
    using ColorData = cache::ColorData;
    using SegmentData = cache::SegmentData;
    using FrameData = cache::FrameData;
    using AnimationData = cache::AnimationData;

    SkeletonCache();
    ~SkeletonCache() override;

    // Poses one step: no pause and no time scale apply to a bake.
    void update(float dt) override;
    void render(float) override {}
    void beginSchedule() override {}
    void stopSchedule() override {}
    void onAnimationStateEvent(TrackEntry* entry, EventType type, Event* event) override;

    // The record of the animation, made empty on first need; null for a name the skeleton data lacks.
    AnimationData* buildAnimationData(const std::string& animationName);
    AnimationData* getAnimationData(const std::string& animationName) const;
    // Bakes frames of the animation up to toFrameIndex (-1: all of it).
    void updateToFrame(const std::string& animationName, int toFrameIndex = -1);
    // Drops baked frames (after a skin or attachment change); they are baked again on demand.
    void resetAllAnimationData();
    void resetAnimationData(const std::string& animationName);

private:
    void renderAnimationFrame(AnimationData& animationData);

    std::string curAnimationName;
    std::map<std::string, std::unique_ptr<AnimationData>> animationCaches;
};

class SkeletonCacheMgr {
public:
    static SkeletonCacheMgr* getInstance();
    static void destroyInstance();

    // The cache of the uuid, made (and initialised from the shared skeleton data) on first need.
    SkeletonCache* buildSkeletonCache(const std::string& uuid);
    void removeSkeletonCache(const std::string& uuid);

private:
    SkeletonCacheMgr();
    ~SkeletonCacheMgr();

    std::unordered_map<std::string, SkeletonCache*> caches;  // one reference each
};

}  // namespace spine
