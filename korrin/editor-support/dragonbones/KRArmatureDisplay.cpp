/*
 * Turns an armature's pose into draw ranges and passes the runtime's events on to one callback.
 * dbInit ties the display to its armature, and dbClear or dispose unties it. dbRender empties the
 * node's assembler, then hands walkSlots a DisplayTarget, which puts vertices and indices in the
 * shared mesh buffer and records a range and an effect for each segment. The node proxy, effect
 * and attach util are held by reference count, and without the first two nothing is drawn.
 */
#include "korrin/editor-support/dragonbones/KRArmatureDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/math/Mat4.h"
#include "korrin/editor-support/IOTypedArray.h"
#include "korrin/editor-support/MeshBuffer.h"
#include "korrin/editor-support/MiddlewareMacro.h"
#include "korrin/editor-support/MiddlewareManager.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"
#include "korrin/editor-support/dragonbones/AttachUtil.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "korrin/editor-support/dragonbones/SegmentEffect.h"
#include "korrin/editor-support/dragonbones/SlotWalk.h"
#include "platform/Log.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/NodeProxy.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

namespace {

using korrin::middleware::MiddlewareManager;

// Float32 typed array of the debug bones: 409,600 bytes.
constexpr int kFloat32Array = 8;
// One float for the count and four per bone: 102,400 floats hold at most 25,599 bones.
constexpr uint32_t kMaxDebugBufferSize = 409600;

}  // namespace

KRArmatureDisplay* KRArmatureDisplay::create() {
    auto* display = new KRArmatureDisplay();
    // The caller has to retain the display to keep it past the next drain of the autorelease pool.
    display->autorelease();
    return display;
}

KRArmatureDisplay::KRArmatureDisplay() = default;

// Disposes the armature first, while the members are still whole. The releases pair with the
// references taken by retainAssign in the setters.
KRArmatureDisplay::~KRArmatureDisplay() {
    dispose();
    delete _debugBuffer;
    _debugBuffer = nullptr;
    if (_attachUtil) _attachUtil->release();
    if (_nodeProxy) _nodeProxy->release();
    if (_effect) _effect->release();
}

bool KRArmatureDisplay::hasDBEventListener(const std::string& type) const { return _listenerIDMap.count(type) != 0; }

// An event gets through only if its type is registered and a callback is set; the callback
// receives all registered types.
void KRArmatureDisplay::dispatchDBEvent(const std::string& type, EventObject* value) {
    if (!_listenerIDMap.count(type) || !_dbEventCallback) return;
    _dbEventCallback(value);
}

// The listener argument is ignored and types are not counted: after two adds of one type, a single
// remove silences it.
void KRArmatureDisplay::addDBEventListener(const std::string& type, const std::function<void(EventObject*)>&) {
    _listenerIDMap[type] = true;
}

void KRArmatureDisplay::removeDBEventListener(const std::string& type, const std::function<void(EventObject*)>&) {
    _listenerIDMap.erase(type);
}

void KRArmatureDisplay::dbInit(Armature* armature) { _armature = armature; }

void KRArmatureDisplay::dbClear() {
    // Cleared before the release, which may delete this display: the destructor's dispose then
    // finds no armature and returns.
    _armature = nullptr;
    release();  // the reference the factory took for the armature
}

// The member is emptied before the armature is disposed, so a nested call, through dbClear or the
// destructor, does not dispose it twice. The flag has no effect here.
void KRArmatureDisplay::dispose(bool) {
    if (!_armature) return;
    Armature* armature = _armature;
    _armature = nullptr;
    armature->dispose();
}

Animation* KRArmatureDisplay::getAnimation() const { return _armature ? _armature->getAnimation() : nullptr; }

unsigned KRArmatureDisplay::getRenderOrder() const {
    return _nodeProxy ? static_cast<unsigned>(_nodeProxy->getRenderOrder()) : 0u;
}

void KRArmatureDisplay::setEffect(korrin::renderer::EffectVariant* effect) { korrin::retainAssign(_effect, effect); }

void KRArmatureDisplay::setAttachUtil(RealTimeAttachUtil* attachUtil) { korrin::retainAssign(_attachUtil, attachUtil); }

void KRArmatureDisplay::bindNodeProxy(korrin::renderer::NodeProxy* node) { korrin::retainAssign(_nodeProxy, node); }

// Maps bytes to 0..1, so 51 becomes 0.2. The array is read through a pointer at the next dbRender.
void KRArmatureDisplay::setColor(const korrin::Color4B& color) {
    _nodeColor[0] = color.r / 255.0f;
    _nodeColor[1] = color.g / 255.0f;
    _nodeColor[2] = color.b / 255.0f;
    _nodeColor[3] = color.a / 255.0f;
}

se::Object* KRArmatureDisplay::getDebugData() const { return _debugBuffer ? _debugBuffer->getTypeArray() : nullptr; }

// Climbs from holding slot to owning armature until one has no parent slot. A display without an
// armature, or with a root one, returns itself.
KRArmatureDisplay* KRArmatureDisplay::getRootDisplay() {
    if (!_armature) return this;
    Slot* holder = _armature->getParent();
    if (!holder) return this;
    Armature* root = holder->getArmature();
    while (root->getParent()) root = root->getParent()->getArmature();
    return static_cast<KRArmatureDisplay*>(root->getDisplay());
}

// Applies the holding slot's matrix to the point, with x axis in m[0], m[1], y axis in m[4], m[5]
// and translation in m[12], m[13]. With scale 2 and translation (10, 5), the point (3, 4) becomes
// (16, 13). A root's point comes back unchanged.
korrin::Vec2 KRArmatureDisplay::convertToRootSpace(const korrin::Vec2& point) const {
    if (!_armature || !_armature->getParent()) return point;
    auto* holder = static_cast<KRSlot*>(_armature->getParent());
    // Refreshed first, because the matrix read below may be older than the slot's current pose.
    holder->updateWorldMatrix();
    const float* m = holder->worldMatrix.m;
    return korrin::Vec2(m[0] * point.x + m[4] * point.y + m[12], m[1] * point.x + m[5] * point.y + m[13]);
}

namespace {

// The real-time display's end of the slot walk: the shared mesh buffer, and
// segments as the assembler's draw ranges with their effects.
class DisplayTarget {
public:
    DisplayTarget(korrin::renderer::CustomAssembler& assembler, korrin::renderer::EffectVariant& effect, bool batch,
                  bool premultipliedAlpha)
        : assembler(assembler),
          effect(effect),
          mesh(*MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC)),
          batch(batch),
          premultipliedAlpha(premultipliedAlpha) {}

    void enterArmature(Armature&) {}

    // Asks for the whole slot's bytes before any vertex is written, so that one slot's vertices
    // stay together in one buffer.
    bool makeRoom(const KRSlot& slot, const SegmentCursor&) {
        return mesh.getVB().ensureSpace(slot.vertexCount * static_cast<uint32_t>(sizeof(KRSlot::Vertex)), true);
    }

    // Binds the effect and the current buffer pair to the segment and returns its first index. The
    // index buffer's position is in bytes and an index takes two, so position 120 gives index 60.
    int openSegment(std::size_t index, const KRSlot&, korrin::middleware::Texture2D& texture, const SegmentCursor& cursor) {
        updateSegmentEffect(assembler, index, effect, SegmentEffectKey{batch, premultipliedAlpha, cursor.blendMode, cursor.textureId},
                            texture.getNativeTexture());
        assembler.updateIABuffer(index, mesh.getGLVB(), mesh.getGLIB());
        return static_cast<int>(mesh.getIB().getCurPosition() / 2);
    }

    // The range is set only now because the index count is not known until the segment's last slot
    // is in.
    void closeSegment(std::size_t index, const SegmentCursor& cursor) {
        assembler.updateIARange(index, cursor.firstIndex, static_cast<int>(cursor.indexCount));
    }

    void appendSlot(const KRSlot& slot, float, const SegmentCursor&) {
        korrin::middleware::IOBuffer& vertices = mesh.getVB();
        // The last argument is the number of vertices already in the buffer, which the slot's own
        // indices must be offset by. It is worked out before the call appends anything: after 12
        // vertices, local index 0 refers to vertex 12.
        appendSlotGeometry(vertices, mesh.getIB(), slot, vertices.getCurPosition() / static_cast<uint32_t>(sizeof(KRSlot::Vertex)));
    }

private:
    korrin::renderer::CustomAssembler& assembler;
    korrin::renderer::EffectVariant& effect;
    korrin::middleware::MeshBuffer& mesh;
    bool batch;
    bool premultipliedAlpha;
};

}  // namespace

void KRArmatureDisplay::dbRender() {
    if (!_nodeProxy || !_effect) return;
    _assembler = dynamic_cast<korrin::renderer::CustomAssembler*>(_nodeProxy->getAssembler());
    if (!_assembler) return;
    // Reset comes before the armature checks, so a display that lost its armature or became a
    // child does not keep the previous frame's segments.
    _assembler->reset();
    // In batch mode the vertices are already moved by the node's world matrix, so the model matrix
    // must not be applied again.
    _assembler->setUseModel(!_batch);
    if (!_armature || _armature->getParent()) return;
    if (!MiddlewareManager::hasInstance() || !MiddlewareManager::getInstance()->isRendering()) return;

    // Kept in a local that outlives the walk, since the paint stores only its address.
    const korrin::Mat4 nodeMatrix = _batch ? _nodeProxy->getWorldMatrix() : korrin::Mat4();
    SlotPaint paint;
    paint.nodeColor = _nodeColor;
    paint.nodeOpacity = _nodeProxy->getRealOpacity() / 255.0f;
    paint.premultipliedAlpha = _premultipliedAlpha;
    paint.batchMatrix = _batch ? &nodeMatrix : nullptr;
    DisplayTarget target(*_assembler, *_effect, _batch, _premultipliedAlpha);
    walkSlots(*_armature, paint, target);
    if (_attachUtil) _attachUtil->syncAttachedNode(_nodeProxy);
    if (_debugDraw) writeDebugBones();
}

// Writes the float count, then two end points per bone. Needs an armature, which dbRender has
// checked. The buffer is created on first use and then reused.
void KRArmatureDisplay::writeDebugBones() {
    if (!_debugBuffer) _debugBuffer = new korrin::middleware::IOTypedArray(kFloat32Array, kMaxDebugBufferSize);
    _debugBuffer->reset();
    const auto& bones = _armature->getBones();
    _debugBuffer->writeFloat32(static_cast<float>(bones.size() * 4));
    for (const Bone* bone : bones) {
        const Matrix& m = bone->globalTransformMatrix;
        // Short bones are drawn at length 5 to stay visible: an unrotated, unscaled bone of length
        // 0 at x = 10 runs to x = 15.
        const float length = std::max(bone->getBoneData()->length, 5.0f);
        _debugBuffer->writeFloat32(m.tx);
        _debugBuffer->writeFloat32(m.ty);
        _debugBuffer->writeFloat32(m.tx + m.a * length);
        _debugBuffer->writeFloat32(m.ty + m.b * length);
    }
    // When the bones did not fit, the leading count is overwritten with 0, so a reader that goes
    // by it takes no partial data.
    if (_debugBuffer->isOutRange()) {
        if (_debugBuffer->getCapacity() >= 4) {
            const float zero = 0.0f;
            std::memcpy(_debugBuffer->getBuffer(), &zero, 4);
        }
        korrin::log("Dragonbones debug data is too large,debug buffer has no space to put in it!!!!!!!!!!");
        korrin::log("You can adjust MAX_DEBUG_BUFFER_SIZE in MiddlewareMacro");
    }
}

}  // namespace dragonBones
