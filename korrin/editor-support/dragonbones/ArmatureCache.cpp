#include "korrin/editor-support/dragonbones/ArmatureCache.h"

#include <cstring>

#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

namespace {

constexpr uint32_t kVertexBytes = sizeof(KRSlot::Vertex);
constexpr uint32_t kVertexFloats = kVertexBytes / 4;

}  // namespace

// ----- records -----

ArmatureCache::SegmentData::~SegmentData() { setTexture(nullptr); }

void ArmatureCache::SegmentData::setTexture(korrin::middleware::Texture2D* value) { korrin::retainAssign(_texture, value); }

ArmatureCache::FrameData::FrameData() : ib(0), vb(0) {}

template <class T>
T* ArmatureCache::FrameData::build(std::vector<std::unique_ptr<T>>& list, std::size_t index) {
    if (index > list.size()) return nullptr;
    if (index == list.size()) list.push_back(std::make_unique<T>());
    return list[index].get();
}

ArmatureCache::BoneData* ArmatureCache::FrameData::buildBoneData(std::size_t index) { return build(_bones, index); }
ArmatureCache::ColorData* ArmatureCache::FrameData::buildColorData(std::size_t index) { return build(_colors, index); }
ArmatureCache::SegmentData* ArmatureCache::FrameData::buildSegmentData(std::size_t index) { return build(_segments, index); }

bool ArmatureCache::AnimationData::needUpdate(int toFrameIndex) const {
    if (_isComplete || _frames.size() >= MaxFrameCount) return false;
    return toFrameIndex < 0 || _frames.size() <= static_cast<std::size_t>(toFrameIndex);
}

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

void ArmatureCache::updateToFrame(const std::string& animationName, int toFrameIndex) {
    AnimationData* animationData = getAnimationData(animationName);
    Armature* armature = getArmature();
    if (!animationData || !armature || !animationData->needUpdate(toFrameIndex)) return;

    if (_curAnimationName != animationName) {
        // One armature bakes every animation: the one begun first is finished.
        if (!_curAnimationName.empty()) updateToFrame(_curAnimationName, -1);
        _curAnimationName = animationName;
    }
    Animation* animation = armature->getAnimation();
    if (animationData->getFrameCount() == 0) animation->play(animationName, 1);

    do {
        armature->advanceTime(FrameTime);
        bakeFrame(*animationData);
        animationData->_totalTime = static_cast<float>(animationData->getFrameCount()) * FrameTime;
        if (animation->isCompleted()) animationData->_isComplete = true;
    } while (animationData->needUpdate(toFrameIndex));
}

void ArmatureCache::resetAllAnimationData() {
    for (auto& entry : _animationCaches) entry.second->reset();
}

void ArmatureCache::resetAnimationData(const std::string& animationName) {
    if (AnimationData* data = getAnimationData(animationName)) data->reset();
}

void ArmatureCache::bakeFrame(AnimationData& animationData) {
    _frameData = animationData.buildFrameData(animationData.getFrameCount());
    _preBlendMode = -1;
    _preTextureIndex = -1;
    _curTextureIndex = -1;
    _preISegWritePos = -1;
    _curISegLen = 0;
    _curVSegLen = 0;
    _materialLen = 0;
    _preColor = Colour{-1.0f, -1.0f, -1.0f, -1.0f};

    traverseArmature(getArmature(), 1.0f);

    closeSegment();
    if (std::size_t colors = _frameData->getColorCount())
        _frameData->buildColorData(colors - 1)->vertexFloatOffset = _frameData->vb.getCurPosition() / 4;
    _frameData = nullptr;
}

void ArmatureCache::closeSegment() {
    if (_preISegWritePos == -1) return;
    SegmentData* segment = _frameData->buildSegmentData(static_cast<std::size_t>(_materialLen - 1));
    segment->indexCount = _curISegLen;
    segment->vfCount = _curVSegLen;
}

void ArmatureCache::openSegment(const KRSlot& slot) {
    closeSegment();
    SegmentData* segment = _frameData->buildSegmentData(_frameData->getSegmentCount());
    segment->setTexture(slot.getTexture());
    segment->blendMode = static_cast<int>(slot._blendMode);
    _preISegWritePos = static_cast<int>(_frameData->ib.getCurPosition() / 2);
    _preBlendMode = segment->blendMode;
    _preTextureIndex = _curTextureIndex;
    _curISegLen = 0;
    _curVSegLen = 0;
    ++_materialLen;
}

void ArmatureCache::traverseArmature(Armature* armature, float parentOpacity) {
    for (Bone* bone : armature->getBones()) {
        const Matrix& m = bone->globalTransformMatrix;
        korrin::Mat4& out = _frameData->buildBoneData(_frameData->getBoneCount())->globalTransformMatrix;
        out.m[0] = m.a;
        out.m[1] = m.b;
        out.m[4] = -m.c;
        out.m[5] = -m.d;
        out.m[12] = m.tx;
        out.m[13] = m.ty;
    }

    korrin::middleware::IOBuffer& vb = _frameData->vb;
    korrin::middleware::IOBuffer& ib = _frameData->ib;

    for (Slot* base : armature->getSlots()) {
        auto* slot = static_cast<KRSlot*>(base);
        if (!slot->getVisible()) continue;
        slot->updateWorldMatrix();
        if (Armature* child = slot->getChildArmature()) {
            traverseArmature(child, slot->color.a * parentOpacity / 255.0f);
            continue;
        }
        korrin::middleware::Texture2D* texture = slot->getTexture();
        if (!texture || !texture->getNativeTexture()) continue;
        _curTextureIndex = static_cast<int>(texture->getNativeTexture()->getHandle());

        const uint32_t vertexBytes = slot->vertexCount * kVertexBytes;
        vb.ensureSpace(vertexBytes, true);
        const bool segmentFull = _curVSegLen / kVertexFloats + slot->vertexCount > MaxSegmentVertexCount;
        if (_preTextureIndex != _curTextureIndex || _preBlendMode != static_cast<int>(slot->_blendMode) || segmentFull)
            openSegment(*slot);

        const Colour color{float(slot->color.r), float(slot->color.g), float(slot->color.b), slot->color.a * parentOpacity};
        if (color != _preColor) {
            _preColor = color;
            if (std::size_t colors = _frameData->getColorCount())
                _frameData->buildColorData(colors - 1)->vertexFloatOffset = vb.getCurPosition() / 4;
            ColorData* record = _frameData->buildColorData(_frameData->getColorCount());
            record->r = color.r;
            record->g = color.g;
            record->b = color.b;
            record->a = color.a;
        }

        const uint8_t r = static_cast<uint8_t>(static_cast<int>(color.r));
        const uint8_t g = static_cast<uint8_t>(static_cast<int>(color.g));
        const uint8_t b = static_cast<uint8_t>(static_cast<int>(color.b));
        const uint8_t a = static_cast<uint8_t>(static_cast<int>(color.a));
        const float* m = slot->worldMatrix.m;
        auto* out = reinterpret_cast<KRSlot::Vertex*>(vb.getCurPos());
        for (unsigned i = 0; i < slot->vertexCount; ++i) {
            const KRSlot::Vertex& local = slot->vertices[i];
            KRSlot::Vertex world = local;
            world.x = m[0] * local.x + m[4] * local.y + m[12];
            world.y = m[1] * local.x + m[5] * local.y + m[13];
            world.r = r;
            world.g = g;
            world.b = b;
            world.a = a;
            std::memcpy(out + i, &world, kVertexBytes);
        }
        vb.move(vertexBytes);

        ib.ensureSpace(slot->indexCount * 2, true);
        const uint32_t firstVertex = _curVSegLen / kVertexFloats;
        for (unsigned i = 0; i < slot->indexCount; ++i) ib.writeUint16(static_cast<uint16_t>(slot->indices[i] + firstVertex));

        _curISegLen += slot->indexCount;
        _curVSegLen += vertexBytes / 4;
    }
}

// ----- the manager -----

ArmatureCacheMgr* ArmatureCacheMgr::_instance = nullptr;

ArmatureCacheMgr* ArmatureCacheMgr::getInstance() {
    if (!_instance) _instance = new ArmatureCacheMgr();
    return _instance;
}

void ArmatureCacheMgr::destroyInstance() {
    delete _instance;
    _instance = nullptr;
}

ArmatureCacheMgr::~ArmatureCacheMgr() {
    for (auto& entry : _caches) entry.second->release();
    _caches.clear();
}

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

namespace {

// Characters a uuid or a name is made of: an occurrence of the text that
// touches one of them on either side is part of a longer word.
bool isWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool containsAsWord(const std::string& key, const std::string& text) {
    for (std::size_t at = key.find(text); at != std::string::npos; at = key.find(text, at + 1)) {
        const std::size_t end = at + text.size();
        if ((at == 0 || !isWordChar(key[at - 1])) && (end == key.size() || !isWordChar(key[end]))) return true;
    }
    return false;
}

}  // namespace

void ArmatureCacheMgr::removeArmatureCache(const std::string& text) {
    for (auto it = _caches.begin(); it != _caches.end();) {
        if (text.empty() || containsAsWord(it->first, text)) {
            it->second->release();
            it = _caches.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace dragonBones
