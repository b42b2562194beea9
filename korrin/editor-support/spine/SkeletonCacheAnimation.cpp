/*
 * Plays cached animations on a node: update turns elapsed time into a frame index, and render
 * copies that baked frame into the shared mesh buffer. On the way update has the cache bake as far
 * as the index, counts plays, calls the listeners and starts queued animations. accumulatedTime
 * has two uses, the playback position while an animation runs and the time waited once it has
 * completed. render draws nothing when the frame is absent or empty. With a shared cache, a skin
 * or attachment change made here reaches the other displays of the same asset.
 */
#include "korrin/editor-support/spine/SkeletonCacheAnimation.h"

#include <cmath>
#include <cstring>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SpineGeometry.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"

namespace spine {

using korrin::middleware::IOBuffer;
using korrin::middleware::MeshBuffer;
using korrin::middleware::MiddlewareManager;

namespace {
// The baked frame to show after `seconds` of playback: frame i holds the pose at (i + 1) frame
// times, so the nearest one is round(seconds / frame time) - 1. Rounding rather than truncating
// keeps a sum of 1/60 steps on the frame the real-time display shows, whichever side of the exact
// time the float sum lands. Kept within the frames an animation can have.
int frameIndexAt(float seconds) {
    // For example, 0.05 s is 3 frame times, which gives frame 2.
    const float frames = std::floor(seconds / SkeletonCache::FrameTime + 0.5f) - 1;
    if (!(frames > 0)) return 0;  // also NaN
    // Compared as a float before the cast, because converting a value too large for int is
    // undefined.
    return frames < float(cache::MaxCacheFrames) ? static_cast<int>(frames) : cache::MaxCacheFrames;
}

void call(const SkeletonCacheAnimation::CacheFrameEvent& listener, const std::string& name) {
    if (!listener) return;
    SkeletonCacheAnimation::CacheFrameEvent copy = listener;  // the call may replace the listener
    copy(name);
}

struct VertexColors {
    uint8_t light[4];
    uint8_t dark[4];
};

// Combines a baked colour with the node colour. For premultiplied alpha, node alpha 0.5 and baked
// alpha 255 give alpha 127.5 and a multiplier of 0.5, which halves the light and dark channels
// alike; with straight alpha they are scaled by the node's RGB only.
VertexColors colorsOf(const SkeletonCache::ColorData& record, const float nodeColor[4], bool premultipliedAlpha) {
    const float alpha = nodeColor[3] * record.finalColor[3];
    const float multiplier = premultipliedAlpha ? alpha / 255 : 1;
    const float r = nodeColor[0] * multiplier, g = nodeColor[1] * multiplier, b = nodeColor[2] * multiplier;
    VertexColors colors;
    colors.light[0] = colorByte(r * record.finalColor[0]);
    colors.light[1] = colorByte(g * record.finalColor[1]);
    colors.light[2] = colorByte(b * record.finalColor[2]);
    colors.light[3] = colorByte(alpha);
    colors.dark[0] = colorByte(record.darkColor[0] * r);
    colors.dark[1] = colorByte(record.darkColor[1] * g);
    colors.dark[2] = colorByte(record.darkColor[2] * b);
    colors.dark[3] = premultipliedAlpha ? 255 : 0;
    return colors;
}
}  // namespace

SkeletonCacheAnimation::SkeletonCacheAnimation(const std::string& uuid, bool isShare) {
    if (isShare) {
        skeletonCache = SkeletonCacheMgr::getInstance()->buildSkeletonCache(uuid);
        // Either branch leaves the display with one reference, here by retain and below from
        // creation, for the destructor to release.
        skeletonCache->retain();
    } else {
        skeletonCache = new SkeletonCache();
        skeletonCache->initWithUUID(uuid);
    }
    beginSchedule();
}

SkeletonCacheAnimation::~SkeletonCacheAnimation() {
    if (skeletonCache) skeletonCache->release();
    animationQueue.clear();
    headAnimation.reset();
    if (attachUtil) attachUtil->release();
    if (nodeProxy) nodeProxy->release();
    if (effectTemplate) effectTemplate->release();
    stopSchedule();
}

void SkeletonCacheAnimation::update(float dt) {
    if (pausedFlag) return;
    retain();  // a listener may let go of the display's last other reference
    const float delta = timeScale * SkeletonAnimation::getGlobalTimeScale() * dt;
    // The lambda lets its early returns still reach the release that matches the retain above.
    [&] {
        if (animationComplete) {
            if (animationQueue.empty() && !headAnimation) {
                // The record may have been reset while this display holds its last frame; baking
                // it through again brings that frame back.
                if (animationData && !animationData->isComplete()) skeletonCache->updateToFrame(animationName, -1);
                return;
            }
            if (!headAnimation) {
                headAnimation = std::move(animationQueue.front());
                animationQueue.pop_front();
            }
            accumulatedTime += delta;
            // Completion set accumulatedTime to 0, so it now measures the wait: with a delay of
            // 0.04 s and steps of 1/60 s, the next animation starts on the third step.
            if (accumulatedTime > headAnimation->delay) {
                const std::unique_ptr<AniQueueData> next = std::move(headAnimation);
                setAnimation(next->animationName, next->loop);
            }
            return;  // the completed animation holds its last frame while the next one waits
        }
        if (!animationData) return;
        // A loop that wraps to time 0 has a playCount above 0, so it does not call the start
        // listener again.
        if (accumulatedTime <= 0.00001f && playCount == 0) call(startListener, animationName);
        accumulatedTime += delta;
        int frameIndex = frameIndexAt(accumulatedTime);
        if (!animationData->isComplete()) skeletonCache->updateToFrame(animationName, frameIndex);
        const int last = static_cast<int>(animationData->getFrameCount()) - 1;
        // The frame count is the animation's length only once the bake is complete. With 30
        // frames, last is 29 and is reached at 0.5 s.
        if (animationData->isComplete() && frameIndex >= last) {
            ++playCount;
            if (playTimes > 0 && playCount >= playTimes) {
                // Time restarts at 0 to count the delay of a queued animation, while frameIndex
                // stays on the last frame.
                accumulatedTime = 0;
                frameIndex = last;
                playCount = 0;
                animationComplete = true;
            } else {
                // The next time round goes on from what this step left over past the animation's
                // duration, as in real time (the bake may hold a frame more than the duration when
                // the float sum of its steps fell just short of it): the step that reaches the end
                // shows the end, the next one the first frame.
                const Animation* animation = skeletonCache->findAnimation(animationName);
                const float duration = animation ? animation->getDuration() : 0;
                const float half = SkeletonCache::FrameTime / 2;
                // With a duration of 0.5 s, a time of 0.51 leaves 0.01 and shows frame 0; a long
                // step to 1.2 leaves 0.2 and shows frame 11, and still counts as one play. The
                // added half step makes a time just short of the end count as the end.
                if (duration > 0) accumulatedTime -= duration * std::floor((accumulatedTime + half) / duration);
                // The subtraction can leave a small negative rest, as 0.495 - 0.5 does. That, NaN
                // and an animation without duration all restart at 0.
                if (!(accumulatedTime >= 0) || duration <= 0) accumulatedTime = 0;
                frameIndex = accumulatedTime < half ? last : frameIndexAt(accumulatedTime);
            }
            // Copied because the end listener may set another animation before the complete
            // listener gets the name.
            const std::string name = animationName;
            call(endListener, name);
            call(completeListener, name);
        }
        currentFrameIndex = frameIndex;
    }();
    release();
}

void SkeletonCacheAnimation::render(float) {
    using korrin::renderer::CustomAssembler;
    if (!nodeProxy || !effectTemplate) return;
    auto* assembler = dynamic_cast<CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // Done before the checks below, so that a display with no frame to show does not keep its
    // earlier segments.
    assembler->reset();
    // Batch vertices are written in world space, so the model matrix must not be applied to them
    // again.
    assembler->setUseModel(!batch);
    if (!animationData || currentFrameIndex < 0) return;
    SkeletonCache::FrameData* frame = animationData->getFrameData(static_cast<size_t>(currentFrameIndex));
    if (!frame || frame->segments.empty() || frame->colors.empty()) return;
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    if (!manager->isRendering()) return;

    // Alpha is taken from the node's opacity at each draw, 128 giving about 0.5, and replaces the
    // value nodeColor held.
    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    const uint32_t vertexSize = useTint ? 24 : 20;
    MeshBuffer* meshBuffer = manager->getMeshBuffer(useTint ? 6 : 5);
    IOBuffer& vb = meshBuffer->getVB();
    IOBuffer& ib = meshBuffer->getIB();
    const korrin::Mat4 worldMatrix = nodeProxy->getWorldMatrix();

    const std::vector<SkeletonCache::ColorData>& colors = frame->colors;
    size_t colorIndex = 1;
    int colorEnd = colors[0].vertexFloatOffset;
    VertexColors vertexColors = colorsOf(colors[0], nodeColor, premultipliedAlpha);
    // Frames are baked for a white node with straight alpha, so their colour bytes are copied
    // unchanged unless the display differs from that.
    bool recolor = premultipliedAlpha;
    for (float channel : nodeColor) recolor |= std::fabs(channel - 1) > 0.0001f;

    const uint8_t* sourceVertices = frame->vb.getBuffer();
    const uint8_t* sourceIndices = frame->ib.getBuffer();
    uint32_t vertexBytesRead = 0, indexBytesRead = 0;
    for (size_t i = 0; i < frame->segments.size(); ++i) {
        const SkeletonCache::SegmentData& segment = *frame->segments[i];
        const uint32_t bytes = static_cast<uint32_t>(segment.vertexFloatCount) * 4;
        const uint32_t vertexCount = static_cast<uint32_t>(segment.vertexFloatCount / 6);
        const uint32_t written = useTint ? bytes : vertexCount * 20;
        // Room is made first, because the offset and write pointer must come from the buffer as it
        // stands afterwards. A segment of 24 floats is 4 vertices: 96 bytes are read, and 96 with
        // tint or 80 without are written.
        vb.ensureSpace(written, true);
        const uint32_t vertexOffset = vb.getCurPosition() / vertexSize;
        uint8_t* out = vb.getCurPos();
        const uint8_t* in = sourceVertices + vertexBytesRead;
        if (useTint) {
            std::memcpy(out, in, bytes);
        } else {
            for (uint32_t v = 0; v < vertexCount; ++v) std::memcpy(out + v * 20, in + v * 24, 20);
        }
        if (batch) {
            for (uint32_t v = 0; v < vertexCount; ++v) {
                auto* position = reinterpret_cast<float*>(out + v * vertexSize);
                korrin::Vec3 point(position[0], position[1], 0);
                worldMatrix.transformPoint(&point);
                position[0] = point.x;
                position[1] = point.y;
            }
        }
        if (recolor) {
            int floatPosition = static_cast<int>(vertexBytesRead / 4);
            for (uint32_t v = 0; v < vertexCount; ++v, floatPosition += 6) {
                // vertexFloatOffset is the end of a run, in baked floats: with an end of 24,
                // vertices 0 to 3 belong to the run and vertex 4 moves on. The loop passes over
                // runs without vertices, and colorIndex carries over between segments because a
                // run can span them.
                while (floatPosition >= colorEnd && colorIndex < colors.size()) {
                    vertexColors = colorsOf(colors[colorIndex], nodeColor, premultipliedAlpha);
                    colorEnd = colors[colorIndex].vertexFloatOffset;
                    ++colorIndex;
                }
                uint8_t* colorBytes = out + v * vertexSize + 16;
                std::memcpy(colorBytes, vertexColors.light, 4);
                if (useTint) std::memcpy(colorBytes + 4, vertexColors.dark, 4);
            }
        }
        vb.move(written);
        vertexBytesRead += bytes;

        const uint32_t indexBytes = static_cast<uint32_t>(segment.indexCount) * 2;
        ib.ensureSpace(indexBytes, true);
        // The range starts at an index, not a byte, hence the halving, and is read before ib.move
        // passes the segment.
        assembler->updateIARange(i, static_cast<int>(ib.getCurPosition() / 2), segment.indexCount);
        // Baked indices start from 0 in each segment, so they are shifted to where its vertices
        // landed: index 3 with offset 24 becomes 27.
        offsetIndices(reinterpret_cast<uint16_t*>(ib.getCurPos()), reinterpret_cast<const uint16_t*>(sourceIndices + indexBytesRead),
                      static_cast<size_t>(segment.indexCount), static_cast<uint16_t>(vertexOffset));
        ib.move(indexBytes);
        indexBytesRead += indexBytes;
        assembler->updateIABuffer(i, meshBuffer->getGLVB(), meshBuffer->getGLIB());

        korrin::middleware::Texture2D* texture = segment.getTexture();
        updateSegmentEffect(*assembler, i, *effectTemplate, segment.blendMode, useTint, batch, premultipliedAlpha,
                            texture ? texture->getNativeTexture() : nullptr, textureHandle(texture));
    }
    // The bones come from the same baked frame as the geometry, so attached nodes stay in step
    // with what is drawn.
    if (attachUtil) attachUtil->syncAttachedNode(nodeProxy, frame->bones);
}

uint32_t SkeletonCacheAnimation::getRenderOrder() const {
    return nodeProxy ? static_cast<uint32_t>(nodeProxy->getRenderOrder()) : 0;
}

// Replaces the current animation at once and leaves the queue alone. The record belongs to the
// cache and may still be empty, as baking waits for update. A playTimes of 0 loops without end, so
// such an animation never completes and never gives way to the queue.
void SkeletonCacheAnimation::setAnimation(const std::string& name, bool loop) {
    playTimes = loop ? 0 : 1;
    animationName = name;
    animationData = skeletonCache ? skeletonCache->buildAnimationData(name) : nullptr;
    accumulatedTime = 0;
    animationComplete = false;
    playCount = 0;
    currentFrameIndex = 0;
}

void SkeletonCacheAnimation::addAnimation(const std::string& name, bool loop, float delay) {
    auto queued = std::make_unique<AniQueueData>();
    queued->animationName = name;
    queued->loop = loop;
    queued->delay = delay;
    animationQueue.push_back(std::move(queued));
}

Animation* SkeletonCacheAnimation::findAnimation(const std::string& name) const {
    return skeletonCache ? skeletonCache->findAnimation(name) : nullptr;
}

// The bone has the pose the cache's skeleton was left in, usually by the last frame baked, not
// that of the frame shown here.
Bone* SkeletonCacheAnimation::findBone(const std::string& name) const {
    return skeletonCache ? skeletonCache->findBone(name) : nullptr;
}

Slot* SkeletonCacheAnimation::findSlot(const std::string& name) const {
    return skeletonCache ? skeletonCache->findSlot(name) : nullptr;
}

Attachment* SkeletonCacheAnimation::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
    return skeletonCache ? skeletonCache->getAttachment(slotName, attachmentName) : nullptr;
}

Skeleton* SkeletonCacheAnimation::getSkeleton() const { return skeletonCache ? skeletonCache->getSkeleton() : nullptr; }

void SkeletonCacheAnimation::setSkin(const std::string& skinName) {
    if (!skeletonCache) return;
    skeletonCache->setSkin(skinName);
    skeletonCache->resetAllAnimationData();
}

void SkeletonCacheAnimation::setSkin(const char* skinName) { setSkin(std::string(skinName ? skinName : "")); }

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const std::string& attachmentName) {
    if (!skeletonCache) return false;
    const bool result = skeletonCache->setAttachment(slotName, attachmentName);
    skeletonCache->resetAllAnimationData();
    return result;
}

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const char* attachmentName) {
    return setAttachment(slotName, std::string(attachmentName ? attachmentName : ""));
}

// Frames already baked are kept, so this can show only in frames baked later.
void SkeletonCacheAnimation::setToSetupPose() {
    if (skeletonCache) skeletonCache->setToSetupPose();
}

void SkeletonCacheAnimation::setBonesToSetupPose() {
    if (skeletonCache) skeletonCache->setBonesToSetupPose();
}

void SkeletonCacheAnimation::setSlotsToSetupPose() {
    if (skeletonCache) skeletonCache->setSlotsToSetupPose();
}

// Playback then bakes up to the frame it needs in one update: a display due to show frame 20 costs
// 21 frames.
void SkeletonCacheAnimation::updateAnimationCache(const std::string& name) {
    if (skeletonCache) skeletonCache->resetAnimationData(name);
}

void SkeletonCacheAnimation::updateAllAnimationCache() {
    if (skeletonCache) skeletonCache->resetAllAnimationData();
}

void SkeletonCacheAnimation::setColor(Color4B color) { setNodeColor(nodeColor, color); }

// The display keeps one reference to the util, as it does to the effect and the node, and its
// destructor gives them up.
void SkeletonCacheAnimation::setAttachUtil(CacheModeAttachUtil* util) { korrin::retainAssign(attachUtil, util); }

void SkeletonCacheAnimation::setEffect(korrin::renderer::EffectVariant* effect) { korrin::retainAssign(effectTemplate, effect); }

void SkeletonCacheAnimation::bindNodeProxy(korrin::renderer::NodeProxy* node) { korrin::retainAssign(nodeProxy, node); }

void SkeletonCacheAnimation::beginSchedule() { MiddlewareManager::getInstance()->addMiddleware(this); }

void SkeletonCacheAnimation::stopSchedule() {
    if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->removeMiddleware(this);
}

}  // namespace spine
