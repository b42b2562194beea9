/*
 * Turns a skeleton's data into a live pose: bones get a local pose from setup values or callers,
 * and an update pass turns that into world matrices and positions. Each bone keeps its own local
 * pose, an applied pose that constraints work on, and a world matrix; a flag says whether the
 * applied pose still matches the matrix. Constraints either pose bones again through their applied
 * pose or write the matrix and clear the flag. The skeleton sorts bones and constraints into one
 * list, so that what a step reads has been computed before it. That list has to be rebuilt when
 * the skin changes, and world values are stale until the next update pass.
 */
#include "korrin/editor-support/spine-runtime/Skeleton.h"

#include <cfloat>
#include <cstdio>

namespace spine {

namespace {
constexpr float degRad = MathUtil::Deg_Rad;
constexpr float radDeg = MathUtil::Rad_Deg;

// Linear scan by the name held in each item's data. With duplicate names the first one wins, and
// no match gives null.
template <typename T>
T* findByDataName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getData().getName() == name) return items[i];
    return nullptr;
}

// The same scan as the pointer lookup, but it gives the position in the list, or -1 when no name
// matches.
template <typename T>
int findIndexByDataName(Vector<T*>& items, const String& name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->getData().getName() == name) return static_cast<int>(i);
    return -1;
}

// The skeleton's bones that a constraint's data names, in the data's order.
template <typename BoneDatas>
void collectBones(Skeleton& skeleton, BoneDatas& names, Vector<Bone*>& bones) {
    // A name the skeleton doesn't have is skipped, so the result can be shorter than the data's
    // list. The IK constraint picks its solver by the resulting count.
    for (size_t i = 0; i < names.size(); ++i)
        if (Bone* bone = skeleton.findBone(names[i]->getName())) bones.add(bone);
}
}  // namespace

// ---- Bone ----

SPINE_RTTI_IMPL(Bone, Updatable)

bool Bone::yDown = false;

void Bone::setYDown(bool value) { yDown = value; }
bool Bone::isYDown() { return yDown; }

// Fills just the local pose from the data. The world matrix has no meaningful value until the
// bone's first update.
Bone::Bone(BoneData& data, Skeleton& skeleton, Bone* parent) : _data(data), _skeleton(skeleton), _parent(parent) {
    setToSetupPose();
}

// Rebuilds the world transform from the bone's own local pose, which also overwrites whatever a
// constraint had put into the applied pose. The skeleton's update list calls this.
void Bone::update() { updateWorldTransform(_x, _y, _rotation, _scaleX, _scaleY, _shearX, _shearY); }

void Bone::updateWorldTransform() { update(); }

// Builds the world matrix from the local pose passed in, which need not be the bone's own.
// Constraints pass blended values here, so the result shows while _x, _rotation and the rest stay
// as the caller set them. In the matrix, (_a, _c) is the world x axis and (_b, _d) the world y
// axis. The parent's world values must already be up to date.
void Bone::updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                                float shearY) {
    // The arguments become the applied pose, and the flag is set because the matrix computed below
    // comes from exactly these values.
    _ax = x, _ay = y, _arotation = rotation, _ascaleX = scaleX, _ascaleY = scaleY, _ashearX = shearX, _ashearY = shearY;
    _appliedValid = true;

    const float skeletonScaleX = _skeleton.getScaleX(), skeletonScaleY = _skeleton.getScaleY();
    // A root takes the skeleton's scale and position directly, and its descendants get them
    // through the parent matrix. The y axis stands 90 degrees ahead of the x axis: with rotation
    // 0, no shear, scale 1 and a skeleton scale of (2, 1), _a becomes 2 and _d becomes 1.
    if (!_parent) {
        const float rotationX = (rotation + shearX) * degRad, rotationY = (rotation + 90 + shearY) * degRad;
        _a = std::cos(rotationX) * scaleX * skeletonScaleX;
        _b = std::cos(rotationY) * scaleY * skeletonScaleX;
        _c = std::sin(rotationX) * scaleX * skeletonScaleY;
        _d = std::sin(rotationY) * scaleY * skeletonScaleY;
        _worldX = x * skeletonScaleX + _skeleton.getX();
        _worldY = y * skeletonScaleY + _skeleton.getY();
        return;
    }

    // Local copies, because one of the modes below replaces them with a rebuilt frame and the
    // parent itself must not change.
    float pa = _parent->_a, pb = _parent->_b, pc = _parent->_c, pd = _parent->_d;
    // The position goes through the full parent matrix in every transform mode. The mode only
    // decides how the parent affects the two axes.
    _worldX = pa * x + pb * y + _parent->_worldX;
    _worldY = pc * x + pd * y + _parent->_worldY;

    switch (transformModeOf(_data.getTransformMode())) {
        // A plain matrix product. It returns at once because the parent's matrix already contains
        // the skeleton's scale, and the multiplication after the switch would apply it twice.
        case TransformMode_Normal: {
            const float rotationX = (rotation + shearX) * degRad, rotationY = (rotation + 90 + shearY) * degRad;
            const float la = std::cos(rotationX) * scaleX, lb = std::cos(rotationY) * scaleY;
            const float lc = std::sin(rotationX) * scaleX, ld = std::sin(rotationY) * scaleY;
            _a = pa * la + pb * lc;
            _b = pa * lb + pb * ld;
            _c = pc * la + pd * lc;
            _d = pc * lb + pd * ld;
            return;
        }
        // The axes come from the local values alone, so the parent affects just the position
        // worked out above.
        case TransformMode_OnlyTranslation: {
            const float rotationX = (rotation + shearX) * degRad, rotationY = (rotation + 90 + shearY) * degRad;
            _a = std::cos(rotationX) * scaleX;
            _b = std::cos(rotationY) * scaleY;
            _c = std::sin(rotationX) * scaleX;
            _d = std::sin(rotationY) * scaleY;
            break;
        }
        case TransformMode_NoRotationOrReflection: {
            // The parent's y axis is rebuilt at a right angle to its x axis, with the absolute
            // determinant keeping the area and dropping any mirroring. The parent's rotation is
            // then taken off the local one. For a parent turned by 90 degrees (pa 0, pb -1, pc 1,
            // pd 0), s is 1, pb becomes 1, pd becomes 0 and the rotation becomes -90, so a bone
            // with rotation 0 gets the x axis (1, 0).
            float s = pa * pa + pc * pc, parentRotation;
            if (s > 0.0001f) {
                s = std::fabs(pa * pd - pb * pc) / s;
                pb = pc * s;
                pd = pa * s;
                parentRotation = std::atan2(pc, pa) * radDeg;
            } else {
                // The parent's x axis has almost no length, so dividing by it would blow up. Its
                // angle is derived from the y axis instead, and the x axis is dropped.
                pa = 0;
                pc = 0;
                parentRotation = 90 - std::atan2(pd, pb) * radDeg;
            }
            const float rotationX = (rotation + shearX - parentRotation) * degRad;
            const float rotationY = (rotation + shearY - parentRotation + 90) * degRad;
            const float la = std::cos(rotationX) * scaleX, lb = std::cos(rotationY) * scaleY;
            const float lc = std::sin(rotationX) * scaleX, ld = std::sin(rotationY) * scaleY;
            _a = pa * la - pb * lc;
            _b = pa * lb - pb * ld;
            _c = pc * la + pd * lc;
            _d = pc * lb + pd * ld;
            break;
        }
        case TransformMode_NoScale:
        case TransformMode_NoScaleOrReflection: {
            // Only the rotation is sent through the parent's matrix. The resulting direction is
            // brought to unit length, and the bone's own scale and shear are applied afterwards,
            // so the parent's scale does not reach them.
            const float cosine = std::cos(rotation * degRad), sine = std::sin(rotation * degRad);
            // The skeleton's scale is part of the parent's matrix. It is divided out here because
            // the multiplication after the switch puts it back.
            float za = (pa * cosine + pb * sine) / skeletonScaleX;
            float zc = (pc * cosine + pd * sine) / skeletonScaleY;
            float s = std::sqrt(za * za + zc * zc);
            // Guards the division for a collapsed parent. In that case the vector stays close to
            // zero and the length taken again below is about 0 instead of 1.
            if (s > 0.00001f) s = 1 / s;
            za *= s;
            zc *= s;
            s = std::sqrt(za * za + zc * zc);
            // A mirrored parent flips the y axis in this mode, but mirroring that comes from the
            // skeleton's scale alone must not count. With a skeleton scale of (1, -1) and no
            // mirrored bones the determinant is negative and the scale signs differ as well, so
            // nothing is flipped.
            if (_data.getTransformMode() == TransformMode_NoScale &&
                (pa * pd - pb * pc < 0) != ((skeletonScaleX < 0) != (skeletonScaleY < 0)))
                s = -s;
            // The y axis is placed a quarter turn ahead of the x axis with length s, and a
            // negative s turns it to the opposite side.
            const float r = MathUtil::Pi / 2 + std::atan2(zc, za);
            const float zb = std::cos(r) * s, zd = std::sin(r) * s;
            const float la = std::cos(shearX * degRad) * scaleX, lb = std::cos((90 + shearY) * degRad) * scaleY;
            const float lc = std::sin(shearX * degRad) * scaleX, ld = std::sin((90 + shearY) * degRad) * scaleY;
            _a = za * la + zb * lc;
            _b = za * lb + zb * ld;
            _c = zc * la + zd * lc;
            _d = zc * lb + zd * ld;
            break;
        }
    }
    // Reached by the modes that break out of the switch. Axes built without the parent's matrix,
    // as in the translation-only mode, would otherwise miss the skeleton's scale.
    _a *= skeletonScaleX;
    _b *= skeletonScaleX;
    _c *= skeletonScaleY;
    _d *= skeletonScaleY;
}

// Resets the local pose and nothing else. The applied pose and the world matrix keep their old
// values until the bone is updated again.
void Bone::setToSetupPose() {
    _x = _data.getX();
    _y = _data.getY();
    _rotation = _data.getRotation();
    _scaleX = _data.getScaleX();
    _scaleY = _data.getScaleY();
    _shearX = _data.getShearX();
    _shearY = _data.getShearY();
}

// Works backwards from the world matrix to a local pose, for use after something wrote the matrix
// directly. A matrix can't tell rotation from x shear, so the x shear is set to 0 and the whole
// skew goes into the y shear. The result may therefore differ from the numbers the bone was posed
// with.
void Bone::updateAppliedTransform() {
    _appliedValid = true;
    if (!_parent) {
        _ax = _worldX;
        _ay = _worldY;
        _arotation = std::atan2(_c, _a) * radDeg;
        _ascaleX = std::sqrt(_a * _a + _c * _c);
        _ascaleY = std::sqrt(_b * _b + _d * _d);
        _ashearX = 0;
        _ashearY = std::atan2(_a * _b + _c * _d, _a * _d - _b * _c) * radDeg;
        return;
    }
    const float pa = _parent->_a, pb = _parent->_b, pc = _parent->_c, pd = _parent->_d;
    // Factor for inverting the parent's matrix. It needs a parent whose axes are neither collapsed
    // nor parallel, since the determinant is the divisor.
    const float pid = 1 / (pa * pd - pb * pc);
    const float dx = _worldX - _parent->_worldX, dy = _worldY - _parent->_worldY;
    _ax = dx * pd * pid - dy * pb * pid;
    _ay = dy * pa * pid - dx * pc * pid;
    const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
    // The bone's matrix multiplied by the parent's inverse, which gives the axes as seen from the
    // parent. If they come out as (2, 0) and (0, 3), the applied pose gets scale 2 and 3, rotation
    // 0 and shear 0.
    const float ra = ia * _a - ib * _c, rb = ia * _b - ib * _d;
    const float rc = id * _c - ic * _a, rd = id * _d - ic * _b;
    _ashearX = 0;
    _ascaleX = std::sqrt(ra * ra + rc * rc);
    if (_ascaleX > 0.0001f) {
        const float det = ra * rd - rb * rc;
        _ascaleY = det / _ascaleX;
        _ashearY = std::atan2(ra * rb + rc * rd, det) * radDeg;
        _arotation = std::atan2(rc, ra) * radDeg;
    } else {
        // Without a usable x axis the rotation can't be read from it, so the y axis supplies it,
        // less its usual 90 degrees.
        _ascaleX = 0;
        _ascaleY = std::sqrt(rb * rb + rd * rd);
        _ashearY = 0;
        _arotation = 90 - std::atan2(rd, rb) * radDeg;
    }
}

// Applies the inverse of the bone's matrix, so it undoes localToWorld. With axes (2, 0) and (0, 2)
// and the bone at (10, 0), the world point (14, 0) gives the local point (2, 0). The world
// transform has to be current and its determinant not zero.
void Bone::worldToLocal(float worldX, float worldY, float& outLocalX, float& outLocalY) {
    const float invDet = 1 / (_a * _d - _b * _c);
    const float x = worldX - _worldX, y = worldY - _worldY;
    outLocalX = x * _d * invDet - y * _b * invDet;
    outLocalY = y * _a * invDet - x * _c * invDet;
}

void Bone::localToWorld(float localX, float localY, float& outWorldX, float& outWorldY) {
    outWorldX = localX * _a + localY * _b + _worldX;
    outWorldY = localX * _c + localY * _d + _worldY;
}

// Sends the direction through the bone's inverse matrix and then adds the bone's own rotation less
// its x shear, so the answer can be used as a value for _rotation. The determinant is not divided
// out, because a positive factor does not change what atan2 returns.
float Bone::worldToLocalRotation(float worldRotation) {
    const float sine = MathUtil::sinDeg(worldRotation), cosine = MathUtil::cosDeg(worldRotation);
    return std::atan2(_a * sine - _c * cosine, _d * cosine - _b * sine) * radDeg + _rotation - _shearX;
}

// The reverse of worldToLocalRotation: it takes off the same rotation and shear offset first, then
// sends the direction through the matrix.
float Bone::localToWorldRotation(float localRotation) {
    localRotation -= _rotation - _shearX;
    const float sine = MathUtil::sinDeg(localRotation), cosine = MathUtil::cosDeg(localRotation);
    return std::atan2(cosine * _c + sine * _d, cosine * _a + sine * _b) * radDeg;
}

// Turns both world axes in place and leaves the world position alone. The applied pose no longer
// matches, so the flag is cleared, and a constraint that needs it will derive it again. Children
// keep their old world values until they are updated.
void Bone::rotateWorld(float degrees) {
    // All four are copied first, because each new value needs old ones that would already be
    // overwritten.
    const float a = _a, b = _b, c = _c, d = _d;
    const float cosine = MathUtil::cosDeg(degrees), sine = MathUtil::sinDeg(degrees);
    _a = cosine * a - sine * c;
    _b = cosine * b - sine * d;
    _c = sine * a + cosine * c;
    _d = sine * b + cosine * d;
    _appliedValid = false;
}

// The angle of the bone's world x axis measured in the parent's frame, in degrees. It comes from
// the parent's inverse matrix without the division by the determinant.
float Bone::getWorldToLocalRotationX() {
    if (!_parent) return _arotation;
    const Bone& p = *_parent;
    return std::atan2(p._a * _c - p._c * _a, p._d * _a - p._b * _c) * radDeg;
}

float Bone::getWorldToLocalRotationY() {
    if (!_parent) return _arotation;
    const Bone& p = *_parent;
    return std::atan2(p._a * _d - p._c * _b, p._d * _b - p._b * _d) * radDeg;
}

// These read the world matrix as it stands: the angles of the two axes in degrees and their
// lengths. An unrotated, unsheared bone of positive scale has an x angle of 0 and a y angle of 90.
float Bone::getWorldRotationX() const { return std::atan2(_c, _a) * radDeg; }
float Bone::getWorldRotationY() const { return std::atan2(_d, _b) * radDeg; }
float Bone::getWorldScaleX() const { return std::sqrt(_a * _a + _c * _c); }
float Bone::getWorldScaleY() const { return std::sqrt(_b * _b + _d * _d); }

// ---- Slot ----

Slot::Slot(SlotData& data, Bone& bone)
    : _data(data), _bone(bone), _skeleton(bone.getSkeleton()), _color(1, 1, 1, 1), _darkColor(0, 0, 0, 0),
      _hasDarkColor(data.hasDarkColor()) {
    // This asks the skeleton for the attachment by slot index and name, so the skeleton's data
    // must already be set when a slot is built.
    setToSetupPose();
}

void Slot::setToSetupPose() {
    _color.set(_data.getColor());
    if (_hasDarkColor) _darkColor.set(_data.getDarkColor());
    const String& name = _data.getAttachmentName();
    // Dropping the old attachment first makes setAttachment see a change even when the lookup
    // finds the same one again. Its early return would otherwise keep the deform values and the
    // old time.
    _attachment = nullptr;
    if (name.isEmpty()) {
        _deform.clear();
        return;
    }
    setAttachment(_skeleton.getAttachment(_data.getIndex(), name));
}

// Setting the attachment that is already there changes nothing, so its deform values and its time
// survive.
void Slot::setAttachment(Attachment* attachment) {
    if (_attachment == attachment) return;
    // 3.8 drops the deform values on every change, also between a mesh and
    // a linked mesh that shares its deform keys.
    _deform.clear();
    _attachment = attachment;
    // The skeleton's time at the moment of the change is stored, not an age. getAttachmentTime
    // works out the age by subtraction.
    _attachmentTime = _skeleton.getTime();
}

float Slot::getAttachmentTime() { return _skeleton.getTime() - _attachmentTime; }

// Takes an age and stores the matching start time. At skeleton time 5, an age of 2 stores 3, and
// at skeleton time 6 getAttachmentTime then returns 3.
void Slot::setAttachmentTime(float time) { _attachmentTime = _skeleton.getTime() - time; }

// ---- IkConstraint ----

SPINE_RTTI_IMPL(IkConstraint, Updatable)

IkConstraint::IkConstraint(IkConstraintData& data, Skeleton& skeleton)
    : _data(data), _target(data.getTarget() ? skeleton.findBone(data.getTarget()->getName()) : nullptr), _bendDirection(data.getBendDirection()),
      _compress(data.getCompress()), _stretch(data.getStretch()), _mix(data.getMix()), _softness(data.getSoftness()) {
    // Target and bones are looked up by name, so the skeleton must have created its bones before
    // this runs. A missing target leaves _target null and update then does nothing.
    collectBones(skeleton, data.getBones(), _bones);
}

// The number of bones picks the solver. With none, or with more than two, the constraint changes
// nothing.
void IkConstraint::update() {
    if (!_target) return;
    switch (_bones.size()) {
        case 1:
            apply(*_bones[0], _target->getWorldX(), _target->getWorldY(), _compress, _stretch, _data.getUniform(), _mix);
            break;
        case 2:
            apply(*_bones[0], *_bones[1], _target->getWorldX(), _target->getWorldY(), _bendDirection, _stretch,
                  _softness, _mix);
            break;
        default:
            break;
    }
}

// Finds the turn that points the bone's x axis at the target, in the frame its local rotation is
// measured in, and applies the share alpha of it. For a bone at rotation 30 with the target
// straight up at 90, the turn is 60, and alpha 0.5 ends at rotation 60.
void IkConstraint::apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                         float alpha) {
    // An earlier constraint may have written the world matrix directly. The maths below starts
    // from the applied pose, so that has to be derived again first.
    if (!bone._appliedValid) bone.updateAppliedTransform();
    // A root bone answers to the skeleton's frame.
    float pa = 1, pb = 0, pc = 0, pd = 1, parentX = 0, parentY = 0;
    if (const Bone* p = bone._parent) pa = p->_a, pb = p->_b, pc = p->_c, pd = p->_d, parentX = p->_worldX, parentY = p->_worldY;

    // Starts at minus the present direction. Adding the target's angle later leaves the difference
    // that still has to be turned.
    float rotationIK = -bone._ashearX - bone._arotation, tx, ty;
    const TransformMode mode = transformModeOf(bone._data.getTransformMode());
    // In this mode the bone's axes ignore the parent, so the direction is taken in world space
    // without inverting the parent's matrix.
    if (mode == TransformMode_OnlyTranslation) {
        tx = targetX - bone._worldX;
        ty = targetY - bone._worldY;
    } else {
        // The bone's own update takes the parent's rotation off in this mode, so it is added back
        // here. The parent's y axis is rebuilt at a right angle without mirroring, to match the
        // frame that update uses.
        if (mode == TransformMode_NoRotationOrReflection) {
            rotationIK += std::atan2(pc, pa) * radDeg;
            const float ps = std::fabs(pa * pd - pb * pc) / (pa * pa + pc * pc);
            pb = -pc * ps;
            pd = pa * ps;
        }
        const float x = targetX - parentX, y = targetY - parentY;
        const float d = pa * pd - pb * pc;
        // The target in the parent's frame, relative to the bone's origin. The determinant d must
        // not be zero.
        tx = (x * pd - y * pb) / d - bone._ax;
        ty = (y * pa - x * pc) / d - bone._ay;
    }
    rotationIK += std::atan2(ty, tx) * radDeg;
    // With a negative x scale the bone extends backwards along its rotation, so half a turn more
    // is needed for it to face the target.
    if (bone._ascaleX < 0) rotationIK += 180;
    // Wrapped before blending, so a partial alpha takes the short way round and not most of a full
    // turn.
    rotationIK = MathUtil::wrapDegrees(rotationIK);
    float sx = bone._ascaleX, sy = bone._ascaleY;
    if (compress || stretch) {
        // These modes keep the parent's scale away from the bone, so its length has to be compared
        // with the distance in world space.
        if (mode == TransformMode_NoScale || mode == TransformMode_NoScaleOrReflection) {
            tx = targetX - bone._worldX;
            ty = targetY - bone._worldY;
        }
        const float b = bone._data.getLength() * sx, dd = std::sqrt(tx * tx + ty * ty);
        // Compress acts when the target is nearer than the bone's length, stretch when it is
        // farther. The check on b keeps a bone without length from being a divisor. With length
        // 100, distance 150 and alpha 0.5, the factor is (1.5 - 1) * 0.5 + 1 = 1.25.
        if (((compress && dd < b) || (stretch && dd > b)) && b > 0.0001f) {
            const float s = (dd / b - 1) * alpha + 1;
            sx *= s;
            if (uniform) sy *= s;
        }
    }
    // Posing through the applied values leaves the bone's own local pose untouched, so the
    // correction does not build up from one pass to the next.
    bone.updateWorldTransform(bone._ax, bone._ay, bone._arotation + rotationIK * alpha, sx, sy, bone._ashearX,
                              bone._ashearY);
}

// The two-bone solve runs in doubles: softness pulls a far target to exactly the chain's reach, where the
// bend's arc cosine turns a float rounding of the cosine into a visible angle (1e-7 below 1 is 0.03 degrees).
namespace {
constexpr double pi = 3.14159265358979323846, radDegD = 180 / pi;
// Takes off or adds a single turn, so 270 becomes -90. It is meant for sums that are at most about
// one turn out of range.
double wrapDegreesD(double d) { return d > 180 ? d - 360 : (d < -180 ? d + 360 : d); }
}  // namespace

// Bends two bones so that the child's tip meets the target. The child has to be the parent's
// direct child, because its position is read in the parent's frame. A parent of even scale is
// solved as a triangle, and an uneven one by cutting an ellipse with a circle. The sign of bendDir
// chooses the side of the bend. Everything is solved in the frame of the parent's own parent.
void IkConstraint::apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch,
                         float softness, float alpha) {
    if (alpha == 0) {
        // The sort marks the child as handled by this constraint, so its own update may not be in
        // the list. Without this call it would keep the matrix from an earlier pass.
        child.updateWorldTransform();
        return;
    }
    if (!parent._appliedValid) parent.updateAppliedTransform();
    if (!child._appliedValid) child.updateAppliedTransform();
    const double px = parent._ax, py = parent._ay;
    double psx = parent._ascaleX, sx = psx, psy = parent._ascaleY, csx = child._ascaleX;
    int os1, os2, s2;
    // The solve works on positive scales. Mirroring is remembered as half turns in os1 and os2 and
    // as a sign in s2, and put back into the angles at the end. If both parent scales are
    // negative, s2 is flipped twice and ends at 1.
    if (psx < 0) {
        psx = -psx;
        os1 = 180;
        s2 = -1;
    } else {
        os1 = 0;
        s2 = 1;
    }
    if (psy < 0) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0) {
        csx = -csx;
        os2 = 180;
    } else {
        os2 = 0;
    }
    const double cx = child._ax;
    double cy, cwx, cwy, a = parent._a, b = parent._b, c = parent._c, d = parent._d;
    // With even scale the reach of the child looks the same in every direction, which is what the
    // triangle solve needs.
    const bool u = std::fabs(psx - psy) <= 0.0001f;
    if (!u) {
        // With uneven scale the child is treated as sitting on the parent's x axis. This 0 is also
        // what the child is posed with at the end, in place of its own y.
        cy = 0;
        cwx = a * cx + parent._worldX;
        cwy = c * cx + parent._worldY;
    } else {
        cy = child._ay;
        cwx = a * cx + b * cy + parent._worldX;
        cwy = c * cx + d * cy + parent._worldY;
    }
    // The parent's parent frame (the skeleton's when the parent is the root).
    double ppWorldX = 0, ppWorldY = 0;
    a = 1, b = 0, c = 0, d = 1;
    if (const Bone* pp = parent._parent) a = pp->_a, b = pp->_b, c = pp->_c, d = pp->_d, ppWorldX = pp->_worldX, ppWorldY = pp->_worldY;
    const double id = 1 / (a * d - b * c);
    double x = cwx - ppWorldX, y = cwy - ppWorldY;
    // The vector from the parent's origin to the child's, in the outer frame. Its length l1 is the
    // first side of the triangle and so includes any sideways offset of the child.
    const double dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
    const double l1 = std::sqrt(dx * dx + dy * dy);
    double l2 = child._data.getLength() * csx, a1, a2;
    if (l1 < 0.0001f) {
        // The child sits on the parent's origin, so there is no first side to turn. The parent is
        // aimed like a single bone and the child continues straight on with rotation 0.
        apply(parent, targetX, targetY, false, stretch, false, alpha);
        child.updateWorldTransform(cx, cy, 0, child._ascaleX, child._ascaleY, child._ashearX, child._ashearY);
        return;
    }
    x = targetX - ppWorldX;
    y = targetY - ppWorldY;
    double tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
    double dd = tx * tx + ty * ty;
    // Softness slows the chain down before it is fully straight, by pulling the target closer.
    // With a reach of 100 and soft 10, a target at 100 gives sd 10 and p 0.025, so the chain aims
    // at 97.5. It becomes straight once the target is at 110.
    if (softness != 0) {
        const double soft = softness * psx * (csx + 1) / 2;
        const double td = std::sqrt(dd), sd = td - l1 - l2 * psx + soft;
        if (sd > 0) {
            double p = std::fmin(1.0, sd / (soft * 2)) - 1;
            p = (sd - soft * (1 - p * p)) / td;
            tx -= p * tx;
            ty -= p * ty;
            dd = tx * tx + ty * ty;
        }
    }
    if (u) {
        l2 *= psx;
        // Law of cosines for the angle between the straight continuation of the first side and the
        // second side. With both sides 50 and dd 5000 the cosine is 0, so the child bends by 90
        // degrees and the parent aims 45 degrees beside the target.
        double cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        // Out of range means that no triangle exists. Below -1 the target is too near and the
        // chain folds back on itself; above 1 it is too far and the chain is straight, and stretch
        // may then lengthen the parent's x scale.
        if (cosine < -1) {
            cosine = -1;
        } else if (cosine > 1) {
            cosine = 1;
            if (stretch) sx *= (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
        }
        a2 = std::acos(cosine) * bendDir;
        a = l1 + l2 * cosine;
        b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // The child's tip runs along an ellipse with half axes a and b, centred l1 along the
        // parent's x axis. Putting its equation together with the circle of the target's distance
        // gives a quadratic in x with the coefficients c2, c1 and c.
        a = psx * l2;
        b = psy * l2;
        const double aa = a * a, bb = b * b, ta = std::atan2(ty, tx);
        c = bb * l1 * l1 + aa * dd - aa * bb;
        const double c1 = -2 * bb * l1, c2 = bb - aa;
        d = c1 * c1 - 4 * c2 * c;
        bool solved = false;
        if (d >= 0) {
            double q = std::sqrt(d);
            // Giving q the sign of c1 makes the two terms below add up instead of cancelling,
            // which keeps precision when they are nearly equal. Both roots follow from q, and the
            // one nearer zero is used.
            if (c1 < 0) q = -q;
            q = -(c1 + q) / 2;
            const double r0 = q / c2, r1 = c / q;
            const double r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            // A root beyond the target's distance has no real y, so it is no crossing and the
            // fallback below takes over.
            if (r * r <= dd) {
                y = std::sqrt(dd - r * r) * bendDir;
                a1 = ta - std::atan2(y, r);
                // Dividing by the two scales turns the point on the ellipse back into an angle in
                // the child's unscaled frame.
                a2 = std::atan2(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // No crossing was found, so the chain takes the nearest or the farthest point the tip
            // can reach. The two ends of the ellipse on the x axis are the first candidates, at
            // angles pi and 0.
            double minAngle = pi, minX = l1 - a, minDist = minX * minX, minY = 0;
            double maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
            // Cosine of the angle where the tip's distance can have another extreme, from setting
            // the derivative of that distance to zero. A value outside -1 to 1 means that only the
            // two ends count.
            c = -a * l1 / (aa - bb);
            if (c >= -1 && c <= 1) {
                c = std::acos(c);
                x = a * std::cos(c) + l1;
                y = b * std::sin(c);
                d = x * x + y * y;
                if (d < minDist) {
                    minAngle = c;
                    minDist = d;
                    minX = x;
                    minY = y;
                }
                if (d > maxDist) {
                    maxAngle = c;
                    maxDist = d;
                    maxX = x;
                    maxY = y;
                }
            }
            // Compares squared distances: a target below the middle of the two extremes gets the
            // nearest point, any other gets the farthest.
            if (dd <= (minDist + maxDist) / 2) {
                a1 = ta - std::atan2(minY * bendDir, minX);
                a2 = minAngle * bendDir;
            } else {
                a1 = ta - std::atan2(maxY * bendDir, maxX);
                a2 = maxAngle * bendDir;
            }
        }
    }
    // The solve turned the line between the two origins, not the parent's x axis. This is the
    // angle between them, taken off the parent's turn and added to the child's. A child at (10,
    // 10) gives 45 degrees.
    const double os = std::atan2(cy, cx) * s2;
    double rotation = parent._arotation;
    a1 = wrapDegreesD((a1 - os) * radDegD + os1 - rotation);
    // The parent must be posed before the child, since the child's call reads the parent's new
    // matrix. The parent's shear is set to 0, as the solve works without it.
    parent.updateWorldTransform(px, py, rotation + a1 * alpha, sx, parent._ascaleY, 0, 0);
    rotation = child._arotation;
    a2 = wrapDegreesD(((a2 + os) * radDegD - child._ashearX) * s2 + os2 - rotation);
    child.updateWorldTransform(cx, cy, rotation + a2 * alpha, child._ascaleX, child._ascaleY, child._ashearX,
                               child._ashearY);
}

// ---- TransformConstraint ----

SPINE_RTTI_IMPL(TransformConstraint, Updatable)

TransformConstraint::TransformConstraint(TransformConstraintData& data, Skeleton& skeleton)
    : _data(data), _target(data.getTarget() ? skeleton.findBone(data.getTarget()->getName()) : nullptr), _rotateMix(data.getRotateMix()),
      _translateMix(data.getTranslateMix()), _scaleMix(data.getScaleMix()), _shearMix(data.getShearMix()) {
    collectBones(skeleton, data.getBones(), _bones);
}

// Local forms change applied poses and then rebuild each bone. World forms edit the matrices
// directly and mark the applied poses stale. The sort also looks at the local flag, so the two
// have to agree on what is ready beforehand.
void TransformConstraint::update() {
    if (!_target) return;
    if (_data.isLocal()) {
        if (_data.isRelative())
            applyRelativeLocal();
        else
            applyAbsoluteLocal();
    } else {
        if (_data.isRelative())
            applyRelativeWorld();
        else
            applyAbsoluteWorld();
    }
}

// Moves each bone's world transform towards the target's by the mix of each channel, with the
// offsets added to the target. The order matters: rotation comes first, and scale and shear then
// read the matrix it has already turned.
void TransformConstraint::applyAbsoluteWorld() {
    const float rotateMix = _rotateMix, translateMix = _translateMix, scaleMix = _scaleMix, shearMix = _shearMix;
    Bone& target = *_target;
    const float ta = target._a, tb = target._b, tc = target._c, td = target._d;
    // Converts degrees to radians and changes the sign for a mirrored target, so that an offset
    // keeps its sense relative to the target's own axes.
    const float degRadReflect = ta * td - tb * tc > 0 ? degRad : -degRad;
    const float offsetRotation = _data.getOffsetRotation() * degRadReflect;
    const float offsetShearY = _data.getOffsetShearY() * degRadReflect;
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone& bone = *_bones[i];
        bool modified = false;
        if (rotateMix != 0) {
            const float a = bone._a, b = bone._b, c = bone._c, d = bone._d;
            // The wrapped difference makes the bone turn the short way. With the target at 90, the
            // bone at 30, no offset and mix 0.5, the bone turns by 30.
            float r = MathUtil::wrapRadians(std::atan2(tc, ta) - std::atan2(c, a) + offsetRotation) * rotateMix;
            const float cosine = std::cos(r), sine = std::sin(r);
            bone._a = cosine * a - sine * c;
            bone._b = cosine * b - sine * d;
            bone._c = sine * a + cosine * c;
            bone._d = sine * b + cosine * d;
            modified = true;
        }
        if (translateMix != 0) {
            float x, y;
            // The offset is a point in the target's local space, so it turns and scales along with
            // the target.
            target.localToWorld(_data.getOffsetX(), _data.getOffsetY(), x, y);
            bone._worldX += (x - bone._worldX) * translateMix;
            bone._worldY += (y - bone._worldY) * translateMix;
            modified = true;
        }
        if (scaleMix > 0) {
            float s = std::sqrt(bone._a * bone._a + bone._c * bone._c);
            float ts = std::sqrt(ta * ta + tc * tc);
            // A factor for the axis, not a new length. With length 2, a target length of 4, no
            // offset and mix 0.5 it is (2 + 1) / 2 = 1.5, which makes the axis 3 long. The check
            // avoids dividing by a length of about zero.
            if (s > 0.00001f) s = (s + (ts - s + _data.getOffsetScaleX()) * scaleMix) / s;
            bone._a *= s;
            bone._c *= s;
            s = std::sqrt(bone._b * bone._b + bone._d * bone._d);
            ts = std::sqrt(tb * tb + td * td);
            if (s > 0.00001f) s = (s + (ts - s + _data.getOffsetScaleY()) * scaleMix) / s;
            bone._b *= s;
            bone._d *= s;
            modified = true;
        }
        if (shearMix > 0) {
            const float b = bone._b, d = bone._d;
            const float by = std::atan2(d, b);
            // Compares the angle between the target's axes with the angle between the bone's. Just
            // the y axis is turned to close the gap, and it keeps its length s.
            float r = MathUtil::wrapRadians(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone._c, bone._a)));
            r = by + (r + offsetShearY) * shearMix;
            const float s = std::sqrt(b * b + d * d);
            bone._b = std::cos(r) * s;
            bone._d = std::sin(r) * s;
            modified = true;
        }
        // Bones left untouched keep a valid applied pose, which saves deriving it again with the
        // small changes that can bring.
        if (modified) bone._appliedValid = false;
    }
}

// Adds the target's transform on top of each bone's instead of blending towards it, so the bone
// keeps its own pose as the base.
void TransformConstraint::applyRelativeWorld() {
    const float rotateMix = _rotateMix, translateMix = _translateMix, scaleMix = _scaleMix, shearMix = _shearMix;
    Bone& target = *_target;
    const float ta = target._a, tb = target._b, tc = target._c, td = target._d;
    const float degRadReflect = ta * td - tb * tc > 0 ? degRad : -degRad;
    const float offsetRotation = _data.getOffsetRotation() * degRadReflect;
    const float offsetShearY = _data.getOffsetShearY() * degRadReflect;
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone& bone = *_bones[i];
        bool modified = false;
        if (rotateMix != 0) {
            const float a = bone._a, b = bone._b, c = bone._c, d = bone._d;
            const float r = MathUtil::wrapRadians(std::atan2(tc, ta) + offsetRotation) * rotateMix;
            const float cosine = std::cos(r), sine = std::sin(r);
            bone._a = cosine * a - sine * c;
            bone._b = cosine * b - sine * d;
            bone._c = sine * a + cosine * c;
            bone._d = sine * b + cosine * d;
            modified = true;
        }
        if (translateMix != 0) {
            float x, y;
            target.localToWorld(_data.getOffsetX(), _data.getOffsetY(), x, y);
            bone._worldX += x * translateMix;
            bone._worldY += y * translateMix;
            modified = true;
        }
        if (scaleMix > 0) {
            // A target scale of 1 must add nothing, hence the -1. A target scale of 1.5 with no
            // offset and mix 0.5 gives a factor of 1.25.
            float s = (std::sqrt(ta * ta + tc * tc) - 1 + _data.getOffsetScaleX()) * scaleMix + 1;
            bone._a *= s;
            bone._c *= s;
            s = (std::sqrt(tb * tb + td * td) - 1 + _data.getOffsetScaleY()) * scaleMix + 1;
            bone._b *= s;
            bone._d *= s;
            modified = true;
        }
        if (shearMix > 0) {
            const float r0 = MathUtil::wrapRadians(std::atan2(td, tb) - std::atan2(tc, ta));
            const float b = bone._b, d = bone._d;
            // Axes without shear stand a quarter turn apart, so that is subtracted and an
            // unsheared target with no offset leaves the bone's shear alone.
            const float r = std::atan2(d, b) + (r0 - MathUtil::Pi / 2 + offsetShearY) * shearMix;
            const float s = std::sqrt(b * b + d * d);
            bone._b = std::cos(r) * s;
            bone._d = std::sin(r) * s;
            modified = true;
        }
        if (modified) bone._appliedValid = false;
    }
}

namespace {
// The angle difference brought into [-180, 180). Past a million degrees it is reduced by fmod
// first, as it always was here (a zero it gives keeps the fmod's sign).
float wrapTurn(float r) { return MathUtil::wrapTurns(std::fabs(r) > 1e6f ? std::fmod(r, 360.0f) : r); }
}  // namespace

// Blends each bone's applied pose towards the target's applied pose, so parents and their frames
// play no part until the final rebuild. Rotation goes the short way: with the bone at -170, the
// target at 170 and mix 0.5, the difference 340 wraps to -20 and the bone ends at -180.
void TransformConstraint::applyAbsoluteLocal() {
    const float rotateMix = _rotateMix, translateMix = _translateMix, scaleMix = _scaleMix, shearMix = _shearMix;
    Bone& target = *_target;
    // The target may have been written in world space by an earlier constraint, so its applied
    // pose can need deriving before it is read.
    if (!target._appliedValid) target.updateAppliedTransform();
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone& bone = *_bones[i];
        if (!bone._appliedValid) bone.updateAppliedTransform();
        float rotation = bone._arotation;
        if (rotateMix != 0) rotation += wrapTurn(target._arotation - rotation + _data.getOffsetRotation()) * rotateMix;
        float x = bone._ax, y = bone._ay;
        if (translateMix != 0) {
            x += (target._ax - x + _data.getOffsetX()) * translateMix;
            y += (target._ay - y + _data.getOffsetY()) * translateMix;
        }
        float scaleX = bone._ascaleX, scaleY = bone._ascaleY;
        if (scaleMix != 0) {
            if (scaleX > 0.00001f) scaleX = (scaleX + (target._ascaleX - scaleX + _data.getOffsetScaleX()) * scaleMix) / scaleX;
            if (scaleY > 0.00001f) scaleY = (scaleY + (target._ascaleY - scaleY + _data.getOffsetScaleY()) * scaleMix) / scaleY;
        }
        // The 3.8 line moves the bone's own shear here and poses with the
        // applied one; skeleton files are made to look right with that.
        const float shearY = bone._ashearY;
        if (shearMix != 0) bone._shearY += wrapTurn(target._ashearY - shearY + _data.getOffsetShearY()) * shearMix;
        bone.updateWorldTransform(x, y, rotation, scaleX, scaleY, bone._ashearX, shearY);
    }
}

// Adds the target's applied values, times the mix, to each bone's own. The angles are sums and not
// differences, so they are not wrapped here: a target at 270 with mix 0.5 adds 135.
void TransformConstraint::applyRelativeLocal() {
    const float rotateMix = _rotateMix, translateMix = _translateMix, scaleMix = _scaleMix, shearMix = _shearMix;
    Bone& target = *_target;
    if (!target._appliedValid) target.updateAppliedTransform();
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone& bone = *_bones[i];
        if (!bone._appliedValid) bone.updateAppliedTransform();
        float rotation = bone._arotation;
        if (rotateMix != 0) rotation += (target._arotation + _data.getOffsetRotation()) * rotateMix;
        float x = bone._ax, y = bone._ay;
        if (translateMix != 0) {
            x += (target._ax + _data.getOffsetX()) * translateMix;
            y += (target._ay + _data.getOffsetY()) * translateMix;
        }
        float scaleX = bone._ascaleX, scaleY = bone._ascaleY;
        if (scaleMix != 0) {
            // As in the absolute form, a bone without positive scale keeps it.
            if (scaleX > 0.00001f) scaleX *= ((target._ascaleX - 1 + _data.getOffsetScaleX()) * scaleMix) + 1;
            if (scaleY > 0.00001f) scaleY *= ((target._ascaleY - 1 + _data.getOffsetScaleY()) * scaleMix) + 1;
        }
        float shearY = bone._ashearY;
        if (shearMix != 0) shearY += (target._ashearY + _data.getOffsetShearY()) * shearMix;
        bone.updateWorldTransform(x, y, rotation, scaleX, scaleY, bone._ashearX, shearY);
    }
}

// ---- PathConstraint ----

SPINE_RTTI_IMPL(PathConstraint, Updatable)

namespace {
constexpr float pathEpsilon = 0.00001f;
// Markers for what the vertex buffer holds at the moment. They are negative so that they can't be
// mistaken for a curve index, which starts at 0.
constexpr int curveNone = -1, curveBefore = -2, curveAfter = -3;

// Places a point before the start of an open path, on the straight line through the first point
// and its handle. p is negative here, so adding it along the direction moves backwards. Each
// result is a triple of x, y and angle in radians.
void addBeforePosition(float p, const float* temp, int i, float* out, int o) {
    const float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1;
    const float r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// Continues the path in a straight line past its end, along the direction from the last handle to
// the last point. p is the distance beyond the end.
void addAfterPosition(float p, const float* temp, int i, float* out, int o) {
    const float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1];
    const float r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// A point on a cubic curve, with p running from 0 to 1. At p 0.5 the weights are 0.125, 0.375,
// 0.375 and 0.125. The angle is filled in only on request, except at the very start of the curve.
void addCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* out, int o, bool tangents) {
    // A curve without length makes the caller divide zero by zero, so NaN can arrive here. It is
    // treated as the start of the curve.
    if (p < pathEpsilon || std::isnan(p)) {
        out[o] = x1;
        out[o + 1] = y1;
        out[o + 2] = std::atan2(cy1 - y1, cx1 - x1);
        return;
    }
    const float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    // The direction runs from the point on the quadratic of the first three control points to the
    // point on the curve. Close to the start these two nearly coincide, so the first handle gives
    // the direction there.
    if (tangents) {
        if (p < 0.001f)
            out[o + 2] = std::atan2(cy1 - y1, cx1 - x1);
        else
            out[o + 2] = std::atan2(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
    }
}
}  // namespace

PathConstraint::PathConstraint(PathConstraintData& data, Skeleton& skeleton)
    : _data(data), _target(data.getTarget() ? skeleton.findSlot(data.getTarget()->getName()) : nullptr), _position(data.getPosition()),
      _spacing(data.getSpacing()), _rotateMix(data.getRotateMix()), _translateMix(data.getTranslateMix()) {
    collectBones(skeleton, data.getBones(), _bones);
    // Room for the ten running chord lengths that the constant-speed walk keeps for one curve.
    _segments.setSize(10, 0);
}

// Spreads the bones along the path in the target slot and blends their position and rotation
// towards it. It does nothing if the slot holds some other kind of attachment or none, or if
// neither mix is above zero.
void PathConstraint::update() {
    if (!_target) return;
    Attachment* attachment = _target->getAttachment();
    if (!isInstanceOf<PathAttachment>(attachment)) return;
    PathAttachment& path = *static_cast<PathAttachment*>(attachment);

    const float rotateMix = _rotateMix, translateMix = _translateMix;
    const bool translate = translateMix > 0, rotate = rotateMix > 0;
    if (!translate && !rotate) return;

    const SpacingMode spacingMode = _data.getSpacingMode();
    const bool lengthSpacing = spacingMode == SpacingMode_Length;
    const bool percentSpacing = spacingMode == SpacingMode_Percent;
    const RotateMode rotateMode = _data.getRotateMode();
    const bool tangents = rotateMode == RotateMode_Tangent, scale = rotateMode == RotateMode_ChainScale;
    // Tangent mode needs one point for each bone. The other modes aim a bone at the following
    // point, so they need one more to finish the last bone.
    const int boneCount = static_cast<int>(_bones.size()), spacesCount = tangents ? boneCount : boneCount + 1;
    _spaces.setSize(spacesCount, 0);
    float* spaces = _spaces.buffer();
    const float spacing = _spacing;
    // Length and fixed spacing grow with each bone's world scale along its length, and a bone
    // without length adds no space; percent spacing is a share of the path whatever the bones'
    // scale. The chain-scale mode measures every bone's world length, in every spacing mode.
    if (scale || !percentSpacing) {
        if (scale) _lengths.setSize(boneCount, 0);
        for (int i = 0, n = spacesCount - 1; i < n;) {
            Bone& bone = *_bones[i];
            const float setupLength = bone._data.getLength();
            if (setupLength < pathEpsilon) {
                if (scale) _lengths[i] = 0;
                spaces[++i] = 0;
                continue;
            }
            // The bone's x axis times its setup length, which gives its length in the world. With
            // setup length 50, world length 100 and spacing 10, length spacing gives (50 + 10) *
            // 100 / 50 = 120 and fixed spacing gives 20.
            const float x = setupLength * bone._a, y = setupLength * bone._c;
            const float length = std::sqrt(x * x + y * y);
            if (scale) _lengths[i] = length;
            if (percentSpacing)
                spaces[++i] = spacing;
            else
                spaces[++i] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
        }
    } else {
        // These are still shares of the path. computeWorldPositions multiplies them by the path's
        // length once that is known.
        for (int i = 1; i < spacesCount; ++i) spaces[i] = spacing;
    }

    // The result is the constraint's own buffer and is overwritten by the next call. It holds
    // triples of x, y and angle, one for each entry in the spaces.
    Vector<float>& positionsVector = computeWorldPositions(path, spacesCount, tangents,
                                                           _data.getPositionMode() == PositionMode_Percent, percentSpacing);
    const float* positions = positionsVector.buffer();
    float boneX = positions[0], boneY = positions[1], offsetRotation = _data.getOffsetRotation();
    bool tip;
    // Only in chain mode with no offset does the next bone start at the tip of the one before.
    // With an offset the bones no longer point along the path, so each starts at its path point.
    if (offsetRotation == 0) {
        tip = rotateMode == RotateMode_Chain;
    } else {
        tip = false;
        const Bone& p = _target->getBone();
        offsetRotation *= p._a * p._d - p._b * p._c > 0 ? degRad : -degRad;
    }
    // p stays one triple ahead of the bone, so it points at the next position. In tangent mode the
    // last bone reads x and y past the final triple, which is why the buffer has two spare
    // entries.
    for (int i = 0, p = 3; i < boneCount; i++, p += 3) {
        Bone& bone = *_bones[i];
        bone._worldX += (boneX - bone._worldX) * translateMix;
        bone._worldY += (boneY - bone._worldY) * translateMix;
        const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale) {
            const float length = _lengths[i];
            if (length != 0) {
                // Scales the x axis so that the bone reaches the next point. With length 100, a
                // gap of 150 and a rotate mix of 1 the factor is 1.5.
                const float s = (std::sqrt(dx * dx + dy * dy) / length - 1) * rotateMix + 1;
                bone._a *= s;
                bone._c *= s;
            }
        }
        boneX = x;
        boneY = y;
        if (rotate) {
            const float a = bone._a, b = bone._b, c = bone._c, d = bone._d;
            // Tangent mode takes this point's own angle. Zero space puts two points on the same
            // spot, where a difference has no direction, so the tangent stored with the next point
            // is used instead.
            float r;
            if (tangents)
                r = positions[p - 1];
            else if (spaces[i + 1] == 0)
                r = positions[p + 2];
            else
                r = std::atan2(dy, dx);
            r -= std::atan2(c, a);
            if (tip) {
                // Works out where the tip lands after the whole turn and moves the next bone's
                // start there by the rotate mix. This keeps the chain joined even when the bone's
                // length does not match the gap.
                const float cosine = std::cos(r), sine = std::sin(r);
                const float length = bone._data.getLength();
                boneX += (length * (cosine * a - sine * c) - dx) * rotateMix;
                boneY += (length * (sine * a + cosine * c) - dy) * rotateMix;
            } else {
                r += offsetRotation;
            }
            r = MathUtil::wrapRadians(r) * rotateMix;
            const float cosine = std::cos(r), sine = std::sin(r);
            bone._a = cosine * a - sine * c;
            bone._b = cosine * b - sine * d;
            bone._c = sine * a + cosine * c;
            bone._d = sine * b + cosine * d;
        }
        // The matrix was written directly, so the applied pose has to be derived again before a
        // later constraint reads it.
        bone._appliedValid = false;
    }
}

// Walks along the path by adding up the spaces and stores a position triple for each stop. Without
// constant speed it uses the lengths recorded in the attachment, and distance maps straight to the
// curve parameter. With constant speed it measures the curves in world space and corrects for
// uneven speed inside each one. It changes the percent spaces in place, so they must be filled
// again before every call.
Vector<float>& PathConstraint::computeWorldPositions(PathAttachment& path, int spacesCount, bool tangents,
                                                     bool percentPosition, bool percentSpacing) {
    Slot& target = *_target;
    float position = _position;
    float* spaces = _spaces.buffer();
    // Two entries more than the triples need, because the caller's loop reads one x and y beyond
    // the last triple in tangent mode.
    _positions.setSize(spacesCount * 3 + 2, 0);
    float* out = _positions.buffer();
    const bool closed = path.isClosed();
    int verticesLength = static_cast<int>(path.getWorldVerticesLength()), curveCount = verticesLength / 6;
    int prevCurve = curveNone;

    if (!path.isConstantSpeed()) {
        const Vector<float>& lengths = path.getLengths();
        // Here curveCount becomes the index of the last curve. For 24 floats, which are four
        // points with their handles, that is 3 on a closed path and 2 on an open one.
        curveCount -= closed ? 1 : 2;
        if (curveCount < 0 || static_cast<size_t>(curveCount) >= lengths.size()) {
            for (int i = 0; i < spacesCount * 3 + 2; ++i) out[i] = 0;
            return _positions;
        }
        // The lengths are running totals, so the last curve's entry is the length of the whole
        // path.
        const float pathLength = lengths[curveCount];
        if (percentPosition) position *= pathLength;
        if (percentSpacing)
            for (int i = 1; i < spacesCount; ++i) spaces[i] *= pathLength;
        _world.setSize(8, 0);
        float* world = _world.buffer();
        for (int i = 0, o = 0, curve = 0; i < spacesCount; i++, o += 3) {
            const float space = spaces[i];
            position += space;
            float p = position;
            if (closed) {
                // fmod keeps the sign of its input, so a negative remainder is moved up by one
                // length: -30 on a path of length 100 becomes 70. Wrapping may lead back to an
                // earlier curve, so the search starts at the first again.
                p = std::fmod(p, pathLength);
                if (p < 0) p += pathLength;
                curve = 0;
            } else if (p < 0) {
                // Several stops can lie before the start, and the vertices are computed just for
                // the first of them. The offset 2 skips the handle in front of the first point.
                if (prevCurve != curveBefore) {
                    prevCurve = curveBefore;
                    path.computeWorldVertices(target, 2, 4, world, 0, 2);
                }
                addBeforePosition(p, world, 0, out, o);
                continue;
            } else if (p > pathLength) {
                if (prevCurve != curveAfter) {
                    prevCurve = curveAfter;
                    // The last six floats are a handle, the end point and another handle. The
                    // first four of these give the direction in which the path ends.
                    path.computeWorldVertices(target, verticesLength - 6, 4, world, 0, 2);
                }
                addAfterPosition(p - pathLength, world, 0, out, o);
                continue;
            }
            // The curve holding the position.
            for (;; curve++) {
                const float length = lengths[curve];
                // The last curve takes whatever is left, so the index can't run past the end
                // through rounding.
                if (p > length && curve < curveCount) continue;
                if (curve == 0) {
                    p /= length;
                } else {
                    const float prev = lengths[curve - 1];
                    // Turns the distance into a share of this curve. With running lengths 100 and
                    // 250, a distance of 175 gives (175 - 100) / 150 = 0.5 on the second curve.
                    p = (p - prev) / (length - prev);
                }
                break;
            }
            if (curve != prevCurve) {
                prevCurve = curve;
                // The closing curve runs from the last point to the first, so its control points
                // lie at the two ends of the vertex list and take two calls.
                if (closed && curve == curveCount) {
                    path.computeWorldVertices(target, verticesLength - 4, 4, world, 0, 2);
                    path.computeWorldVertices(target, 0, 4, world, 4, 2);
                } else {
                    path.computeWorldVertices(target, curve * 6 + 2, 8, world, 0, 2);
                }
            }
            addCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out, o,
                             tangents || (i > 0 && space == 0));
        }
        return _positions;
    }

    // Constant speed: the path's world vertices, then each curve's length.
    if (curveCount < (closed ? 1 : 2)) {
        // A path with too few points for a curve still gives a full buffer, filled with zeros, so
        // the caller can read it as usual.
        for (int i = 0; i < spacesCount * 3 + 2; ++i) out[i] = 0;
        return _positions;
    }
    float* world;
    if (closed) {
        // The handle in front of the first point is moved to the end and the first point is
        // repeated after it. The closing curve then lies in the buffer like any other, at six
        // floats per curve plus the shared start point.
        verticesLength += 2;
        _world.setSize(verticesLength, 0);
        world = _world.buffer();
        path.computeWorldVertices(target, 2, verticesLength - 4, world, 0, 2);
        path.computeWorldVertices(target, 0, 2, world, verticesLength - 4, 2);
        world[verticesLength - 2] = world[0];
        world[verticesLength - 1] = world[1];
    } else {
        // An open path has one curve fewer than it has points, and the outer handles at both ends
        // belong to no curve, so four floats are dropped.
        curveCount--;
        verticesLength -= 4;
        _world.setSize(verticesLength, 0);
        world = _world.buffer();
        path.computeWorldVertices(target, 2, verticesLength, world, 0, 2);
    }
    if (curveCount <= 0) {
        for (int i = 0; i < spacesCount * 3 + 2; ++i) out[i] = 0;
        return _positions;
    }
    _curves.setSize(curveCount, 0);
    float* curves = _curves.buffer();
    float pathLength = 0;
    float x1 = world[0], y1 = world[1], cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
    for (int i = 0, w = 2; i < curveCount; i++, w += 6) {
        cx1 = world[w];
        cy1 = world[w + 1];
        cx2 = world[w + 2];
        cy2 = world[w + 3];
        x2 = world[w + 4];
        y2 = world[w + 5];
        // Steps along the curve by forward differences instead of evaluating it each time. The
        // factors belong to a step of 0.25, so dfx and dfy are the chord from one quarter to the
        // next, and four chords make up the curve's length. For a straight curve with evenly
        // spaced points at 0, 30, 60 and 90 each chord is 22.5.
        const float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
        const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx;
        dfy += ddfy + dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        // A running total, so the entry for one curve is also where the next one starts.
        curves[i] = pathLength;
        x1 = x2;
        y1 = y2;
    }
    if (percentPosition) {
        position *= pathLength;
    } else {
        // A fixed position is a distance along the path as it was set up (the lengths its
        // attachment records), so it keeps its place on the curves when the path is scaled or
        // deformed, as on a path without constant speed. Where no length is recorded the distance
        // stands as it is.
        const Vector<float>& lengths = path.getLengths();
        const float recordedLength = static_cast<size_t>(curveCount) <= lengths.size() ? lengths[curveCount - 1] : 0;
        // With a recorded length of 200 and a measured one of 400, a position of 50 becomes 100.
        // The spaces need no such step, because update has already scaled them by the bones' world
        // scale.
        if (recordedLength > pathEpsilon) position *= pathLength / recordedLength;
    }
    if (percentSpacing)
        for (int i = 1; i < spacesCount; ++i) spaces[i] *= pathLength;

    float* segments = _segments.buffer();
    float curveLength = 0;
    for (int i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; i++, o += 3) {
        const float space = spaces[i];
        position += space;
        // A copy, because the wrapping and the conversion below must not disturb the running
        // position that the next stop builds on.
        float p = position;
        if (closed) {
            p = std::fmod(p, pathLength);
            if (p < 0) p += pathLength;
            curve = 0;
        } else if (p < 0) {
            addBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            // The last four floats of the buffer are the final handle and the end point.
            addAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
            continue;
        }
        for (;; curve++) {
            const float length = curves[curve];
            if (p > length && curve + 1 < curveCount) continue;
            if (curve == 0) {
                p /= length;
            } else {
                const float prev = curves[curve - 1];
                p = (p - prev) / (length - prev);
            }
            break;
        }
        // The chord table belongs to a single curve, so it is rebuilt only when the walk enters a
        // different one.
        if (curve != prevCurve) {
            prevCurve = curve;
            const int ii = curve * 6;
            x1 = world[ii];
            y1 = world[ii + 1];
            cx1 = world[ii + 2];
            cy1 = world[ii + 3];
            cx2 = world[ii + 4];
            cy2 = world[ii + 5];
            x2 = world[ii + 6];
            y2 = world[ii + 7];
            // The same forward differences as in the length pass, with a step of 0.1. The finer
            // table holds the running length after each of the ten chords.
            const float tmpx = (x1 - cx1 * 2 + cx2) * 0.03f, tmpy = (y1 - cy1 * 2 + cy2) * 0.03f;
            const float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.006f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.006f;
            float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
            float dfx = (cx1 - x1) * 0.3f + tmpx + dddfx * 0.16666667f, dfy = (cy1 - y1) * 0.3f + tmpy + dddfy * 0.16666667f;
            curveLength = std::sqrt(dfx * dfx + dfy * dfy);
            segments[0] = curveLength;
            for (int s = 1; s < 8; ++s) {
                dfx += ddfx;
                dfy += ddfy;
                ddfx += dddfx;
                ddfy += dddfy;
                curveLength += std::sqrt(dfx * dfx + dfy * dfy);
                segments[s] = curveLength;
            }
            dfx += ddfx;
            dfy += ddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[8] = curveLength;
            dfx += ddfx + dddfx;
            dfy += ddfy + dddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[9] = curveLength;
            segment = 0;
        }
        // Weighted by segment length.
        p *= curveLength;
        for (;; segment++) {
            const float length = segments[segment];
            if (p > length && segment < 9) continue;
            if (segment == 0) {
                p /= length;
            } else {
                const float prev = segments[segment - 1];
                p = segment + (p - prev) / (length - prev);
            }
            break;
        }
        // Angles cost extra, so they are requested just for tangent mode and for a stop without
        // space, where update reads the stored one.
        addCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0));
    }
    return _positions;
}

// ---- Skeleton ----

Skeleton::Skeleton(SkeletonData* skeletonData) : _data(skeletonData) {
    Vector<BoneData*>& boneData = _data->getBones();
    _bones.ensureCapacity(boneData.size());
    for (size_t i = 0; i < boneData.size(); ++i) {
        BoneData* data = boneData[i];
        // Reads the parent from the list being filled, so the data has to name parents before
        // their children.
        Bone* parent = data->getParent() ? _bones[data->getParent()->getIndex()] : nullptr;
        Bone* bone = new Bone(*data, *this, parent);
        if (parent) parent->getChildren().add(bone);
        _bones.add(bone);
    }
    Vector<SlotData*>& slotData = _data->getSlots();
    _slots.ensureCapacity(slotData.size());
    _drawOrder.ensureCapacity(slotData.size());
    for (size_t i = 0; i < slotData.size(); ++i) {
        SlotData* data = slotData[i];
        Slot* slot = new Slot(*data, *_bones[data->getBoneData().getIndex()]);
        _slots.add(slot);
        // The draw order shares the slot pointers and starts out in the data's order.
        _drawOrder.add(slot);
    }
    for (size_t i = 0; i < _data->getIkConstraints().size(); ++i)
        _ikConstraints.add(new IkConstraint(*_data->getIkConstraints()[i], *this));
    for (size_t i = 0; i < _data->getTransformConstraints().size(); ++i)
        _transformConstraints.add(new TransformConstraint(*_data->getTransformConstraints()[i], *this));
    for (size_t i = 0; i < _data->getPathConstraints().size(); ++i)
        _pathConstraints.add(new PathConstraint(*_data->getPathConstraints()[i], *this));
    updateCache();
}

// Deletes what the constructor created. The draw order and the update lists hold the same pointers
// without owning them, so they are not deleted through.
Skeleton::~Skeleton() {
    deleteAll(_bones);
    deleteAll(_slots);
    deleteAll(_ikConstraints);
    deleteAll(_transformConstraints);
    deleteAll(_pathConstraints);
}

// A constraint that isn't tied to skins is allowed in general. One that is needs the current skin
// to list it.
bool Skeleton::skinHasConstraint(ConstraintData& data) {
    return !data.isSkinRequired() || (_skin && _skin->getConstraints().contains(&data));
}

// Builds the order in which bones and constraints are updated. Constraints go in by their order
// number, each pulling in the bones it needs first, and the remaining bones follow. A bone may
// appear twice, if it was needed before a constraint that then moves one of its ancestors.
void Skeleton::updateCache() {
    _updateCache.clear();
    _updateCacheReset.clear();
    for (size_t i = 0; i < _bones.size(); ++i) {
        Bone* bone = _bones[i];
        // Marking a bone that needs a skin as already sorted keeps it out of the list, because
        // sortBone returns at once for it.
        bone->_sorted = bone->_data.isSkinRequired();
        bone->_active = !bone->_sorted;
    }
    if (_skin) {
        Vector<BoneData*>& skinBones = _skin->getBones();
        for (size_t i = 0; i < skinBones.size(); ++i) {
            // A bone the skin brings in can't be posed without its ancestors, so the whole chain
            // up to the root is switched on with it.
            for (Bone* bone = _bones[skinBones[i]->getIndex()]; bone; bone = bone->_parent) {
                bone->_sorted = false;
                bone->_active = true;
            }
        }
    }
    const size_t ikCount = _ikConstraints.size(), transformCount = _transformConstraints.size();
    const size_t pathCount = _pathConstraints.size(), constraintCount = ikCount + transformCount + pathCount;
    // The order numbers are expected to run from 0 to one less than the total, without gaps. A
    // constraint with a number outside that range would not be reached, and of two with the same
    // number only the first found is sorted.
    for (size_t i = 0; i < constraintCount; ++i) {
        bool found = false;
        for (size_t ii = 0; ii < ikCount && !found; ++ii) {
            if (_ikConstraints[ii]->_data.getOrder() == i) {
                sortIkConstraint(_ikConstraints[ii]);
                found = true;
            }
        }
        for (size_t ii = 0; ii < transformCount && !found; ++ii) {
            if (_transformConstraints[ii]->_data.getOrder() == i) {
                sortTransformConstraint(_transformConstraints[ii]);
                found = true;
            }
        }
        for (size_t ii = 0; ii < pathCount && !found; ++ii) {
            if (_pathConstraints[ii]->_data.getOrder() == i) {
                sortPathConstraint(_pathConstraints[ii]);
                found = true;
            }
        }
    }
    // Adds the bones no constraint asked for, and the ones whose sorted mark was cleared because a
    // constraint moves an ancestor.
    for (size_t i = 0; i < _bones.size(); ++i) sortBone(_bones[i]);
}

// Lists the update order by kind and name, as a help when a bone or constraint seems to run too
// early or too late.
void Skeleton::printUpdateCache() {
    for (size_t i = 0; i < _updateCache.size(); ++i) {
        Updatable* updatable = _updateCache[i];
        if (updatable->getRTTI().isExactly(Bone::rtti))
            std::printf("bone %s\n", static_cast<Bone*>(updatable)->getData().getName().buffer());
        else if (updatable->getRTTI().isExactly(TransformConstraint::rtti))
            std::printf("transform constraint %s\n",
                        static_cast<TransformConstraint*>(updatable)->getData().getName().buffer());
        else if (updatable->getRTTI().isExactly(IkConstraint::rtti))
            std::printf("ik constraint %s\n", static_cast<IkConstraint*>(updatable)->getData().getName().buffer());
        else if (updatable->getRTTI().isExactly(PathConstraint::rtti))
            std::printf("path constraint %s\n", static_cast<PathConstraint*>(updatable)->getData().getName().buffer());
    }
}

// Puts the target and the first bone ahead of the constraint, and sends the first bone's
// descendants behind it.
void Skeleton::sortIkConstraint(IkConstraint* constraint) {
    constraint->_active = constraint->_target && constraint->_target->isActive() && skinHasConstraint(constraint->_data);
    if (!constraint->_active || constraint->_bones.size() == 0) return;
    sortBone(constraint->_target);
    Vector<Bone*>& constrained = constraint->_bones;
    Bone* parent = constrained[0];
    sortBone(parent);
    if (constrained.size() > 1) {
        Bone* child = constrained.last();
        // The child has no update of its own ahead of the constraint, so its applied pose would
        // still hold the last result. Being on this list restores it from the local pose at the
        // start of each pass.
        if (!_updateCache.contains(child)) _updateCacheReset.add(child);
    }
    _updateCache.add(constraint);
    // Descendants sorted earlier must be updated again after the constraint. The last bone is then
    // marked as sorted, since the constraint poses it and a later update would undo the result.
    sortReset(parent->_children);
    constrained.last()->_sorted = true;
}

void Skeleton::sortPathConstraint(PathConstraint* constraint) {
    Slot* slot = constraint->_target;
    constraint->_active = slot && slot->getBone().isActive() && skinHasConstraint(constraint->_data);
    if (!constraint->_active) return;
    const size_t slotIndex = static_cast<size_t>(slot->getData().getIndex());
    Bone& slotBone = slot->getBone();
    // Any path this slot may show in the skin is sorted, not just the present one, so that
    // switching attachments needs no new update list.
    if (_skin) sortPathConstraintAttachment(_skin, slotIndex, slotBone);
    if (_data->getDefaultSkin() && _data->getDefaultSkin() != _skin)
        sortPathConstraintAttachment(_data->getDefaultSkin(), slotIndex, slotBone);
    sortPathConstraintAttachment(slot->getAttachment(), slotBone);
    Vector<Bone*>& constrained = constraint->_bones;
    for (size_t i = 0; i < constrained.size(); ++i) sortBone(constrained[i]);
    _updateCache.add(constraint);
    // Two separate loops, because one constrained bone can be a descendant of another. Marking
    // inside the first loop would let a later reset clear the mark again, and the bone's own
    // update would then overwrite the constraint's result.
    for (size_t i = 0; i < constrained.size(); ++i) sortReset(constrained[i]->_children);
    for (size_t i = 0; i < constrained.size(); ++i) constrained[i]->_sorted = true;
}

void Skeleton::sortTransformConstraint(TransformConstraint* constraint) {
    constraint->_active = constraint->_target && constraint->_target->isActive() && skinHasConstraint(constraint->_data);
    if (!constraint->_active) return;
    sortBone(constraint->_target);
    Vector<Bone*>& constrained = constraint->_bones;
    if (constraint->_data.isLocal()) {
        for (size_t i = 0; i < constrained.size(); ++i) {
            Bone* child = constrained[i];
            // A local constraint rebuilds the bone itself from the applied pose, so only the
            // parent has to be ready. The bone goes on the reset list unless its own update is
            // already in the order.
            if (child->_parent) sortBone(child->_parent);
            if (!_updateCache.contains(child)) _updateCacheReset.add(child);
        }
    } else {
        // A world constraint edits the matrix as it finds it, so the bones themselves have to be
        // updated first.
        for (size_t i = 0; i < constrained.size(); ++i) sortBone(constrained[i]);
    }
    _updateCache.add(constraint);
    for (size_t i = 0; i < constrained.size(); ++i) sortReset(constrained[i]->_children);
    for (size_t i = 0; i < constrained.size(); ++i) constrained[i]->_sorted = true;
}

void Skeleton::sortPathConstraintAttachment(Skin* skin, size_t slotIndex, Bone& slotBone) {
    // One bucket for each slot index, or null when the skin has nothing for that slot.
    Vector<Skin::AttachmentMap::Entry>* entries = skin->getAttachmentMap().bucket(slotIndex);
    if (!entries) return;
    for (size_t i = 0; i < entries->size(); ++i) sortPathConstraintAttachment((*entries)[i]._attachment, slotBone);
}

// A path's vertices depend on bones, and these have to be current before the constraint measures
// the path. Attachments of other kinds are ignored.
void Skeleton::sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone) {
    if (!isInstanceOf<PathAttachment>(attachment)) return;
    Vector<size_t>& pathBones = static_cast<PathAttachment*>(attachment)->getBones();
    // Without a bone list the path moves with the slot's bone alone.
    if (pathBones.size() == 0) {
        sortBone(&slotBone);
        return;
    }
    for (size_t i = 0, n = pathBones.size(); i < n;) {
        // The list is made of groups, each a count followed by that many bone indices. In 2, 5, 7,
        // 1, 3 the first group is bones 5 and 7 and the second is bone 3. boneCount is turned from
        // a count into the index where the group ends.
        size_t boneCount = pathBones[i++];
        boneCount += i;
        while (i < boneCount && i < n) sortBone(_bones[pathBones[i++]]);
    }
}

// Adds a bone after its ancestors, since its world transform is built on the parent's. The sorted
// mark keeps it from being added again until a constraint clears it.
void Skeleton::sortBone(Bone* bone) {
    if (bone->_sorted) return;
    if (bone->_parent) sortBone(bone->_parent);
    bone->_sorted = true;
    _updateCache.add(bone);
}

// Clears the mark on active descendants so that they are added again behind the constraint.
// Inactive bones are skipped, because their mark is what keeps them out of the list.
void Skeleton::sortReset(Vector<Bone*>& bones) {
    for (size_t i = 0; i < bones.size(); ++i) {
        Bone* bone = bones[i];
        if (!bone->_active) continue;
        if (bone->_sorted) sortReset(bone->_children);
        bone->_sorted = false;
    }
}

// Puts the local pose back into the applied pose of bones that a constraint poses without an
// earlier update of their own. Otherwise each pass would start from the last result and the effect
// would pile up.
void Skeleton::resetConstrainedBones() {
    for (size_t i = 0; i < _updateCacheReset.size(); ++i) {
        Bone* bone = _updateCacheReset[i];
        bone->_ax = bone->_x;
        bone->_ay = bone->_y;
        bone->_arotation = bone->_rotation;
        bone->_ascaleX = bone->_scaleX;
        bone->_ascaleY = bone->_scaleY;
        bone->_ashearX = bone->_shearX;
        bone->_ashearY = bone->_shearY;
        bone->_appliedValid = true;
    }
}

// The reset has to come before the walk, because constraints in the list read the applied poses.
// Call it after changing local poses and before reading world values.
void Skeleton::updateWorldTransform() {
    resetConstrainedBones();
    for (size_t i = 0; i < _updateCache.size(); ++i) _updateCache[i]->update();
}

// Poses the skeleton as if it hung from a bone outside it, whose world transform must be current.
// Without such a bone, or with no bones at all, it does the ordinary update.
void Skeleton::updateWorldTransform(Bone* parent) {
    if (!parent || _bones.size() == 0) {
        updateWorldTransform();
        return;
    }
    resetConstrainedBones();
    Bone* root = _bones[0];
    const float pa = parent->_a, pb = parent->_b, pc = parent->_c, pd = parent->_d;
    // The skeleton's own position is used as a point in the outer bone's frame, so the root is
    // placed there.
    root->_worldX = pa * _x + pb * _y + parent->_worldX;
    root->_worldY = pc * _x + pd * _y + parent->_worldY;
    const float rotationY = root->_rotation + 90 + root->_shearY;
    const float la = MathUtil::cosDeg(root->_rotation + root->_shearX) * root->_scaleX;
    const float lb = MathUtil::cosDeg(rotationY) * root->_scaleY;
    const float lc = MathUtil::sinDeg(root->_rotation + root->_shearX) * root->_scaleX;
    const float ld = MathUtil::sinDeg(rotationY) * root->_scaleY;
    const float scaleX = getScaleX(), scaleY = getScaleY();
    root->_a = (pa * la + pb * lc) * scaleX;
    root->_b = (pa * lb + pb * ld) * scaleX;
    root->_c = (pc * la + pd * lc) * scaleY;
    root->_d = (pc * lb + pd * ld) * scaleY;
    // The root was worked out above, and its own update would replace that with a transform that
    // knows nothing of the outer bone.
    for (size_t i = 0; i < _updateCache.size(); ++i)
        if (_updateCache[i] != root) _updateCache[i]->update();
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

// Resets local poses and the constraints' mixes and settings, since animation may have changed
// both. World transforms are not touched, so an update has to follow.
void Skeleton::setBonesToSetupPose() {
    for (size_t i = 0; i < _bones.size(); ++i) _bones[i]->setToSetupPose();
    for (size_t i = 0; i < _ikConstraints.size(); ++i) {
        IkConstraint& c = *_ikConstraints[i];
        c._mix = c._data.getMix();
        c._softness = c._data.getSoftness();
        c._bendDirection = c._data.getBendDirection();
        c._compress = c._data.getCompress();
        c._stretch = c._data.getStretch();
    }
    for (size_t i = 0; i < _transformConstraints.size(); ++i) {
        TransformConstraint& c = *_transformConstraints[i];
        c._rotateMix = c._data.getRotateMix();
        c._translateMix = c._data.getTranslateMix();
        c._scaleMix = c._data.getScaleMix();
        c._shearMix = c._data.getShearMix();
    }
    for (size_t i = 0; i < _pathConstraints.size(); ++i) {
        PathConstraint& c = *_pathConstraints[i];
        c._position = c._data.getPosition();
        c._spacing = c._data.getSpacing();
        c._rotateMix = c._data.getRotateMix();
        c._translateMix = c._data.getTranslateMix();
    }
}

void Skeleton::setSlotsToSetupPose() {
    // The draw order goes back to the data's order first; then each slot looks up its setup
    // attachment through the current skin.
    _drawOrder.clear();
    for (size_t i = 0; i < _slots.size(); ++i) _drawOrder.add(_slots[i]);
    for (size_t i = 0; i < _slots.size(); ++i) _slots[i]->setToSetupPose();
}

Bone* Skeleton::findBone(const String& name) { return findByDataName(_bones, name); }

int Skeleton::findBoneIndex(const String& name) { return findIndexByDataName(_bones, name); }

Slot* Skeleton::findSlot(const String& name) { return findByDataName(_slots, name); }

int Skeleton::findSlotIndex(const String& name) { return findIndexByDataName(_slots, name); }

IkConstraint* Skeleton::findIkConstraint(const String& name) { return findByDataName(_ikConstraints, name); }

TransformConstraint* Skeleton::findTransformConstraint(const String& name) {
    return findByDataName(_transformConstraints, name);
}

PathConstraint* Skeleton::findPathConstraint(const String& name) { return findByDataName(_pathConstraints, name); }

void Skeleton::setSkin(const String& skinName) { setSkin(_data->findSkin(skinName)); }

// The new skin changes attachments, and it also decides which bones and constraints are active,
// which is why the update list is rebuilt. Passing null leaves the attachments in place.
void Skeleton::setSkin(Skin* newSkin) {
    if (_skin == newSkin) return;
    if (newSkin) {
        if (_skin) {
            // This needs the old skin, so _skin must not be replaced until afterwards.
            newSkin->attachAll(*this, *_skin);
        } else {
            for (size_t i = 0; i < _slots.size(); ++i) {
                Slot* slot = _slots[i];
                const String& name = slot->getData().getAttachmentName();
                if (name.isEmpty()) continue;
                // Coming from no skin, a slot takes its setup attachment if the new skin has one
                // by that name. Where it has none, the slot keeps what it shows.
                if (Attachment* attachment = newSkin->getAttachment(i, name)) slot->setAttachment(attachment);
            }
        }
    }
    _skin = newSkin;
    updateCache();
}

Attachment* Skeleton::getAttachment(const String& slotName, const String& attachmentName) {
    return getAttachment(_data->findSlotIndex(slotName), attachmentName);
}

// The current skin is asked first and the default skin fills the gaps. An empty name or a negative
// index gives null.
Attachment* Skeleton::getAttachment(int slotIndex, const String& attachmentName) {
    if (attachmentName.isEmpty() || slotIndex < 0) return nullptr;
    if (_skin) {
        if (Attachment* attachment = _skin->getAttachment(static_cast<size_t>(slotIndex), attachmentName)) return attachment;
    }
    if (Skin* defaultSkin = _data->getDefaultSkin()) return defaultSkin->getAttachment(static_cast<size_t>(slotIndex), attachmentName);
    return nullptr;
}

void Skeleton::setAttachment(const String& slotName, const String& attachmentName) {
    for (size_t i = 0; i < _slots.size(); ++i) {
        Slot* slot = _slots[i];
        if (slot->getData().getName() != slotName) continue;
        Attachment* attachment = nullptr;
        // An empty name clears the slot, and so does a name that neither skin knows, because the
        // lookup then gives null.
        if (!attachmentName.isEmpty()) attachment = getAttachment(static_cast<int>(i), attachmentName);
        slot->setAttachment(attachment);
        return;
    }
    std::printf("Slot not found: %s", slotName.buffer() ? slotName.buffer() : "");
}

// Encloses the vertices of what is drawn, in world space, so world transforms have to be current.
// The vector is working space that is overwritten for each slot, and afterwards it holds the
// vertices of the last one measured.
void Skeleton::getBounds(float& outX, float& outY, float& outWidth, float& outHeight, Vector<float>& outVertexBuffer) {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (size_t i = 0; i < _drawOrder.size(); ++i) {
        Slot* slot = _drawOrder[i];
        if (!slot->getBone().isActive()) continue;
        Attachment* attachment = slot->getAttachment();
        // Stays 0 for attachments that are neither region nor mesh, so the loop over the vertices
        // skips them.
        size_t verticesLength = 0;
        if (isInstanceOf<RegionAttachment>(attachment)) {
            verticesLength = 8;
            outVertexBuffer.setSize(8, 0);
            static_cast<RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), outVertexBuffer, 0, 2);
        } else if (isInstanceOf<MeshAttachment>(attachment)) {
            MeshAttachment* mesh = static_cast<MeshAttachment*>(attachment);
            verticesLength = mesh->getWorldVerticesLength();
            outVertexBuffer.setSize(verticesLength, 0);
            mesh->computeWorldVertices(*slot, 0, verticesLength, outVertexBuffer, 0, 2);
        }
        for (size_t ii = 0; ii + 1 < verticesLength; ii += 2) {
            const float x = outVertexBuffer[ii], y = outVertexBuffer[ii + 1];
            minX = std::fmin(minX, x);
            minY = std::fmin(minY, y);
            maxX = std::fmax(maxX, x);
            maxY = std::fmax(maxY, y);
        }
    }
    // Still in the starting state, which means no vertex was seen. An empty skeleton gives a box
    // of zero size at the origin instead of huge numbers.
    if (minX > maxX) minX = minY = maxX = maxY = 0;
    outX = minX;
    outY = minY;
    outWidth = maxX - minX;
    outHeight = maxY - minY;
}

}  // namespace spine
