// The cache-mode Spine display: it plays one animation at a time from a
// SkeletonCache (shared per skeleton asset, or its own), asking the cache to
// bake frames as playback reaches them, and each render copies the current
// frame's vertices, indices and segments into the middleware mesh buffer,
// recolouring them only when the node colour or premultiplied alpha asks for
// it and moving them to world space only in batch mode. It never poses a
// skeleton itself.
//
// Design decisions:
// - Frames advance at 1/60 s steps of the scaled time; a queued animation
//   starts once its delay has passed after the current one completed, and
//   the completed animation holds its last frame meanwhile.
// - Time steps that are not finite, negative or absurdly large never give a
//   frame index outside 0 .. 7,200.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/Ref.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/spine/SkeletonCache.h"

namespace korrin::renderer {
class EffectVariant;
class NodeProxy;
}  // namespace korrin::renderer

namespace spine {

class CacheModeAttachUtil;

class SkeletonCacheAnimation : public korrin::middleware::IMiddleware, public korrin::Ref {
public:
    using CacheFrameEvent = std::function<void(std::string)>;

    SkeletonCacheAnimation(const std::string& uuid, bool isShare);
    ~SkeletonCacheAnimation() override;

    void update(float dt) override;
    void render(float dt) override;
    uint32_t getRenderOrder() const override;

    void setAnimation(const std::string& name, bool loop);
    void addAnimation(const std::string& name, bool loop, float delay = 0);
    Animation* findAnimation(const std::string& name) const;
    Bone* findBone(const std::string& name) const;
    Slot* findSlot(const std::string& name) const;
    Attachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
    Skeleton* getSkeleton() const;
    // Both change the cache's skeleton, so every animation it baked is baked again.
    void setSkin(const std::string& skinName);
    void setSkin(const char* skinName);
    bool setAttachment(const std::string& slotName, const std::string& attachmentName);
    bool setAttachment(const std::string& slotName, const char* attachmentName);
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    void updateAnimationCache(const std::string& animationName);
    void updateAllAnimationCache();

    void setColor(Color4B color);
    void setTimeScale(float scale) { timeScale = scale; }
    float getTimeScale() const { return timeScale; }
    void paused(bool value) { pausedFlag = value; }
    void setBatchEnabled(bool enabled) { batch = enabled; }
    void setOpacityModifyRGB(bool value) { premultipliedAlpha = value; }
    bool isOpacityModifyRGB() const { return premultipliedAlpha; }
    void setUseTint(bool enabled) { useTint = enabled; }
    void setAttachUtil(CacheModeAttachUtil* attachUtil);
    void setEffect(korrin::renderer::EffectVariant* effect);
    void bindNodeProxy(korrin::renderer::NodeProxy* node);

    void setStartListener(const CacheFrameEvent& listener) { startListener = listener; }
    void setEndListener(const CacheFrameEvent& listener) { endListener = listener; }
    void setCompleteListener(const CacheFrameEvent& listener) { completeListener = listener; }

    void beginSchedule();
    void stopSchedule();
    void onEnable() { beginSchedule(); }
    void onDisable() { stopSchedule(); }

    SkeletonCache* getSkeletonCache() const { return skeletonCache; }
    int getCurrentFrameIndex() const { return currentFrameIndex; }
    int getPlayCount() const { return playCount; }
    bool isAnimationComplete() const { return animationComplete; }

private:
    struct AniQueueData {
        std::string animationName;
        bool loop = false;
        float delay = 0;
    };

    float timeScale = 1;
    bool pausedFlag = false;
    bool batch = false;
    float nodeColor[4] = {1, 1, 1, 1};
    bool premultipliedAlpha = false;
    korrin::renderer::NodeProxy* nodeProxy = nullptr;
    korrin::renderer::EffectVariant* effectTemplate = nullptr;
    CacheFrameEvent startListener, endListener, completeListener;
    SkeletonCache* skeletonCache = nullptr;
    SkeletonCache::AnimationData* animationData = nullptr;
    int currentFrameIndex = -1;
    float accumulatedTime = 0;
    int playCount = 0;
    int playTimes = 0;
    bool animationComplete = true;
    std::string animationName;
    bool useTint = false;
    std::deque<std::unique_ptr<AniQueueData>> animationQueue;
    std::unique_ptr<AniQueueData> headAnimation;
    CacheModeAttachUtil* attachUtil = nullptr;
};

}  // namespace spine
