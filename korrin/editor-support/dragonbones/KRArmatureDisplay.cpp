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
constexpr uint32_t kMaxDebugBufferSize = 409600;

// Appends n bytes, or sets the buffer's out-of-range flag when they do not fit.
void writeBlock(korrin::middleware::IOBuffer& buffer, const void* data, uint32_t n) {
    if (uint64_t(buffer.getCurPosition()) + n <= buffer.getCapacity()) std::memcpy(buffer.getCurPos(), data, n);
    buffer.move(n);
}

korrin::Mat4& scratchMatrix() {
    static korrin::Mat4* matrix = new korrin::Mat4();
    return *matrix;
}

}  // namespace

KRArmatureDisplay* KRArmatureDisplay::create() {
    auto* display = new KRArmatureDisplay();
    display->autorelease();
    return display;
}

KRArmatureDisplay::KRArmatureDisplay() = default;

KRArmatureDisplay::~KRArmatureDisplay() {
    dispose();
    delete _debugBuffer;
    _debugBuffer = nullptr;
    if (_attachUtil) _attachUtil->release();
    if (_nodeProxy) _nodeProxy->release();
    if (_effect) _effect->release();
}

bool KRArmatureDisplay::hasDBEventListener(const std::string& type) const { return _listenerIDMap.count(type) != 0; }

void KRArmatureDisplay::dispatchDBEvent(const std::string& type, EventObject* value) {
    if (!_listenerIDMap.count(type) || !_dbEventCallback) return;
    _dbEventCallback(value);
}

void KRArmatureDisplay::addDBEventListener(const std::string& type, const std::function<void(EventObject*)>&) {
    _listenerIDMap[type] = true;
}

void KRArmatureDisplay::removeDBEventListener(const std::string& type, const std::function<void(EventObject*)>&) {
    _listenerIDMap.erase(type);
}

void KRArmatureDisplay::dbInit(Armature* armature) { _armature = armature; }

void KRArmatureDisplay::dbClear() {
    _armature = nullptr;
    release();  // the reference the factory took for the armature
}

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

void KRArmatureDisplay::setColor(const korrin::Color4B& color) {
    _nodeColor[0] = color.r / 255.0f;
    _nodeColor[1] = color.g / 255.0f;
    _nodeColor[2] = color.b / 255.0f;
    _nodeColor[3] = color.a / 255.0f;
}

se::Object* KRArmatureDisplay::getDebugData() const { return _debugBuffer ? _debugBuffer->getTypeArray() : nullptr; }

KRArmatureDisplay* KRArmatureDisplay::getRootDisplay() {
    if (!_armature) return this;
    Slot* holder = _armature->getParent();
    if (!holder) return this;
    Armature* root = holder->getArmature();
    while (root->getParent()) root = root->getParent()->getArmature();
    return static_cast<KRArmatureDisplay*>(root->getDisplay());
}

korrin::Vec2 KRArmatureDisplay::convertToRootSpace(const korrin::Vec2& point) const {
    if (!_armature || !_armature->getParent()) return point;
    auto* holder = static_cast<KRSlot*>(_armature->getParent());
    holder->updateWorldMatrix();
    const float* m = holder->worldMatrix.m;
    return korrin::Vec2(m[0] * point.x + m[4] * point.y + m[12], m[1] * point.x + m[5] * point.y + m[13]);
}

void KRArmatureDisplay::dbRender() {
    if (!_nodeProxy || !_effect) return;
    _assembler = dynamic_cast<korrin::renderer::CustomAssembler*>(_nodeProxy->getAssembler());
    if (!_assembler) return;
    _assembler->reset();
    _assembler->setUseModel(!_batch);
    if (!_armature || _armature->getParent()) return;
    if (!MiddlewareManager::hasInstance() || !MiddlewareManager::getInstance()->isRendering()) return;

    _preBlendMode = -1;
    _preTextureIndex = -1;
    _curTextureIndex = -1;
    _preISegWritePos = -1;
    _curISegLen = 0;
    _materialLen = 0;
    traverseArmature(_armature, 1.0f);
    if (_preISegWritePos != -1) _assembler->updateIARange(static_cast<size_t>(_materialLen - 1), _preISegWritePos, _curISegLen);
    if (_attachUtil) _attachUtil->syncAttachedNode(_nodeProxy);
    if (_debugDraw) writeDebugBones();
}

void KRArmatureDisplay::openSegment(const KRSlot& slot) {
    if (_preISegWritePos != -1) _assembler->updateIARange(static_cast<size_t>(_materialLen - 1), _preISegWritePos, _curISegLen);
    const int blendMode = static_cast<int>(slot._blendMode);
    updateSegmentEffect(*_assembler, static_cast<size_t>(_materialLen), *_effect,
                        SegmentEffectKey{_batch, _premultipliedAlpha, blendMode, _curTextureIndex},
                        slot.getTexture()->getNativeTexture());

    korrin::middleware::MeshBuffer* mb = MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC);
    _preISegWritePos = static_cast<int>(mb->getIB().getCurPosition() / 2);
    _assembler->updateIABuffer(static_cast<size_t>(_materialLen), mb->getGLVB(), mb->getGLIB());
    _preBlendMode = blendMode;
    _preTextureIndex = _curTextureIndex;
    _curISegLen = 0;
    ++_materialLen;
}

void KRArmatureDisplay::traverseArmature(Armature* armature, float parentOpacity) {
    korrin::middleware::MeshBuffer* mb = MiddlewareManager::getInstance()->getMeshBuffer(korrin::middleware::VF_XYUVC);
    korrin::middleware::IOBuffer& vb = mb->getVB();
    korrin::middleware::IOBuffer& ib = mb->getIB();
    const float nodeOpacity = _nodeProxy->getRealOpacity() / 255.0f;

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

        const uint32_t vertexBytes = slot->vertexCount * 20;
        const bool full = vb.ensureSpace(vertexBytes, true);
        if (_preTextureIndex != _curTextureIndex || _preBlendMode != static_cast<int>(slot->_blendMode) || full)
            openSegment(*slot);

        const float alpha = slot->color.a * nodeOpacity * parentOpacity;
        const float factor = _premultipliedAlpha ? alpha / 255.0f : 1.0f;
        const uint8_t r = static_cast<uint8_t>(static_cast<int>(slot->color.r * _nodeColor[0] * factor));
        const uint8_t g = static_cast<uint8_t>(static_cast<int>(slot->color.g * _nodeColor[1] * factor));
        const uint8_t b = static_cast<uint8_t>(static_cast<int>(slot->color.b * _nodeColor[2] * factor));
        const uint8_t a = static_cast<uint8_t>(static_cast<int>(alpha));

        const float* m = slot->worldMatrix.m;
        if (_batch) {
            korrin::Mat4::multiply(_nodeProxy->getWorldMatrix(), slot->worldMatrix, &scratchMatrix());
            m = scratchMatrix().m;
        }
        for (unsigned i = 0; i < slot->vertexCount; ++i) {
            const KRSlot::Vertex& local = slot->vertices[i];
            KRSlot::Vertex& world = slot->worldVertices[i];
            world.x = m[0] * local.x + m[4] * local.y + m[12];
            world.y = m[1] * local.x + m[5] * local.y + m[13];
            world.r = r;
            world.g = g;
            world.b = b;
            world.a = a;
        }
        const uint32_t vertexOffset = vb.getCurPosition() / 20;
        writeBlock(vb, slot->worldVertices.data(), vertexBytes);

        ib.ensureSpace(slot->indexCount * 2, true);
        if (vertexOffset == 0) {
            writeBlock(ib, slot->indices.data(), slot->indexCount * 2);
        } else {
            for (unsigned i = 0; i < slot->indexCount; ++i) ib.writeUint16(static_cast<uint16_t>(slot->indices[i] + vertexOffset));
        }
        _curISegLen += static_cast<int>(slot->indexCount);
    }
}

void KRArmatureDisplay::writeDebugBones() {
    if (!_debugBuffer) _debugBuffer = new korrin::middleware::IOTypedArray(kFloat32Array, kMaxDebugBufferSize);
    _debugBuffer->reset();
    const auto& bones = _armature->getBones();
    _debugBuffer->writeFloat32(static_cast<float>(bones.size() * 4));
    for (const Bone* bone : bones) {
        const Matrix& m = bone->globalTransformMatrix;
        const float length = std::max(bone->getBoneData()->length, 5.0f);
        _debugBuffer->writeFloat32(m.tx);
        _debugBuffer->writeFloat32(m.ty);
        _debugBuffer->writeFloat32(m.tx + m.a * length);
        _debugBuffer->writeFloat32(m.ty + m.b * length);
    }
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
