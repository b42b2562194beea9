/*
 * Plays animations on one private armature and stores each step's pose as a frame that displays
 * can replay. buildAnimationData creates an empty record; updateToFrame then steps the armature
 * and has bakeFrame walk its slots into a new frame through BakeTarget. Since the animations share
 * that armature, _curAnimationName tells which of them its present pose belongs to, and a
 * half-baked one is finished before another starts. The manager at the end holds one reference on
 * each cache it stores by key.
 */
#include "korrin/editor-support/dragonbones/ArmatureCache.h"

#include <cstring>

#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/SlotWalk.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

namespace {

constexpr uint32_t kVertexBytes = sizeof(KRSlot::Vertex);
// The four colour bytes count as one float here, so a 20-byte vertex is 5 floats: x, y, u, v and
// the packed colour.
constexpr uint32_t kVertexFloats = kVertexBytes / 4;

}  // namespace

// ----- records -----

ArmatureCache::SegmentData::~SegmentData() { setTexture(nullptr); }

void ArmatureCache::SegmentData::setTexture(korrin::middleware::Texture2D* value) { korrin::retainAssign(_texture, value); }

ArmatureCache::FrameData::FrameData() : ib(0), vb(0) {}

// An index equal to the size appends, a smaller one returns the existing record, and a larger one
// gives null, so a list never has gaps. Records sit behind unique_ptr, which keeps their addresses
// valid while the list grows.
template <class T>
T* ArmatureCache::FrameData::build(std::vector<std::unique_ptr<T>>& list, std::size_t index) {
    if (index > list.size()) return nullptr;
    if (index == list.size()) list.push_back(std::make_unique<T>());
    return list[index].get();
}

ArmatureCache::BoneData* ArmatureCache::FrameData::buildBoneData(std::size_t index) { return build(_bones, index); }
ArmatureCache::ColorData* ArmatureCache::FrameData::buildColorData(std::size_t index) { return build(_colors, index); }
ArmatureCache::SegmentData* ArmatureCache::FrameData::buildSegmentData(std::size_t index) { return build(_segments, index); }

// A negative index asks for the whole animation. With 3 frames baked, index 2 is already there (3
// <= 2 is false), while index 3 needs another step. Completion and the frame cap override both.
bool ArmatureCache::AnimationData::needUpdate(int toFrameIndex) const {
    if (_isComplete || _frames.size() >= MaxFrameCount) return false;
    return toFrameIndex < 0 || _frames.size() <= static_cast<std::size_t>(toFrameIndex);
}

// Drops the frames but not the record, so a display's pointer to this AnimationData stays valid.
// Pointers to its frames do not. The zero frame count makes the next updateToFrame play the
// animation from its start.
void ArmatureCache::AnimationData::reset() {
    _frames.clear();
    _isComplete = false;
    _totalTime = 0.0f;
}

ArmatureCache::FrameData* ArmatureCache::AnimationData::buildFrameData(std::size_t index) {
    if (index > _frames.size()) return nullptr;
    if (index == _frames.size()) _frames.push_back(std::make_unique<FrameData>());
    return _frames[index].get();
}

// ----- the cache -----

ArmatureCache::ArmatureCache(const std::string& armatureName, const std::string& armatureKey, const std::string& atlasUUID) {
    _armatureDisplay =
        static_cast<KRArmatureDisplay*>(KRFactory::getFactory()->buildArmatureDisplay(armatureName, armatureKey, "", atlasUUID));
    if (_armatureDisplay) _armatureDisplay->retain();
}

ArmatureCache::~ArmatureCache() {
    _animationCaches.clear();
    if (_armatureDisplay) {
        // The armature goes back to the pool too; its reference on the
        // display drops when the runtime resets it.
        _armatureDisplay->dispose();
        _armatureDisplay->release();
        _armatureDisplay = nullptr;
    }
}

Armature* ArmatureCache::getArmature() const { return _armatureDisplay ? _armatureDisplay->getArmature() : nullptr; }

namespace {

// A cache bakes what the real-time display shows, where the clock steps every child armature
// after its holder's armature. The baking armature is in no clock, so it steps its children
// itself, in the same order; a child that some clock drives is left to it.
void advanceWithChildren(Armature* armature, float passedTime) {
    armature->advanceTime(passedTime);
    for (Slot* slot : armature->getSlots()) {
        Armature* child = slot->getChildArmature();
        if (child && child->getParent() == slot && !child->getClock()) advanceWithChildren(child, passedTime);
    }
}

}  // namespace

// Null means there is no armature or it does not know the animation. A new record has no frames
// yet, and an existing one is returned with the frames it has.
ArmatureCache::AnimationData* ArmatureCache::buildAnimationData(const std::string& animationName) {
    Armature* armature = getArmature();
    if (!armature) return nullptr;
    if (AnimationData* existing = getAnimationData(animationName)) return existing;
    if (!armature->getAnimation()->hasAnimation(animationName)) return nullptr;
    auto entry = std::make_unique<AnimationData>();
    entry->_animationName = animationName;
    AnimationData* data = entry.get();
    _animationCaches.emplace(animationName, std::move(entry));
    return data;
}

ArmatureCache::AnimationData* ArmatureCache::getAnimationData(const std::string& animationName) const {
    auto it = _animationCaches.find(animationName);
    return it == _animationCaches.end() ? nullptr : it->second.get();
}

// Bakes until the frame asked for exists, the animation completes or the frame cap is reached. A
// request already satisfied returns before the armature is touched, so replaying a finished
// animation does not disturb another one still being baked.
void ArmatureCache::updateToFrame(const std::string& animationName, int toFrameIndex) {
    AnimationData* animationData = getAnimationData(animationName);
    Armature* armature = getArmature();
    if (!animationData || !armature || !animationData->needUpdate(toFrameIndex)) return;

    // The nested call finds its own name current, so it goes one level deep at most.
    if (_curAnimationName != animationName) {
        // One armature bakes every animation: the one begun first is finished.
        if (!_curAnimationName.empty()) updateToFrame(_curAnimationName, -1);
        _curAnimationName = animationName;
    }
    Animation* animation = armature->getAnimation();
    // With frames already present the armature goes on from the pose of the last one; playing
    // again would restart it in mid-bake. A single play-through lets isCompleted end the loop.
    if (animationData->getFrameCount() == 0) animation->play(animationName, 1);

    // At least one step is due, as needUpdate has just returned true. Index 2 on an empty record
    // takes three steps, at 1/60, 2/60 and 3/60 s.
    do {
        advanceWithChildren(armature, FrameTime);
        bakeFrame(*animationData);
        // Derived from the count instead of summed, so rounding does not build up: 120 frames give
        // 2 s.
        animationData->_totalTime = static_cast<float>(animationData->getFrameCount()) * FrameTime;
        // Tested after the bake, so the pose that completes the animation is kept as its last
        // frame.
        if (animation->isCompleted()) animationData->_isComplete = true;
    } while (animationData->needUpdate(toFrameIndex));
}

void ArmatureCache::resetAllAnimationData() {
    for (auto& entry : _animationCaches) entry.second->reset();
}

void ArmatureCache::resetAnimationData(const std::string& animationName) {
    if (AnimationData* data = getAnimationData(animationName)) data->reset();
}

namespace {

// The bake's end of the slot walk: the frame's own buffers, with the bone
// matrices, the colour runs and the segments as records.
class BakeTarget {
public:
    explicit BakeTarget(ArmatureCache::FrameData& frame) : frame(frame) {}

    // Bones are appended after those already recorded. CacheModeAttachUtil pairs bone i with node
    // i, so this order has to agree with the one in associateArmature.
    void enterArmature(Armature& armature) {
        for (const Bone* bone : armature.getBones())
            frame.buildBoneData(frame.getBoneCount())->globalTransformMatrix = flippedMatrix(bone->globalTransformMatrix);
    }

    // True when the slot would take the segment past what 16-bit indices can address. At 65,530
    // vertices a slot of 4 still fits (65,534), but one of 8 does not (65,538).
    bool makeRoom(const KRSlot& slot, const SegmentCursor& cursor) {
        frame.vb.ensureSpace(slot.vertexCount * kVertexBytes, true);
        return cursor.vertexCount + slot.vertexCount > ArmatureCache::MaxSegmentVertexCount;
    }

    // Returns the segment's start counted in 16-bit indices: a write position of 24 bytes is index
    // 12.
    int openSegment(std::size_t index, const KRSlot&, korrin::middleware::Texture2D& texture, const SegmentCursor& cursor) {
        ArmatureCache::SegmentData* segment = frame.buildSegmentData(index);
        segment->setTexture(&texture);
        segment->blendMode = cursor.blendMode;
        return static_cast<int>(frame.ib.getCurPosition() / 2);
    }

    void closeSegment(std::size_t index, const SegmentCursor& cursor) {
        ArmatureCache::SegmentData* segment = frame.buildSegmentData(index);
        segment->indexCount = cursor.indexCount;
        segment->vfCount = cursor.vertexCount * kVertexFloats;
    }

    // The colour record must be opened before the geometry is appended, because the previous run
    // ends at the write position found at that moment. If the first slot has 4 vertices and the
    // second another colour, the first run ends at float 20. A slot of the same colour just
    // lengthens the open run.
    void appendSlot(const KRSlot& slot, float alpha, const SegmentCursor& cursor) {
        const Colour colour{float(slot.color.r), float(slot.color.g), float(slot.color.b), alpha};
        if (colour != previousColour) {
            previousColour = colour;
            // Must precede buildColorData, since it writes to the last record in the list. For the
            // first slot there is none and it does nothing.
            endColourRun();
            ArmatureCache::ColorData* record = frame.buildColorData(frame.getColorCount());
            record->r = colour.r;
            record->g = colour.g;
            record->b = colour.b;
            record->a = colour.a;
        }
        appendSlotGeometry(frame.vb, frame.ib, slot, cursor.vertexCount);
    }

    // The last colour run ends at the vertex write position.
    void endColourRun() {
        if (std::size_t colors = frame.getColorCount())
            frame.buildColorData(colors - 1)->vertexFloatOffset = frame.vb.getCurPosition() / 4;
    }

private:
    struct Colour {
        float r, g, b, a;
        bool operator!=(const Colour& o) const { return r != o.r || g != o.g || b != o.b || a != o.a; }
    };

    ArmatureCache::FrameData& frame;
    // Across the whole frame, child armatures included (see the header).
    Colour previousColour{-1.0f, -1.0f, -1.0f, -1.0f};
};

}  // namespace

void ArmatureCache::bakeFrame(AnimationData& animationData) {
    FrameData& frame = *animationData.buildFrameData(animationData.getFrameCount());
    BakeTarget target(frame);
    walkSlots(*getArmature(), SlotPaint(), target);
    // No later slot closes the last run, so without this call its end would stay 0.
    target.endColourRun();
}

// ----- the manager -----

ArmatureCacheMgr* ArmatureCacheMgr::_instance = nullptr;

ArmatureCacheMgr* ArmatureCacheMgr::getInstance() {
    if (!_instance) _instance = new ArmatureCacheMgr();
    return _instance;
}

// Displays hold their own references, so caches they use outlive the manager. A later getInstance
// starts with an empty one.
void ArmatureCacheMgr::destroyInstance() {
    delete _instance;
    _instance = nullptr;
}

ArmatureCacheMgr::~ArmatureCacheMgr() {
    for (auto& entry : _caches) entry.second->release();
    _caches.clear();
}

// Only the key is looked up; the name and atlas matter just when a new cache is made. That one
// starts with the manager's reference, and the retained and autoreleased second one keeps it alive
// for the caller until the pool drains.
ArmatureCache* ArmatureCacheMgr::buildArmatureCache(const std::string& armatureName, const std::string& armatureKey,
                                                    const std::string& atlasUUID) {
    auto it = _caches.find(armatureKey);
    if (it != _caches.end()) return it->second;
    auto* cache = new ArmatureCache(armatureName, armatureKey, atlasUUID);
    _caches.emplace(armatureKey, cache);  // the manager's reference
    cache->retain();
    cache->autorelease();
    return cache;
}

// A cache still held by a display lives on outside the map, and the next build under its key makes
// a fresh one.
void ArmatureCacheMgr::removeArmatureCache(const std::string& text) {
    for (auto it = _caches.begin(); it != _caches.end();) {
        if (it->first.find(text) != std::string::npos) {
            it->second->release();
            it = _caches.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace dragonBones
