#include "korrin/editor-support/dragonbones-runtime/Constraint.h"

#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones-runtime/Bone.h"

namespace dragonBones {

void IKConstraint::init(const ConstraintData* constraintData, Armature* armature) {
    if (_constraintData) return;
    _constraintData = constraintData;
    _armature = armature;
    _target = armature->getBone(constraintData->target->name);
    _bone = armature->getBone(constraintData->bone->name);
    _root = constraintData->root ? armature->getBone(constraintData->root->name) : nullptr;
    const auto* ik = static_cast<const IKConstraintData*>(constraintData);
    _scaleEnabled = ik->scaleEnabled;
    _bendPositive = ik->bendPositive;
    _weight = ik->weight;
    if (_root) _root->_hasConstraint = true;
    if (_bone) _bone->_hasConstraint = true;
    armature->_addConstraint(this);
}

// Called before every pass. A solved bone keeps its solution until its own
// pose or its parent's changes, and a pass that changes neither solves the
// constraint again from that solution: under a partial weight the pose creeps
// towards the target from update to update, as in the official runtime. The
// second bone of a chain alone is posed anew every pass, under the first
// bone's global pose as it stands (its last solution when nothing moved it).
// An IK timeline (invalidPose) poses both bones anew.
void IKConstraint::invalidUpdate() {
    if (_bone && _bone != _root) _bone->invalidUpdate();
}

void IKConstraint::invalidPose() {
    if (_root) _root->invalidUpdate();
    if (_bone) _bone->invalidUpdate();
}

void IKConstraint::update() {
    if (!_target || !_bone || !_root) return;
    _target->updateByConstraint();
    _root->updateByConstraint();
    if (_root != _bone) {
        _bone->updateByConstraint();
        solveTwoBones();
    } else {
        solveOneBone();
    }
    _root->_childrenTransformDirty = true;
    _bone->_childrenTransformDirty = true;
    // A solved pose is a pose of its own: a frame being cached stores it,
    // not the entry the bone last took from or gave to the cache.
    _root->_cachedFrameIndex = -1;
    _bone->_cachedFrameIndex = -1;
}

// Turns the bone about its origin towards the target, by the weight.
void IKConstraint::solveOneBone() {
    _target->updateGlobalTransform();
    _bone->updateGlobalTransform();
    const Transform& target = _target->global;
    Transform& global = _bone->global;
    float aim = std::atan2(target.y - global.y, target.x - global.x);
    if (global.scaleX < 0.0f) aim += Transform::PI;
    // The turn is not taken the short way round: a partial weight blends
    // between the two angles as they are.
    global.rotation += (aim - global.rotation) * _weight;
    global.toMatrix(_bone->globalTransformMatrix);
    _bone->_globalDirty = false;
}

// Two bones: the parent (root) turns so that the child's origin lies where
// the triangle of the two bone lengths and the target distance puts it, on the
// side the bend direction picks; then the child points at the target. Out of
// reach, the chain stretches towards the target (or folds back when the
// target is closer than the bones' difference).
void IKConstraint::solveTwoBones() {
    _target->updateGlobalTransform();
    _root->updateGlobalTransform();
    _bone->updateGlobalTransform();
    const Transform& target = _target->global;
    Transform& parent = _root->global;
    Transform& child = _bone->global;
    const Matrix& childMatrix = _bone->globalTransformMatrix;
    constexpr double pi = 3.14159265358979323846;
    auto normalized = [](double value) {
        value = std::fmod(value + pi, pi * 2.0);
        return value + (value > 0.0 ? -pi : pi);
    };

    // In double: near the chain's reach the joint's distance from the line
    // to the target is the root of a difference of two close squares.
    const double boneLength = _bone->getBoneData()->length;
    const double childX = childMatrix.a * boneLength, childY = childMatrix.b * boneLength;
    const double childLengthSq = childX * childX + childY * childY;
    const double childLength = std::sqrt(childLengthSq);
    double dX = static_cast<double>(child.x) - parent.x, dY = static_cast<double>(child.y) - parent.y;
    const double parentLengthSq = dX * dX + dY * dY;
    const double parentLength = std::sqrt(parentLengthSq);
    const double rawChildRotation = child.rotation;
    const double rawParentRotation = parent.rotation;
    const double rawJointAngle = std::atan2(dY, dX);

    dX = static_cast<double>(target.x) - parent.x;
    dY = static_cast<double>(target.y) - parent.y;
    const double targetLengthSq = dX * dX + dY * dY;
    const double targetLength = std::sqrt(targetLengthSq);

    double jointAngle;
    if (childLength + parentLength <= targetLength || targetLength + childLength <= parentLength ||
        targetLength + parentLength <= childLength) {
        jointAngle = std::atan2(dY, dX);
        if (!(childLength + parentLength <= targetLength) && parentLength < childLength) jointAngle += pi;
    } else {
        // Foot of the joint on the line to the target, and the joint's
        // distance from that line.
        const double along = (parentLengthSq - childLengthSq + targetLengthSq) / (2.0 * targetLengthSq);
        const double across = std::sqrt(parentLengthSq - along * along * targetLengthSq) / targetLength;
        const double footX = parent.x + dX * along, footY = parent.y + dY * along;
        const double offX = -dY * across, offY = dX * across;
        bool mirrored = false;
        if (const Bone* grandParent = _root->getParent()) {
            const Matrix& m = grandParent->globalTransformMatrix;
            mirrored = m.a * m.d - m.b * m.c < 0.0f;
        }
        const bool bendOther = mirrored != _bendPositive;
        const double jointX = bendOther ? footX - offX : footX + offX;
        const double jointY = bendOther ? footY - offY : footY + offY;
        jointAngle = std::atan2(jointY - parent.y, jointX - parent.x);
    }

    const double turn = normalized(jointAngle - rawJointAngle);
    const double parentRotation = rawParentRotation + turn * _weight;
    parent.rotation = static_cast<float>(parentRotation);
    parent.toMatrix(_root->globalTransformMatrix);
    _root->_globalDirty = false;

    const double blendedJointAngle = rawJointAngle + turn * _weight;
    const double childPositionX = parent.x + std::cos(blendedJointAngle) * parentLength;
    const double childPositionY = parent.y + std::sin(blendedJointAngle) * parentLength;
    double childAim = std::atan2(target.y - childPositionY, target.x - childPositionX);
    if (child.scaleX < 0.0f) childAim += pi;
    child.x = static_cast<float>(childPositionX);
    child.y = static_cast<float>(childPositionY);
    child.rotation = static_cast<float>(parentRotation + rawChildRotation - rawParentRotation +
                                        normalized(childAim - turn - rawChildRotation) * _weight);
    child.toMatrix(_bone->globalTransformMatrix);
    _bone->_globalDirty = false;
}

}  // namespace dragonBones
