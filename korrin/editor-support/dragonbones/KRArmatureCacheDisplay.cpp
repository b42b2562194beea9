/*
 * Replays baked armature frames as a scene display. playAnimation selects a record in the cache,
 * update turns elapsed time into a frame index, baking on demand and raising events, and render
 * copies that frame into the shared mesh buffer, repainted and transformed where needed. Event
 * callbacks may start another animation or dispose the display in the middle of update;
 * _playGeneration reveals this, and update then stops before it overwrites the new state. The
 * cache may be private or shared by key, while play time, colour and listeners belong to the
 * display.
 */
#include "korrin/editor-support/dragonbones/KRArmatureCacheDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareMacro.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/Animation.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/EventObject.h"
#include "korrin/editor-support/dragonbones/AttachUtil.h"
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/SegmentEffect.h"
#include "korrin/editor-support/dragonbones/SlotWalk.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

namespace {

using korrin::middleware::MiddlewareManager;

constexpr uint32_t kVertexBytes = sizeof(KRSlot::Vertex);
constexpr uint32_t kVertexFloats = kVertexBytes / 4;

// Copied as a block over the vertex's r, g, b, a bytes, so the member order has to match theirs.
struct VertexColour {
    uint8_t r, g, b, a;
};

// Copies vertices with a new colour in one pass.
void copyPainted(KRSlot::Vertex* out, const KRSlot::Vertex* in, uint32_t count, VertexColour colour) {
    for (uint32_t v = 0; v < count; ++v) {
        out[v].x = in[v].x;
        out[v].y = in[v].y;
        out[v].u = in[v].u;
        out[v].v = in[v].v;
        std::memcpy(&out[v].r, &colour, sizeof colour);
    }
}

// The baked frame to show after `seconds` of a play-through: frame i holds the pose at (i + 1)
// frame times, so the nearest one is round(seconds / frame time) - 1. Rounding rather than
// truncating keeps a float sum of 1/60 steps on the pose the real-time display shows at the same
// time, whichever side of the exact time the sum lands. Kept within the frames a bake can hold.
int frameIndexAt(double seconds) {
    // At 0.05 s this is floor(3 + 0.5) - 1 = 2, the third frame, which was baked after three
    // steps. At 0.01 s it is floor(0.6 + 0.5) - 1 = 0.
    const double frames = std::floor(seconds / ArmatureCache::FrameTime + 0.5) - 1;
    if (!(frames > 0)) return 0;  // also NaN
    return frames < double(ArmatureCache::MaxFrameCount) ? static_cast<int>(frames) : int(ArmatureCache::MaxFrameCount);
}

}  // namespace

// Either branch leaves the display with one reference of its own for dispose to release: a shared
// cache is retained here, a private one starts with it.
KRArmatureCacheDisplay::KRArmatureCacheDisplay(const std::string& armatureName, const std::string& armatureKey,
                                               const std::string& atlasUUID, bool isShare) {
    _eventObject = BaseObject::borrowObject<EventObject>();
    if (isShare) {
        _armatureCache = ArmatureCacheMgr::getInstance()->buildArmatureCache(armatureName, armatureKey, atlasUUID);
        _armatureCache->retain();
    } else {
        _armatureCache = new ArmatureCache(armatureName, armatureKey, atlasUUID);
    }
    beginSchedule();
}

KRArmatureCacheDisplay::~KRArmatureCacheDisplay() { dispose(); }

// Can run more than once, as the destructor calls it too; each pointer is cleared after its
// release. The generation changes so that an update waiting on a callback sees the disposal.
// _animationData points into the cache and is dropped before it.
void KRArmatureCacheDisplay::dispose() {
    ++_playGeneration;
    _animationData = nullptr;
    if (_armatureCache) {
        _armatureCache->release();
        _armatureCache = nullptr;
    }
    if (_eventObject) {
        _eventObject->returnToPool();
        _eventObject = nullptr;
    }
    if (_attachUtil) {
        _attachUtil->release();
        _attachUtil = nullptr;
    }
    if (_nodeProxy) {
        _nodeProxy->release();
        _nodeProxy = nullptr;
    }
    if (_effect) {
        _effect->release();
        _effect = nullptr;
    }
    stopSchedule();
}

void KRArmatureCacheDisplay::beginSchedule() { MiddlewareManager::getInstance()->addMiddleware(this); }

void KRArmatureCacheDisplay::stopSchedule() {
    // The check avoids creating a manager just to unregister from it.
    if (MiddlewareManager::hasInstance()) MiddlewareManager::getInstance()->removeMiddleware(this);
}

uint32_t KRArmatureCacheDisplay::getRenderOrder() const {
    return _nodeProxy ? static_cast<uint32_t>(_nodeProxy->getRenderOrder()) : 0u;
}

// Selects the animation without baking a frame; update does that. An unknown name leaves no data,
// so nothing is drawn. A playTimes of zero or less repeats without end.
void KRArmatureCacheDisplay::playAnimation(const std::string& name, int playTimes) {
    ++_playGeneration;
    _playTimes = playTimes;
    _animationName = name;
    _animationData = _armatureCache ? _armatureCache->buildAnimationData(name) : nullptr;
    _accTime = 0.0f;
    _isAniComplete = false;
    _playCount = 0;
    _curFrameIndex = 0;
}

void KRArmatureCacheDisplay::addDBEventListener(const std::string& type) { _listenerIDMap[type] = true; }

void KRArmatureCacheDisplay::removeDBEventListener(const std::string& type) { _listenerIDMap.erase(type); }

void KRArmatureCacheDisplay::dispatchDBEvent(const std::string& type, EventObject* value) {
    if (!_listenerIDMap.count(type) || !_dbEventCallback) return;
    _dbEventCallback(value);
}

// Returns false when the callback started another animation or disposed the display, and the
// caller must then leave the play state alone. The one event object is reused for each event, so
// its type holds just until the next one.
bool KRArmatureCacheDisplay::raise(const char* type) {
    if (!_eventObject) return false;
    const unsigned generation = _playGeneration;
    _eventObject->type = type;
    dispatchDBEvent(type, _eventObject);
    return generation == _playGeneration;
}

// The alpha set here lasts until the next drawn frame, where render replaces it with the node's
// opacity.
void KRArmatureCacheDisplay::setColor(const korrin::Color4B& color) {
    _nodeColor[0] = color.r / 255.0f;
    _nodeColor[1] = color.g / 255.0f;
    _nodeColor[2] = color.b / 255.0f;
    _nodeColor[3] = color.a / 255.0f;
}

void KRArmatureCacheDisplay::bindNodeProxy(korrin::renderer::NodeProxy* node) { korrin::retainAssign(_nodeProxy, node); }

void KRArmatureCacheDisplay::setEffect(korrin::renderer::EffectVariant* effect) { korrin::retainAssign(_effect, effect); }

void KRArmatureCacheDisplay::setAttachUtil(CacheModeAttachUtil* attachUtil) { korrin::retainAssign(_attachUtil, attachUtil); }

Armature* KRArmatureCacheDisplay::getArmature() const { return _armatureCache ? _armatureCache->getArmature() : nullptr; }

Animation* KRArmatureCacheDisplay::getAnimation() const {
    Armature* armature = getArmature();
    return armature ? armature->getAnimation() : nullptr;
}

// The records survive the reset, so _animationData stays usable and the next update bakes again.
// Displays sharing the cache see the same reset.
void KRArmatureCacheDisplay::updateAllAnimationCache() {
    if (_armatureCache) _armatureCache->resetAllAnimationData();
}

void KRArmatureCacheDisplay::updateAnimationCache(const std::string& animationName) {
    if (_armatureCache) _armatureCache->resetAnimationData(animationName);
}

void KRArmatureCacheDisplay::update(float dt) {
    KRFactory::getFactory();
    const float globalTimeScale = KRFactory::getTimeScale();
    // A finished animation still rebakes in full if its frames were reset, because the display
    // goes on showing its last frame.
    if (_isAniComplete || !_animationData) {
        if (_animationData && !_animationData->isComplete()) _armatureCache->updateToFrame(_animationName, -1);
        return;
    }
    // A callback may drop the last reference to this display.
    struct KeepAlive {
        korrin::Ref* ref;
        ~KeepAlive() { ref->release(); }
    } keepAlive{this};
    retain();
    // From the second play-through on, _playCount is above zero, so START is not raised again when
    // the time wraps back to near 0.
    if (_accTime <= 0.00001f && _playCount == 0 && !raise(EventObject::START)) return;

    _accTime += _timeScale * globalTimeScale * dt;
    int frameIndex = frameIndexAt(_accTime);

    // Bakes no further than the frame needed now, so a long animation is spread over many updates.
    // Past the end, baking stops at the last frame.
    if (!_animationData->isComplete()) _armatureCache->updateToFrame(_animationName, frameIndex);

    const int last = static_cast<int>(_animationData->getFrameCount()) - 1;
    // The frame count is final only once the bake is complete; before that, reaching the last
    // baked frame does not mean the end.
    if (_animationData->isComplete() && frameIndex >= last) {
        ++_playCount;
        // The last frame stays on show, and _isAniComplete holds back further steps until
        // playAnimation is called again.
        if (_playTimes > 0 && _playCount >= _playTimes) {
            _accTime = 0.0f;
            frameIndex = last;
            _playCount = 0;
            _isAniComplete = true;
        } else {
            // The next time round goes on from what this step left past the end, as in real time
            // (the bake holds a frame more than the play-through when its duration is no whole
            // number of frame times): the step that reaches the end shows the end, the next one
            // the first frame.
            const double period = playThroughTime();
            const double half = ArmatureCache::FrameTime / 2;
            double left = _accTime;
            // Half a frame of tolerance counts a step that lands just short of the end as having
            // reached it. With a period of 1 s, 0.995 s gives -0.005, which becomes 0 below, and
            // 1.01 s leaves 0.01.
            if (period > 0) left -= period * std::floor((left + half) / period);
            if (!(left >= 0) || period <= 0) left = 0;
            _accTime = static_cast<float>(left);
            // A remainder under half a frame shows the end pose, so 0 picks the last frame, while
            // 0.01 s is past half of 1/60 s and picks frame 0.
            frameIndex = left < half ? last : frameIndexAt(left);
        }
        // Both at the end of every play-through, in this order.
        if (!raise(EventObject::COMPLETE) || !raise(EventObject::LOOP_COMPLETE)) return;
    }
    // Stored after the events: had a callback started a new animation, this index would belong to
    // the old one.
    _curFrameIndex = frameIndex;
}

// A duration of 2 s at scale 0.5 plays in 1 s. Zero means the length is unknown, and update then
// restarts from time 0.
double KRArmatureCacheDisplay::playThroughTime() const {
    Animation* animation = getAnimation();
    if (!animation) return 0;
    const auto& animations = animation->getAnimations();
    const auto it = animations.find(_animationName);
    if (it == animations.end() || !it->second) return 0;
    // A state plays its data at the time scale 1 / scale.
    return static_cast<double>(it->second->duration) * it->second->scale;
}

void KRArmatureCacheDisplay::render(float) {
    if (!_nodeProxy || !_effect) return;
    auto* assembler = dynamic_cast<korrin::renderer::CustomAssembler*>(_nodeProxy->getAssembler());
    if (!assembler) return;
    // Comes before the returns below, so that a display with no frame to show still has its
    // assembler reset.
    assembler->reset();
    // In batch mode the vertices are written in world space below, so the model matrix must not be
    // applied again.
    assembler->setUseModel(!_batch);

    if (!_animationData || _curFrameIndex < 0) return;
    const ArmatureCache::FrameData* frame = _animationData->getFrameData(static_cast<std::size_t>(_curFrameIndex));
    if (!frame || !MiddlewareManager::getInstance()->isRendering()) return;
    const std::size_t segmentCount = frame->getSegmentCount();
    const std::size_t colorCount = frame->getColorCount();
    if (segmentCount == 0 || colorCount == 0) return;

    _nodeColor[3] = _nodeProxy->getRealOpacity() / 255.0f;
    korrin::middleware::MeshBuffer* mb = MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC);
    korrin::middleware::IOBuffer& vb = mb->getVB();
    korrin::middleware::IOBuffer& ib = mb->getIB();

    std::size_t colorIndex = 0;
    uint32_t colorEnd = 0;
    VertexColour colour{};
    // Loads one colour record and where its run ends. With a node opacity factor of 0.5 and a slot
    // alpha of 255, alpha is 127.5; premultiplied, m is 0.5 and a red of 200 becomes 100. The
    // stored alpha is cut to 127.
    auto takeColour = [&](std::size_t index) {
        const ArmatureCache::ColorData& c = frame->color(index);
        const float alpha = _nodeColor[3] * c.a;
        const float m = _premultipliedAlpha ? alpha / 255.0f : 1.0f;
        colour.r = static_cast<uint8_t>(static_cast<int>(_nodeColor[0] * m * c.r));
        colour.g = static_cast<uint8_t>(static_cast<int>(c.g * _nodeColor[1] * m));
        colour.b = static_cast<uint8_t>(static_cast<int>(c.b * _nodeColor[2] * m));
        colour.a = static_cast<uint8_t>(static_cast<int>(alpha));
        colorEnd = c.vertexFloatOffset;
    };
    takeColour(0);
    colorIndex = 1;
    // A white, opaque node without premultiplied alpha needs no repainting, and its baked vertices
    // are copied as they are.
    bool recolour = _premultipliedAlpha;
    for (float component : _nodeColor) recolour = recolour || std::fabs(component - 1.0f) > 0.0001f;

    const korrin::Mat4 nodeMatrix = _batch ? _nodeProxy->getWorldMatrix() : korrin::Mat4();
    const uint8_t* srcVertices = frame->vb.getBuffer();
    const uint8_t* srcIndices = frame->ib.getBuffer();
    uint32_t srcVB = 0;
    uint32_t srcIB = 0;

    for (std::size_t i = 0; i < segmentCount; ++i) {
        const ArmatureCache::SegmentData& segment = frame->segment(i);
        const uint32_t bytes = segment.vfCount * 4;
        vb.ensureSpace(bytes, true);
        // Index of the segment's first vertex in the shared buffer, which other displays write to
        // as well: byte position 400 is vertex 20.
        const uint32_t vertexOffset = vb.getCurPosition() / kVertexBytes;
        auto* out = reinterpret_cast<KRSlot::Vertex*>(vb.getCurPos());
        // Summed in 64 bits so it cannot wrap. When there is no room, vertexCount is 0 and the
        // loops below write no vertex.
        const bool fits = uint64_t(vb.getCurPosition()) + bytes <= vb.getCapacity();
        const auto* in = reinterpret_cast<const KRSlot::Vertex*>(srcVertices + srcVB);
        const uint32_t vertexCount = fits ? segment.vfCount / kVertexFloats : 0;
        if (fits && !recolour) std::memcpy(out, in, bytes);

        if (recolour) {
            // Runs of one colour record each: vertex v sits at float
            // position srcVB / 4 + 5 v of the frame's vertex buffer.
            uint32_t position = srcVB / 4;
            // Handles one colour run per pass. The colour state carries over between segments,
            // because run ends count floats across the whole frame and a run may span several
            // segments.
            for (uint32_t v = 0; v < vertexCount;) {
                while (position >= colorEnd && colorIndex < colorCount) takeColour(colorIndex++);
                // After the last record has ended, the remaining vertices keep its colour.
                uint32_t runEnd = vertexCount;
                // Rounds the floats left in the run up to whole vertices. At v = 1, position 5 and
                // a run end of 20, that is (15 + 4) / 5 = 3 vertices, so the run stops at vertex
                // 4.
                if (position < colorEnd) runEnd = std::min(vertexCount, v + (colorEnd - position + kVertexFloats - 1) / kVertexFloats);
                copyPainted(out + v, in + v, runEnd - v, colour);
                position += (runEnd - v) * kVertexFloats;
                v = runEnd;
            }
        }
        // Works in place on the copied vertices, so the baked frame stays in the armature's space
        // for the next replay.
        if (_batch) {
            const float* m = nodeMatrix.m;
            for (uint32_t v = 0; v < vertexCount; ++v) {
                const float x = out[v].x, y = out[v].y;
                out[v].x = m[0] * x + m[4] * y + m[12];
                out[v].y = m[1] * x + m[5] * y + m[13];
            }
        }
        vb.move(bytes);
        srcVB += bytes;

        const uint32_t indexBytes = segment.indexCount * 2;
        ib.ensureSpace(indexBytes, true);
        // Taken before ib.move, while the write position still marks this segment's first index.
        assembler->updateIARange(i, static_cast<int>(ib.getCurPosition() / 2), static_cast<int>(segment.indexCount));
        // Baked indices count from their segment's first vertex, so 0, 1, 2 become 20, 21, 22 at a
        // vertex offset of 20.
        if (uint64_t(ib.getCurPosition()) + indexBytes <= ib.getCapacity())
            offsetIndices(reinterpret_cast<uint16_t*>(ib.getCurPos()), reinterpret_cast<const uint16_t*>(srcIndices + srcIB),
                          segment.indexCount, static_cast<uint16_t>(vertexOffset));
        ib.move(indexBytes);
        srcIB += indexBytes;

        assembler->updateIABuffer(i, mb->getGLVB(), mb->getGLIB());
        korrin::middleware::Texture2D* texture = segment.getTexture();
        korrin::renderer::Texture2D* native = texture ? texture->getNativeTexture() : nullptr;
        // A segment without a native texture uses handle 0 in its key.
        updateSegmentEffect(*assembler, i, *_effect,
                            SegmentEffectKey{_batch, _premultipliedAlpha, segment.blendMode,
                                             native ? static_cast<int>(native->getHandle()) : 0},
                            native);
    }

    // Uses the frame just drawn, so attached nodes match the pose on screen.
    if (_attachUtil) _attachUtil->syncAttachedNode(_nodeProxy, frame);
}

}  // namespace dragonBones
