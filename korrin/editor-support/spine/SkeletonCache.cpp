/*
 * Poses one skeleton in fixed time steps and stores each pose as baked geometry, one record per
 * animation name. A request enters through updateToFrame, which alternates update and
 * renderAnimationFrame until the record has the frame or is finished; the complete event raised
 * within update marks the end. The records are all filled from the same skeleton and state, so one
 * animation is baked at a time. The manager holds one counted reference per uuid.
 */
#include "korrin/editor-support/spine/SkeletonCache.h"

namespace spine {

SkeletonCache::SkeletonCache() = default;

SkeletonCache::~SkeletonCache() { animationCaches.clear(); }

void SkeletonCache::update(float dt) {
    if (!skeleton) return;
    if (ownsSkeleton) skeleton->update(dt);
    if (state) {
        state->update(dt);
        state->apply(*skeleton);
    }
    // Comes last because the bake reads world transforms from the bones; without it they would
    // still hold the previous pose.
    skeleton->updateWorldTransform();
}

void SkeletonCache::onAnimationStateEvent(TrackEntry* entry, EventType type, Event* event) {
    SkeletonAnimation::onAnimationStateEvent(entry, type, event);
    if (type != EventType_Complete || !entry || !entry->getAnimation()) return;
    const String& name = entry->getAnimation()->getName();
    if (curAnimationName != (name.buffer() ? name.buffer() : "")) return;
    if (AnimationData* animationData = getAnimationData(curAnimationName)) animationData->complete = true;
}

SkeletonCache::AnimationData* SkeletonCache::buildAnimationData(const std::string& animationName) {
    if (AnimationData* existing = getAnimationData(animationName)) return existing;
    // Checked before operator[] so that an unknown name leaves no null slot in the map.
    if (!findAnimation(animationName)) return nullptr;
    auto& slot = animationCaches[animationName];
    slot = std::make_unique<AnimationData>(animationName);
    return slot.get();
}

SkeletonCache::AnimationData* SkeletonCache::getAnimationData(const std::string& animationName) const {
    auto found = animationCaches.find(animationName);
    return found == animationCaches.end() ? nullptr : found->second.get();
}

void SkeletonCache::updateToFrame(const std::string& animationName, int toFrameIndex) {
    AnimationData* animationData = getAnimationData(animationName);
    if (!animationData || !animationData->needUpdate(toFrameIndex)) return;
    if (curAnimationName != animationName) {
        // Finishes the other animation first: a record that already has frames is continued
        // without setAnimation, so a half-baked one would later go on from the wrong pose.
        updateToFrame(curAnimationName, -1);
        curAnimationName = animationName;
    }
    if (animationData->getFrameCount() == 0) setAnimation(0, animationName, false);
    while (animationData->needUpdate(toFrameIndex)) {
        update(FrameTime);
        renderAnimationFrame(*animationData);
        animationData->totalTime += FrameTime;
    }
}

void SkeletonCache::renderAnimationFrame(AnimationData& animationData) {
    const size_t count = animationData.getFrameCount();
    const FrameData* previous = count > 0 ? animationData.getFrameData(count - 1) : nullptr;
    // Appended even when there is nothing to bake, so the loop in updateToFrame still moves
    // towards its limits.
    FrameData* frame = animationData.buildFrameData(count);
    if (skeleton && clipper) cache::bakeFrame(*skeleton, *clipper, *frame, previous);
}

void SkeletonCache::resetAllAnimationData() {
    // Records are emptied, not erased, because displays keep raw pointers to them.
    for (auto& entry : animationCaches) entry.second->reset();
}

void SkeletonCache::resetAnimationData(const std::string& animationName) {
    if (AnimationData* animationData = getAnimationData(animationName)) animationData->reset();
}

namespace {
SkeletonCacheMgr* cacheManager = nullptr;
}

SkeletonCacheMgr* SkeletonCacheMgr::getInstance() {
    if (!cacheManager) cacheManager = new SkeletonCacheMgr();
    return cacheManager;
}

void SkeletonCacheMgr::destroyInstance() {
    delete cacheManager;
    cacheManager = nullptr;
}

SkeletonCacheMgr::SkeletonCacheMgr() : caches(8) { caches.max_load_factor(1.0f); }

SkeletonCacheMgr::~SkeletonCacheMgr() {
    for (auto& entry : caches) entry.second->release();
    caches.clear();
}

SkeletonCache* SkeletonCacheMgr::buildSkeletonCache(const std::string& uuid) {
    auto found = caches.find(uuid);
    if (found != caches.end()) return found->second;
    auto* skeletonCache = new SkeletonCache();
    skeletonCache->initWithUUID(uuid);
    caches[uuid] = skeletonCache;
    // This is the map's reference; autorelease gives up the one from creation, so a caller that
    // keeps the cache must retain it.
    skeletonCache->retain();
    skeletonCache->autorelease();
    return skeletonCache;
}

void SkeletonCacheMgr::removeSkeletonCache(const std::string& uuid) {
    auto found = caches.find(uuid);
    if (found == caches.end()) return;
    SkeletonCache* skeletonCache = found->second;
    // Erased before the release, which may destroy the cache. A display that retained it plays on,
    // and the next build makes a new one.
    caches.erase(found);
    skeletonCache->release();
}

}  // namespace spine
