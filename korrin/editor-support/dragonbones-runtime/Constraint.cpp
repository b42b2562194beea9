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

    const float boneLength = _bone->getBoneData()->length;
    const float childX = childMatrix.a * boneLength, childY = childMatrix.b * boneLength;
    const float childLengthSq = childX * childX + childY * childY;
    const float childLength = std::sqrt(childLengthSq);
    float dX = child.x - parent.x, dY = child.y - parent.y;
    const float parentLengthSq = dX * dX + dY * dY;
    const float parentLength = std::sqrt(parentLengthSq);
    const float rawChildRotation = child.rotation;
    const float rawParentRotation = parent.rotation;
    const float rawJointAngle = std::atan2(dY, dX);

    dX = target.x - parent.x;
    dY = target.y - parent.y;
    const float targetLengthSq = dX * dX + dY * dY;
    const float targetLength = std::sqrt(targetLengthSq);

    float jointAngle;
    if (childLength + parentLength <= targetLength || targetLength + childLength <= parentLength ||
        targetLength + parentLength <= childLength) {
        jointAngle = std::atan2(target.y - parent.y, target.x - parent.x);
        if (!(childLength + parentLength <= targetLength) && parentLength < childLength) jointAngle += Transform::PI;
    } else {
        // Foot of the joint on the line to the target, and the joint's
        // distance from that line.
        const float along = (parentLengthSq - childLengthSq + targetLengthSq) / (2.0f * targetLengthSq);
        const float across = std::sqrt(parentLengthSq - along * along * targetLengthSq) / targetLength;
        const float footX = parent.x + dX * along, footY = parent.y + dY * along;
        const float offX = -dY * across, offY = dX * across;
        bool mirrored = false;
        if (const Bone* grandParent = _root->getParent()) {
            const Matrix& m = grandParent->globalTransformMatrix;
            mirrored = m.a * m.d - m.b * m.c < 0.0f;
        }
        const bool bendOther = mirrored != _bendPositive;
        const float jointX = bendOther ? footX - offX : footX + offX;
        const float jointY = bendOther ? footY - offY : footY + offY;
        jointAngle = std::atan2(jointY - parent.y, jointX - parent.x);
    }

    const float turn = Transform::normalizeRadian(jointAngle - rawJointAngle);
    parent.rotation = rawParentRotation + turn * _weight;
    parent.toMatrix(_root->globalTransformMatrix);
    _root->_globalDirty = false;

    const float blendedJointAngle = rawJointAngle + turn * _weight;
    child.x = parent.x + std::cos(blendedJointAngle) * parentLength;
    child.y = parent.y + std::sin(blendedJointAngle) * parentLength;
    float childAim = std::atan2(target.y - child.y, target.x - child.x);
    if (child.scaleX < 0.0f) childAim += Transform::PI;
    child.rotation = parent.rotation + rawChildRotation - rawParentRotation +
                     Transform::normalizeRadian(childAim - turn - rawChildRotation) * _weight;
    child.toMatrix(_bone->globalTransformMatrix);
    _bone->_globalDirty = false;
}

}  // namespace dragonBones
