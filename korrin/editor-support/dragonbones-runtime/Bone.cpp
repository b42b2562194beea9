#include "korrin/editor-support/dragonbones-runtime/Bone.h"

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBones.h"
#include "korrin/editor-support/dragonbones-runtime/Slot.h"
#include "korrin/editor-support/dragonbones-runtime/Surface.h"

namespace dragonBones {

Matrix TransformObject::_helpMatrix;
Transform TransformObject::_helpTransform;
Point TransformObject::_helpPoint;

void Bone::resetForPool() {
    TransformObject::resetForPool();
    offsetMode = OffsetMode::Additive;
    animationPose.identity();
    _blendState.clear();
    _childrenTransformDirty = false;
    _transformDirty = false;
    _hasConstraint = false;
    _visible = true;
    _updatePass = 0;
    _shownFrame = -1;
    _boneData = nullptr;
    _parent = nullptr;
}

void Bone::init(const BoneData* boneData, Armature* armatureValue) {
    if (_boneData) return;
    _boneData = boneData;
    _armature = armatureValue;
    origin = &_boneData->transform;
    userData = _boneData->userData;
    _transformDirty = true;
    if (_boneData->parent) _parent = _armature->getBone(_boneData->parent->name);
    _armature->_addBone(this);
}

bool Bone::contains(const Bone* value) const {
    for (const Bone* b = value; b; b = b->_parent) {
        if (b == this) return true;
    }
    return false;
}

void Bone::setVisible(bool value) {
    if (_visible == value) return;
    _visible = value;
    for (Slot* slot : _armature->getSlots()) {
        if (slot->getParent() == this) slot->_visibleDirty = true;
    }
}

int TransformObject::_cachedPose(int cacheFrameIndex) const {
    if (cacheFrameIndex < 0 || !_cachedFrameIndices) return -1;
    const auto frame = static_cast<std::size_t>(cacheFrameIndex);
    return frame < _cachedFrameIndices->size() ? (*_cachedFrameIndices)[frame] : -1;
}

bool TransformObject::_leavesCachedPose(int cacheFrameIndex) const {
    // Caching, a pose never stored is posed anew before it is stored. With
    // no frame cached, a pose taken from (or given to) the cache stays until
    // something moves the object (an IK goes on solving from it).
    return cacheFrameIndex >= 0 && _cachedFrameIndices && _cachedFrameIndex < 0;
}

void TransformObject::_loadPose(int entry) {
    _cachedFrameIndex = entry;
    _armature->_armatureData->getCacheFrame(globalTransformMatrix, global, static_cast<unsigned>(entry));
    _globalDirty = false;
}

void TransformObject::_storePose(int cacheFrameIndex) {
    if (cacheFrameIndex < 0 || !_cachedFrameIndices) return;
    const auto frame = static_cast<std::size_t>(cacheFrameIndex);
    if (frame >= _cachedFrameIndices->size() || (*_cachedFrameIndices)[frame] >= 0) return;
    // A pose unchanged since it came from (or went into) the cache shares its entry.
    if (_cachedFrameIndex < 0) {
        updateGlobalTransform();
        _cachedFrameIndex = _armature->_armatureData->setCacheFrame(globalTransformMatrix, global);
    }
    (*_cachedFrameIndices)[frame] = _cachedFrameIndex;
}

void Bone::update(int cacheFrameIndex) {
    const int cached = _cachedPose(cacheFrameIndex);
    // States blend into the pose anew each update; a bone that keeps showing
    // the same cached pose keeps what they blended (a lone state fading out
    // over its last cached frame adds to it), as the official runtime does.
    if (cached < 0 || cached != _cachedFrameIndex) _blendState.dirty = false;
    if (_updatePass == _armature->updatePass()) return;
    _updatePass = _armature->updatePass();
    const int shownFrame = _shownFrame;
    _shownFrame = cacheFrameIndex;
    if (cached >= 0) {
        // Another cached frame (even one sharing the entry shown) supersedes
        // what marked the bone dirty, a flip too. While the armature stays on
        // one frame, the mark (a lone state fading out over the frame blends
        // into the bone) stays for the first update that poses it again.
        const bool loaded = cached != _cachedFrameIndex;
        if (loaded || cacheFrameIndex != shownFrame) _transformDirty = false;
        if (loaded) {
            _loadPose(cached);
            _childrenTransformDirty = true;
        }
        if (loaded || cacheFrameIndex != shownFrame) onCachedFrame();
        return;
    }
    if (_transformDirty || (_parent && _parent->_childrenTransformDirty) || _leavesCachedPose(cacheFrameIndex)) {
        _transformDirty = false;
        _childrenTransformDirty = true;
        _cachedFrameIndex = -1;
        updateGlobalTransformMatrix();
    }
}

void Bone::updateByConstraint() {
    if (_updatePass == _armature->updatePass()) return;
    if (_parent) _parent->updateByConstraint();
    update(_armature->_cacheFrameIndex);
}

namespace {
// An armature flip on a bone that does not take its rotation from its parent: both flips turn it
// half a turn; one flip mirrors its angle and the bone itself (the matrix's determinant changes
// sign).
void flipRotation(Transform& global, bool flipX, bool flipY) {
    if (flipX && flipY) {
        global.rotation += Transform::PI;
        return;
    }
    global.rotation = flipX ? Transform::PI - global.rotation : -global.rotation;
    global.skew += Transform::PI;
}
}  // namespace

// The bone's own pose (origin, offset, animation) in `global`, then its
// parent's global matrix applied under the inherit flags:
// - inherit scale: the full parent matrix applies; without inherit rotation
//   the parent's rotation is taken back out first; without inherit
//   translation the position stays the local one.
// - no inherit scale: the position goes through the parent matrix (when
//   inherited), the rotation adds the parent's (when inherited, a mirrored
//   parent mirrors it), scale and skew stay local.
// Armature flips mirror the result.
void Bone::updateGlobalTransformMatrix() {
    const bool flipX = _armature->_flipX;
    const bool flipY = _armature->_flipY == DragonBones::yDown;
    bool inherit = _parent != nullptr;

    switch (offsetMode) {
    case OffsetMode::Additive:
        if (origin) {
            global.x = origin->x + offset.x + animationPose.x;
            global.y = origin->y + offset.y + animationPose.y;
            global.skew = origin->skew + offset.skew + animationPose.skew;
            global.rotation = origin->rotation + offset.rotation + animationPose.rotation;
            global.scaleX = origin->scaleX * offset.scaleX * animationPose.scaleX;
            global.scaleY = origin->scaleY * offset.scaleY * animationPose.scaleY;
        } else {
            global = offset;
            global.add(animationPose);
        }
        break;
    case OffsetMode::None:
        if (origin) {
            global = *origin;
            global.add(animationPose);
        } else {
            global = animationPose;
        }
        break;
    case OffsetMode::Override:
        inherit = false;
        global = offset;
        break;
    }

    if (!inherit) {
        if (flipX || flipY) {
            if (flipX) global.x = -global.x;
            if (flipY) global.y = -global.y;
            flipRotation(global, flipX, flipY);
        }
        global.toMatrix(globalTransformMatrix);
        return;
    }

    // A surface parent places the bone by the lattice cell at its position.
    const Matrix parentMatrix = parentMatrixAt(*_parent, global.x, global.y);
    if (_boneData->inheritScale) {
        if (!_boneData->inheritRotation) {
            _parent->updateGlobalTransform();
            const float parentRotation = _parent->global.rotation;
            if (flipX && flipY) global.rotation -= parentRotation + Transform::PI;
            else if (flipX) global.rotation += parentRotation + Transform::PI;
            else if (flipY) global.rotation += parentRotation;
            else global.rotation -= parentRotation;
        }
        global.toMatrix(globalTransformMatrix);
        globalTransformMatrix.concat(parentMatrix);
        if (_boneData->inheritTranslation) {
            global.x = globalTransformMatrix.tx;
            global.y = globalTransformMatrix.ty;
        } else {
            globalTransformMatrix.tx = global.x;
            globalTransformMatrix.ty = global.y;
        }
        // Only here does the matrix hold more than `global` says; the other
        // branches built the matrix from `global`, which stays as it is.
        _globalDirty = true;
        return;
    }

    if (_boneData->inheritTranslation) {
        const float x = global.x, y = global.y;
        global.x = parentMatrix.a * x + parentMatrix.c * y + parentMatrix.tx;
        global.y = parentMatrix.b * x + parentMatrix.d * y + parentMatrix.ty;
    } else {
        if (flipX) global.x = -global.x;
        if (flipY) global.y = -global.y;
    }
    if (_boneData->inheritRotation) {
        _parent->updateGlobalTransform();
        float rotation = global.rotation + _parent->global.rotation;
        if (_parent->global.scaleX < 0.0f) rotation += Transform::PI;
        if (parentMatrix.a * parentMatrix.d - parentMatrix.b * parentMatrix.c < 0.0f) {
            rotation -= global.rotation * 2.0f;
            if (flipX != flipY || _boneData->inheritReflection) global.skew += Transform::PI;
        }
        global.rotation = rotation;
    } else if (flipX || flipY) {
        flipRotation(global, flipX, flipY);
    }
    global.toMatrix(globalTransformMatrix);
}

}  // namespace dragonBones
