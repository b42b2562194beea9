// What bones and slots share: the global matrix (armature space), its
// decomposed form, the offset applied on top of the pose, and the origin
// (the data's setup transform).
#pragma once

#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/CellHeap.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

namespace dragonBones {

class Armature;
class UserData;

class TransformObject : public BaseObject {
    DRAGONBONES_CELL_ALLOCATED

public:
    // Members in the order an update reads them (`global` is kept up to date
    // lazily for slots).
    Matrix globalTransformMatrix;
    Transform offset;
    const Transform* origin;

    // Brings `global` in line with the matrix when the matrix moved since.
    void updateGlobalTransform() {
        if (_globalDirty) {
            _globalDirty = false;
            global.fromMatrix(globalTransformMatrix);
        }
    }
    Armature* getArmature() const { return _armature; }
    Transform* getOffset() { return &offset; }
    Transform* getGlobal() { return &global; }
    const Transform* getOrigin() const { return origin; }
    Matrix* getGlobalTransformMatrix() { return &globalTransformMatrix; }

    Armature* _armature;
    // Frame caching (ArmatureData::cacheFrames): the cache entries of the
    // animation playing, by frame, and the entry of the pose held (-1: the
    // pose was computed since).
    std::vector<int>* _cachedFrameIndices;
    int _cachedFrameIndex;
    bool _globalDirty;
    Transform global;
    UserData* userData;
    // The entry of frame `cacheFrameIndex`, or -1 when it is not cached.
    int _cachedPose(int cacheFrameIndex) const;
    // Whether a pose that is not dirty is still to be computed anew.
    bool _leavesCachedPose(int cacheFrameIndex) const;
    // Takes the pose of cache entry `entry` (global matrix and transform).
    void _loadPose(int entry);
    // Stores the pose held as frame `cacheFrameIndex` when that frame has
    // none yet (a pose taken from the cache is not stored again).
    void _storePose(int cacheFrameIndex);

protected:
    static Matrix _helpMatrix;
    static Transform _helpTransform;
    static Point _helpPoint;

    void resetForPool() override {
        globalTransformMatrix.identity();
        global.identity();
        offset.identity();
        origin = nullptr;
        userData = nullptr;
        _globalDirty = false;
        _armature = nullptr;
        _cachedFrameIndices = nullptr;
        _cachedFrameIndex = -1;
    }
};

}  // namespace dragonBones
