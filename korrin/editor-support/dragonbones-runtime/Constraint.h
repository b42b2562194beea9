// Constraints of a live armature. IKConstraint turns one bone (chain 0) or a
// bone and its parent (chain 1) so that the bone points at its target bone,
// blended by the weight.
#pragma once

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"

namespace dragonBones {

class Armature;
class Bone;

class Constraint : public BaseObject {
public:
    virtual void init(const ConstraintData* constraintData, Armature* armature) = 0;
    virtual void update() = 0;
    virtual void invalidUpdate() = 0;
    const std::string& getName() const { return _constraintData->name; }

    const ConstraintData* _constraintData;
    Armature* _armature;
    Bone* _target;
    Bone* _bone;
    Bone* _root;

protected:
    void resetForPool() override {
        _constraintData = nullptr;
        _armature = nullptr;
        _target = nullptr;
        _bone = nullptr;
        _root = nullptr;
    }
};

class IKConstraint : public Constraint {
    BIND_CLASS_TYPE_A(IKConstraint);

public:
    bool _scaleEnabled;
    bool _bendPositive;
    float _weight;

    void init(const ConstraintData* constraintData, Armature* armature) override;
    void update() override;
    void invalidUpdate() override;
    // Poses both bones anew in the next pass, before the solve (an IK
    // timeline changed the weight or the bend direction).
    void invalidPose();

protected:
    void resetForPool() override {
        Constraint::resetForPool();
        _scaleEnabled = false;
        _bendPositive = false;
        _weight = 1.0f;
    }

private:
    void solveOneBone();
    void solveTwoBones();
};

}  // namespace dragonBones
