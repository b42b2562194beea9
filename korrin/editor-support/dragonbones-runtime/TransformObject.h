// What bones and slots share: the global matrix (armature space), its
// decomposed form, the offset applied on top of the pose, and the origin
// (the data's setup transform).
#pragma once

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

namespace dragonBones {

class Armature;
class UserData;

class TransformObject : public BaseObject {
public:
    Matrix globalTransformMatrix;
    Transform global;
    Transform offset;
    const Transform* origin;
    UserData* userData;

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

    bool _globalDirty;
    Armature* _armature;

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
    }
};

}  // namespace dragonBones
