/*
 * Implements the parsed model that live armatures are built from: who owns which pooled object,
 * bone order, the pose cache and the hit tests of bounding boxes. The add methods key objects by
 * name into maps and keep a parallel list in file order, and resetForPool walks the same ownership
 * tree downwards, from data set to armatures to their parts. A data set that still has users
 * postpones that walk until the last one leaves. Cached poses lie in one float array of the data
 * set, while animations hold the tables for offsets into it. Hit tests work in coordinates local
 * to the shape and write points and normals through optional pointers.
 */
#include "korrin/editor-support/dragonbones-runtime/DataModel.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "korrin/editor-support/dragonbones-runtime/TextureAtlasData.h"

namespace dragonBones {

// One shared instance for the slots that use the default colour. SlotData::resetForPool recognises
// it by address, so that it is not deleted.
ColorTransform SlotData::DEFAULT_COLOR;

namespace {

// Returns the values of an owning map to the pool, then empties the map so that no pointer to a
// pooled object stays behind. Entries must not be null.
template <class Map>
void returnAll(Map& map) {
    for (auto& entry : map) entry.second->returnToPool();
    map.clear();
}

// The same for an owning list. Lists that merely repeat a map's entries, such as sortedBones, must
// be cleared instead, or their objects would go back twice.
template <class T>
void returnAll(std::vector<T*>& list) {
    for (T* object : list) object->returnToPool();
    list.clear();
}

}  // namespace

// The action owns its user data and hands it back. The bone and slot belong to the armature data,
// so their pointers are just dropped.
void ActionData::resetForPool() {
    if (data) data->returnToPool();
    type = ActionType::Play;
    name.clear();
    bone = nullptr;
    slot = nullptr;
    data = nullptr;
}

// Armatures go back first, while the arrays their records point into are still there. The user
// count is left alone, since a return gets this far once _deferReturn has found no users.
void DragonBonesData::resetForPool() {
    returnAll(armatures);
    delete[] binary;
    binary = nullptr;
    if (userData) userData->returnToPool();
    autoSearch = false;
    frameRate = 0;
    version.clear();
    name.clear();
    stage = nullptr;
    frameIndices.clear();
    cachedFrames.clear();
    armatureNames.clear();
    intArrayStorage.clear();
    floatArrayStorage.clear();
    frameIntArrayStorage.clear();
    frameFloatArrayStorage.clear();
    frameArrayStorage.clear();
    timelineArrayStorage.clear();
    // With the storages now empty, this sets the six views to null instead of leaving them on old
    // memory.
    bindArrays();
    userData = nullptr;
    _returnWhenUnused = false;
}

// Returns false when nobody uses the data, so the return can go ahead, and true when it has to
// wait. In the waiting case nothing is freed or unlinked: the parts are announced and the maps
// stay whole for the remaining users.
bool DragonBonesData::_deferReturn() {
    if (_users == 0) return false;
    _returnWhenUnused = true;
    // As far as anything but its users goes, the data set and its parts are pooled now.
    for (const auto& armature : armatures) {
        const ArmatureData* data = armature.second;
        for (const auto& entry : data->bones) _announcePooled(entry.second);
        for (const auto& entry : data->slots) _announcePooled(entry.second);
        for (const auto& entry : data->animations) _announcePooled(entry.second);
        for (const auto& entry : data->skins) {
            for (const auto& displays : entry.second->displays) {
                for (DisplayData* display : displays.second) {
                    // Display lists may hold null entries, so the pointer is tested before its
                    // type. The type value is what makes the cast below valid.
                    if (display && display->type == DisplayType::BoundingBox)
                        _announcePooled(static_cast<BoundingBoxDisplayData*>(display)->boundingBox);
                }
            }
            _announcePooled(entry.second);
        }
        _announcePooled(armature.second);
    }
    return true;
}

// Counts one user out and carries out a waiting return when the last one goes. With two users and
// a return waiting, the first call leaves a count of 1 and stops; the second reaches 0 and returns
// the data. A call at count 0 is ignored, so the unsigned counter cannot wrap.
void DragonBonesData::_removeUser() {
    if (_users == 0 || --_users != 0 || !_returnWhenUnused) return;
    _returnWhenUnused = false;
    // The count is 0 by now, so _deferReturn lets this return through. The object must not be
    // touched afterwards.
    returnToPool();
}

// Each overload climbs one parent link and passes on to the next, ending here. A null at any link
// gives null, so callers need a single check.
DragonBonesData* dataSetOf(const ArmatureData* armature) { return armature ? armature->parent : nullptr; }
DragonBonesData* dataSetOf(const SkinData* skin) { return skin ? dataSetOf(skin->parent) : nullptr; }
DragonBonesData* dataSetOf(const DisplayData* display) { return display ? dataSetOf(display->parent) : nullptr; }
DragonBonesData* dataSetOf(const AnimationData* animation) { return animation ? dataSetOf(animation->parent) : nullptr; }

// The views point into vector memory, so a storage that grows or is reassigned later leaves its
// view stale until this runs again.
void DragonBonesData::bindArrays() {
    intArray = intArrayStorage.empty() ? nullptr : intArrayStorage.data();
    floatArray = floatArrayStorage.empty() ? nullptr : floatArrayStorage.data();
    frameIntArray = frameIntArrayStorage.empty() ? nullptr : frameIntArrayStorage.data();
    frameFloatArray = frameFloatArrayStorage.empty() ? nullptr : frameFloatArrayStorage.data();
    frameArray = frameArrayStorage.empty() ? nullptr : frameArrayStorage.data();
    timelineArray = timelineArrayStorage.empty() ? nullptr : timelineArrayStorage.data();
}

// Takes ownership under the armature's current name, which must therefore be set beforehand. A
// null or a name already in use is ignored: the first armature stays, and the rejected one is
// neither stored nor returned to the pool.
void DragonBonesData::addArmature(ArmatureData* value) {
    if (!value || armatures.count(value->name)) return;
    value->parent = this;
    armatures[value->name] = value;
    armatureNames.push_back(value->name);
}

// The maps and the two action lists own their objects and return them. The sorted lists,
// defaultSkin and defaultAnimation refer to those same objects, so they are cleared without a
// second return.
void ArmatureData::resetForPool() {
    returnAll(defaultActions);
    returnAll(actions);
    returnAll(bones);
    returnAll(slots);
    returnAll(constraints);
    returnAll(skins);
    returnAll(animations);
    if (canvas) canvas->returnToPool();
    if (userData) userData->returnToPool();
    type = ArmatureType::Armature;
    frameRate = 0;
    cacheFrameRate = 0;
    scale = 1.0f;
    name.clear();
    aabb.clear();
    animationNames.clear();
    sortedBones.clear();
    sortedSlots.clear();
    sortedConstraints.clear();
    defaultSkin = nullptr;
    defaultAnimation = nullptr;
    canvas = nullptr;
    userData = nullptr;
    parent = nullptr;
}

// Works on a copy of the list and replaces sortedBones only on success, so a cycle leaves the old
// order in place. With a root R, its child B and a target T, visiting R first visits T, which
// gives T, R, B even if the file lists R first.
bool ArmatureData::sortBones() {
    // Depth-first: a bone after its parent; a constrained bone after the
    // constraint's target (and the target's own ancestors). File order among
    // the rest.
    const std::vector<BoneData*> input = sortedBones;
    // Holds, per constrained bone, the targets that must precede it in addition to its parent.
    std::map<const BoneData*, std::vector<const BoneData*>> extraNeeds;
    for (ConstraintData* constraint : sortedConstraints) {
        if (!constraint->target) continue;
        if (constraint->root) extraNeeds[constraint->root].push_back(constraint->target);
        if (constraint->bone) extraNeeds[constraint->bone].push_back(constraint->target);
    }
    std::map<const BoneData*, int> state;  // 1 visiting, 2 done
    std::vector<BoneData*> output;
    bool ok = true;
    std::function<void(BoneData*)> visit = [&](BoneData* bone) {
        int& s = state[bone];
        if (s == 2) return;
        // Meeting a bone that is still being visited means it depends on itself, for example when
        // a constraint's target is a descendant of its root. Returning here also ends the
        // recursion.
        if (s == 1) {
            ok = false;
            return;
        }
        s = 1;
        if (bone->parent) visit(bone->parent);
        auto it = extraNeeds.find(bone);
        if (it != extraNeeds.end()) {
            for (const BoneData* need : it->second) visit(const_cast<BoneData*>(need));
        }
        // The bone is appended after its parent and targets, which is what puts them ahead of it
        // in the output.
        state[bone] = 2;
        output.push_back(bone);
    };
    for (BoneData* bone : input) visit(bone);
    if (ok) sortedBones = output;
    return ok;
}

// Passes the rate to the animations present at this moment, which size their tables by the bone
// and slot lists. Call it once bones, slots and animations have been added. A rate of 0 caches
// nothing and leaves the choice open for a later call.
void ArmatureData::cacheFrames(unsigned value) {
    // The first rate stays: poses already cached belong to it.
    if (cacheFrameRate > 0) return;
    cacheFrameRate = value;
    for (const auto& entry : animations) entry.second->cacheFrames(value);
}

// Appends ten floats, six for the matrix and four for the transform, and returns the index of the
// first: 0 for the first pose, 10 for the second. An index is used because the array is shared by
// the armatures of the data set and may move as it grows. The parent must be set.
int ArmatureData::setCacheFrame(const Matrix& globalTransformMatrix, const Transform& transform) {
    auto& frames = parent->cachedFrames;
    const int arrayOffset = static_cast<int>(frames.size());
    frames.insert(frames.end(), {globalTransformMatrix.a, globalTransformMatrix.b, globalTransformMatrix.c,
                                 globalTransformMatrix.d, globalTransformMatrix.tx, globalTransformMatrix.ty,
                                 transform.rotation, transform.skew, transform.scaleX, transform.scaleY});
    return arrayOffset;
}

// Reads back what setCacheFrame wrote, in the same order, so the two must change together. The
// offset should be one that setCacheFrame returned. If ten floats do not fit from there, both
// outputs keep their values: with 20 floats stored, offset 10 is read and offset 11 is not.
void ArmatureData::getCacheFrame(Matrix& globalTransformMatrix, Transform& transform, unsigned arrayOffset) const {
    const auto& frames = parent->cachedFrames;
    if (arrayOffset + 10 > frames.size()) return;
    const float* f = frames.data() + arrayOffset;
    globalTransformMatrix.a = f[0];
    globalTransformMatrix.b = f[1];
    globalTransformMatrix.c = f[2];
    globalTransformMatrix.d = f[3];
    globalTransformMatrix.tx = f[4];
    globalTransformMatrix.ty = f[5];
    transform.rotation = f[6];
    transform.skew = f[7];
    transform.scaleX = f[8];
    transform.scaleY = f[9];
    // The position is not stored separately; it is taken from the matrix translation.
    transform.x = globalTransformMatrix.tx;
    transform.y = globalTransformMatrix.ty;
}

// The map serves lookups by name and sortedBones keeps the order of adding, which sortBones starts
// from. Null and duplicate names are ignored, so both hold the same bones.
void ArmatureData::addBone(BoneData* value) {
    if (!value || bones.count(value->name)) return;
    bones[value->name] = value;
    sortedBones.push_back(value);
}

void ArmatureData::addSlot(SlotData* value) {
    if (!value || slots.count(value->name)) return;
    slots[value->name] = value;
    sortedSlots.push_back(value);
}

void ArmatureData::addConstraint(ConstraintData* value) {
    if (!value || constraints.count(value->name)) return;
    constraints[value->name] = value;
    sortedConstraints.push_back(value);
}

// The first skin added becomes the default, so there is one even if none has the name "default". A
// skin with that name takes over whenever it arrives.
void ArmatureData::addSkin(SkinData* value) {
    if (!value || skins.count(value->name)) return;
    value->parent = this;
    skins[value->name] = value;
    if (!defaultSkin) defaultSkin = value;
    if (value->name == "default") defaultSkin = value;
}

// The first animation added is the default until addAction or setDefaultAnimation picks another.
void ArmatureData::addAnimation(AnimationData* value) {
    if (!value || animations.count(value->name)) return;
    value->parent = this;
    animations[value->name] = value;
    animationNames.push_back(value->name);
    if (!defaultAnimation) defaultAnimation = value;
}

// Takes ownership of the action and files it in one of the two lists. Adding the same action twice
// would return it to the pool twice.
void ArmatureData::addAction(ActionData* value, bool isDefault) {
    if (!value) return;
    (isDefault ? defaultActions : actions).push_back(value);
    // A default action that plays an animation makes it the default one.
    if (isDefault && value->type == ActionType::Play) {
        // The name is looked up now, so animations have to be added before the default actions
        // that play them. An unknown name leaves the default as it was.
        if (AnimationData* animation = getAnimation(value->name)) defaultAnimation = animation;
    }
}

SkinData* ArmatureData::getSkin(const std::string& skinName) const { return mapFind(skins, skinName); }

// Gives null if the skin, slot or display name is unknown, and also if the display found is of
// another type, since the cast would be wrong for it.
MeshDisplayData* ArmatureData::getMesh(const std::string& skinName, const std::string& slotName,
                                       const std::string& meshName) const {
    SkinData* skin = getSkin(skinName);
    if (!skin) return nullptr;
    DisplayData* display = skin->getDisplay(slotName, meshName);
    return display && display->type == DisplayType::Mesh ? static_cast<MeshDisplayData*>(display) : nullptr;
}

void BoneData::resetForPool() {
    if (userData) userData->returnToPool();
    inheritTranslation = false;
    inheritRotation = false;
    inheritScale = false;
    inheritReflection = false;
    type = BoneType::Bone;
    length = 0.0f;
    name.clear();
    transform.identity();
    userData = nullptr;
    parent = nullptr;
}

// A colour other than the shared default was made with new and belongs to this slot alone, so it
// is deleted here. Two slots must not share such a colour.
void SlotData::resetForPool() {
    if (userData) userData->returnToPool();
    if (color && color != &DEFAULT_COLOR) delete color;
    blendMode = BlendMode::Normal;
    displayIndex = 0;
    zOrder = 0;
    name.clear();
    parent = nullptr;
    color = nullptr;
    userData = nullptr;
}

// Unlike the returnAll helpers, this loop has to pass over null entries, which addDisplay accepts.
void SkinData::resetForPool() {
    for (auto& entry : displays) {
        for (DisplayData* display : entry.second) {
            if (display) display->returnToPool();
        }
    }
    displays.clear();
    name.clear();
    parent = nullptr;
}

// A null is stored as well, because a display's place in the list is its display index and
// skipping one would shift those after it.
void SkinData::addDisplay(const std::string& slotName, DisplayData* value) {
    if (value) value->parent = this;
    displays[slotName].push_back(value);
}

// Returns the first display in the slot's list with that name, whatever its type.
DisplayData* SkinData::getDisplay(const std::string& slotName, const std::string& displayName) {
    auto it = displays.find(slotName);
    if (it == displays.end()) return nullptr;
    for (DisplayData* display : it->second) {
        if (display && display->name == displayName) return display;
    }
    return nullptr;
}

// The result points into the map, so it ends with the skin's reset. Null means that the slot has
// no entry in this skin.
std::vector<DisplayData*>* SkinData::getDisplays(const std::string& slotName) {
    auto it = displays.find(slotName);
    return it != displays.end() ? &it->second : nullptr;
}

// A shared weight belongs to the VerticesData it was borrowed from and is not returned here. The
// flag must be tested before it is reset.
void VerticesData::clear() {
    if (!isShared && weight) weight->returnToPool();
    isShared = false;
    inheritDeform = false;
    offset = 0;
    data = nullptr;
    weight = nullptr;
}

// Borrows the record offset and weight of another mesh, while data and inheritDeform remain the
// receiver's own. The flag keeps clear from returning the borrowed weight, and the lender has to
// outlive this use. The receiver should have no weight of its own yet.
void VerticesData::shareFrom(const VerticesData& value) {
    isShared = true;
    offset = value.offset;
    weight = value.weight;
}

// Leaves the type alone; the derived resets call this first and then set their own.
void DisplayData::resetForPool() {
    name.clear();
    path.clear();
    transform.identity();
    parent = nullptr;
}

void ImageDisplayData::resetForPool() {
    DisplayData::resetForPool();
    type = DisplayType::Image;
    pivot.clear();
    texture = nullptr;
}

// The actions are owned and go back to the pool. The child armature's data is only referred to, so
// its pointer is dropped.
void ArmatureDisplayData::resetForPool() {
    DisplayData::resetForPool();
    for (ActionData* action : actions) action->returnToPool();
    actions.clear();
    type = DisplayType::Armature;
    inheritAnimation = false;
    armature = nullptr;
}

void MeshDisplayData::resetForPool() {
    DisplayData::resetForPool();
    type = DisplayType::Mesh;
    vertices.clear();
    texture = nullptr;
}

// The display owns its bounding box and returns it along with itself.
void BoundingBoxDisplayData::resetForPool() {
    DisplayData::resetForPool();
    if (boundingBox) boundingBox->returnToPool();
    type = DisplayType::BoundingBox;
    boundingBox = nullptr;
}

void PathDisplayData::resetForPool() {
    DisplayData::resetForPool();
    type = DisplayType::Path;
    closed = false;
    constantSpeed = false;
    vertices.clear();
    curveLengths.clear();
}

void BoundingBoxData::resetForPool() {
    color = 0x000000;
    width = 0.0f;
    height = 0.0f;
}

// --- hit tests --------------------------------------------------------------

namespace {

// Outcodes of the rectangle clip.
enum { kInside = 0, kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

// Tells which sides of the rectangle a point lies beyond, as combined bits. For bounds of -10 to
// 10, the point (15, -12) gives kRight and kTop, 2 + 4 = 6. A point exactly on an edge counts as
// inside here.
int outCode(float x, float y, float xMin, float yMin, float xMax, float yMax) {
    int code = kInside;
    if (x < xMin) code |= kLeft;
    else if (x > xMax) code |= kRight;
    if (y < yMin) code |= kTop;
    else if (y > yMax) code |= kBottom;
    return code;
}

// Callers may leave out any output point, so a null is skipped.
void setPoint(Point* p, float x, float y) {
    if (p) {
        p->x = x;
        p->y = y;
    }
}

}  // namespace

// Returns -1 if both ends lie inside, 0 for a miss, else bit 1 for a crossing on A's side and bit
// 2 for one on B's. For bounds of -10 to 10, the segment from (-20, 0) to (0, 0) returns 1 with
// the point (-10, 0).
int RectangleBoundingBoxData::rectangleIntersectsSegment(float xA, float yA, float xB, float yB, float xMin, float yMin,
                                                         float xMax, float yMax, Point* intersectionPointA,
                                                         Point* intersectionPointB, Point* normalRadians) {
    // Strict comparisons: an end on the border does not count as inside, so it is reported as a
    // crossing point.
    const bool inSideA = xA > xMin && xA < xMax && yA > yMin && yA < yMax;
    const bool inSideB = xB > xMin && xB < xMax && yB > yMin && yB < yMax;
    if (inSideA && inSideB) return -1;

    // Cohen-Sutherland clip of the segment; the clipped ends are the points.
    int codeA = outCode(xA, yA, xMin, yMin, xMax, yMax);
    int codeB = outCode(xB, yB, xMin, yMin, xMax, yMax);
    float ax = xA, ay = yA, bx = xB, by = yB;
    float normalA = 0.0f, normalB = 0.0f;
    while (true) {
        if (!(codeA | codeB)) break;
        // Both ends lie beyond the same side, so the segment cannot reach the rectangle.
        if (codeA & codeB) return 0;
        // End A is clipped until its code is 0, then end B. An end beyond a corner may take two
        // passes, and the normal of the last side clipped is the one kept.
        const int code = codeA ? codeA : codeB;
        float x = 0.0f, y = 0.0f, normal = 0.0f;
        if (code & kTop) {
            // The other end is not beyond this side, or the shared-bit test would have returned,
            // so the divisor is not 0. The same holds for the other three sides.
            x = ax + (bx - ax) * (yMin - ay) / (by - ay);
            y = yMin;
            // The four normals point outwards with y growing downwards: up at yMin, down at yMax,
            // 0 at the right and PI at the left.
            normal = -Transform::PI_H;
        } else if (code & kBottom) {
            x = ax + (bx - ax) * (yMax - ay) / (by - ay);
            y = yMax;
            normal = Transform::PI_H;
        } else if (code & kRight) {
            y = ay + (by - ay) * (xMax - ax) / (bx - ax);
            x = xMax;
            normal = 0.0f;
        } else {
            y = ay + (by - ay) * (xMin - ax) / (bx - ax);
            x = xMin;
            normal = Transform::PI;
        }
        if (code == codeA) {
            ax = x;
            ay = y;
            normalA = normal;
            codeA = outCode(ax, ay, xMin, yMin, xMax, yMax);
        } else {
            bx = x;
            by = y;
            normalB = normal;
            codeB = outCode(bx, by, xMin, yMin, xMax, yMax);
        }
    }
    int count = 0;
    if (!inSideA) {
        count |= 1;
        setPoint(intersectionPointA, ax, ay);
        if (normalRadians) normalRadians->x = normalA;
    }
    if (!inSideB) {
        count |= 2;
        setPoint(intersectionPointB, bx, by);
        if (normalRadians) normalRadians->y = normalB;
    }
    // With a single crossing, both output points receive it, so a caller can read either one.
    if (count == 1 && intersectionPointB) setPoint(intersectionPointB, ax, ay);
    if (count == 2 && intersectionPointA) setPoint(intersectionPointA, bx, by);
    return count;
}

void RectangleBoundingBoxData::resetForPool() {
    BoundingBoxData::resetForPool();
    type = BoundingBoxType::Rectangle;
}

// The box is centred on the origin of its space, and points on its edges count as contained.
bool RectangleBoundingBoxData::containsPoint(float pX, float pY) {
    const float widthH = width * 0.5f;
    if (pX >= -widthH && pX <= widthH) {
        const float heightH = height * 0.5f;
        if (pY >= -heightH && pY <= heightH) return true;
    }
    return false;
}

int RectangleBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA,
                                                Point* intersectionPointB, Point* normalRadians) {
    const float widthH = width * 0.5f;
    const float heightH = height * 0.5f;
    return rectangleIntersectsSegment(xA, yA, xB, yB, -widthH, -heightH, widthH, heightH, intersectionPointA,
                                      intersectionPointB, normalRadians);
}

// Returns -1, 0 or the same bits as the rectangle test. With both half sizes 10 and a segment from
// (-20, 0) to (20, 0), along is 0.5 and half is 0.25, so the crossings lie at 0.25 and 0.75 of the
// way, x = -10 and 10, and the result is 3.
int EllipseBoundingBoxData::ellipseIntersectsSegment(float xA, float yA, float xB, float yB, float xC, float yC,
                                                     float widthH, float heightH, Point* intersectionPointA,
                                                     Point* intersectionPointB, Point* normalRadians) {
    if (widthH <= 0.0f || heightH <= 0.0f) return 0;
    // Scale y so the ellipse is a circle of radius widthH around (xC, yC).
    const float k = widthH / heightH;
    const float ax = xA - xC, ay = (yA - yC) * k;
    const float bx = xB - xC, by = (yB - yC) * k;
    const float dx = bx - ax, dy = by - ay;
    const float lengthSq = dx * dx + dy * dy;
    const float rr = widthH * widthH;
    const bool inSideA = ax * ax + ay * ay < rr;
    const bool inSideB = bx * bx + by * by < rr;
    if (inSideA && inSideB) return -1;
    // A segment of no length outside the ellipse hits nothing; returning here also avoids dividing
    // by 0 below.
    if (lengthSq == 0.0f) return 0;
    // The position, as a fraction of the way from A to B, of the point on the line nearest the
    // centre. It may fall outside 0 to 1.
    const float along = -(ax * dx + ay * dy) / lengthSq;
    const float cx = ax + dx * along, cy = ay + dy * along;
    const float distSq = cx * cx + cy * cy;
    // A line that merely touches the ellipse counts as a miss.
    if (distSq >= rr) return 0;
    // Half the chord, measured in segment lengths so that it can be added to and subtracted from
    // along.
    const float half = std::sqrt((rr - distSq) / lengthSq);
    const float tA = along - half, tB = along + half;
    int count = 0;
    auto put = [&](float t, Point* point, bool first) {
        const float x = ax + dx * t, y = ay + dy * t;
        // Undoes the scaling and the shift, so the reported point is in the caller's space.
        setPoint(point, x + xC, y / k + yC);
        if (normalRadians) {
            const float normal = std::atan2(y / rr * k * k, x / rr);
            (first ? normalRadians->x : normalRadians->y) = normal;
        }
    };
    // The line may cross where the segment does not reach, hence the range test. An end inside the
    // ellipse has no crossing on its side.
    if (!inSideA && tA >= 0.0f && tA <= 1.0f) {
        count |= 1;
        put(tA, intersectionPointA, true);
    }
    if (!inSideB && tB >= 0.0f && tB <= 1.0f) {
        count |= 2;
        put(tB, intersectionPointB, false);
    }
    if (count == 1 && intersectionPointB && intersectionPointA) *intersectionPointB = *intersectionPointA;
    if (count == 2 && intersectionPointA && intersectionPointB) *intersectionPointA = *intersectionPointB;
    return count;
}

void EllipseBoundingBoxData::resetForPool() {
    BoundingBoxData::resetForPool();
    type = BoundingBoxType::Ellipse;
}

// Rejects points outside the enclosing box, then stretches y to compare against a circle. With
// half sizes 10 and 5, the point (6, 4) becomes (6, 8), at distance 10, and is contained.
bool EllipseBoundingBoxData::containsPoint(float pX, float pY) {
    const float widthH = width * 0.5f;
    if (pX >= -widthH && pX <= widthH) {
        const float heightH = height * 0.5f;
        if (pY >= -heightH && pY <= heightH) {
            pY *= widthH / heightH;
            return std::sqrt(pX * pX + pY * pY) <= widthH;
        }
    }
    return false;
}

int EllipseBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA,
                                              Point* intersectionPointB, Point* normalRadians) {
    return ellipseIntersectsSegment(xA, yA, xB, yB, 0.0f, 0.0f, width * 0.5f, height * 0.5f, intersectionPointA,
                                    intersectionPointB, normalRadians);
}

// Tests the segment against each edge and reports the crossings nearest to and farthest from A.
// Returns 0, 1, or 2 for two or more crossings. There is no inside test, so a segment wholly
// within the polygon gives 0 rather than the -1 of the other shapes.
int PolygonBoundingBoxData::polygonIntersectsSegment(float xA, float yA, float xB, float yB,
                                                     const std::vector<float>& vertices, Point* intersectionPointA,
                                                     Point* intersectionPointB, Point* normalRadians) {
    if (xA == xB) xA = xB + 0.000001f;
    if (yA == yB) yA = yB + 0.000001f;
    // Drops an unpaired last coordinate: 7 floats count as 6.
    const std::size_t count = vertices.size() / 2 * 2;
    if (count < 4) return 0;
    float dXAB = xA - xB, dYAB = yA - yB;
    float llAB = xA * yB - yA * xB;
    int intersectionCount = 0;
    // Starting from the last vertex makes the first edge the one that closes the polygon.
    float xC = vertices[count - 2], yC = vertices[count - 1];
    float dMin = 0.0f, dMax = 0.0f, xMin = 0.0f, yMin = 0.0f, xMax = 0.0f, yMax = 0.0f;
    for (std::size_t i = 0; i < count; i += 2) {
        const float xD = vertices[i], yD = vertices[i + 1];
        if (xC == xD) xC = xD + 0.0001f;
        if (yC == yD) yC = yD + 0.0001f;
        const float dXCD = xC - xD, dYCD = yC - yD;
        const float llCD = xC * yD - yC * xD;
        const float ll = dXAB * dYCD - dYAB * dXCD;
        // A determinant of 0 means that the two lines are parallel, and the edge is skipped.
        if (ll != 0.0f) {
            // Crosses the two infinite lines; the range tests below then limit the result to both
            // segments. For (0, 0) to (4, 4) against (0, 4) to (4, 0), ll is -32 and both
            // numerators are -64, giving (2, 2).
            const float x = (llAB * dXCD - dXAB * llCD) / ll;
            const float y = (llAB * dYCD - dYAB * llCD) / ll;
            const bool onAB = ((x >= xA && x <= xB) || (x >= xB && x <= xA)) && ((y >= yA && y <= yB) || (y >= yB && y <= yA));
            const bool onCD = ((x >= xC && x <= xD) || (x >= xD && x <= xC)) && ((y >= yC && y <= yD) || (y >= yD && y <= yC));
            if (onAB && onCD) {
                // The fraction of the way from A to B, used to rank crossings. It is taken along y
                // if the x difference is still 0 after the small shift above.
                const float d = dXAB != 0.0f ? (x - xA) / -dXAB : (y - yA) / -dYAB;
                const float normal = std::atan2(-dXCD, dYCD) - Transform::PI_H;
                if (intersectionCount == 0 || d < dMin) {
                    dMin = d;
                    xMin = x;
                    yMin = y;
                    if (normalRadians) normalRadians->x = normal;
                }
                if (intersectionCount == 0 || d > dMax) {
                    dMax = d;
                    xMax = x;
                    yMax = y;
                    if (normalRadians) normalRadians->y = normal;
                }
                ++intersectionCount;
            }
        }
        xC = xD;
        yC = yD;
    }
    if (intersectionCount == 1) {
        setPoint(intersectionPointA, xMin, yMin);
        setPoint(intersectionPointB, xMin, yMin);
        // For a single crossing the second normal is the first one turned by half a circle.
        if (normalRadians) normalRadians->y = normalRadians->x + Transform::PI;
    } else if (intersectionCount > 1) {
        // Crossings between the nearest and the farthest are counted but not reported.
        intersectionCount = 2;
        setPoint(intersectionPointA, xMin, yMin);
        setPoint(intersectionPointB, xMax, yMax);
    }
    return intersectionCount;
}

void PolygonBoundingBoxData::resetForPool() {
    BoundingBoxData::resetForPool();
    type = BoundingBoxType::Polygon;
    x = 0.0f;
    y = 0.0f;
    vertices.clear();
}

// Counts the edges that cross the point's height to its left. In a square from (0, 0) to (10, 10),
// the point (5, 5) has one such edge and is inside, while (15, 5) has two and is outside.
bool PolygonBoundingBoxData::containsPoint(float pX, float pY) {
    // Even-odd rule over the edges.
    bool isInSide = false;
    const std::size_t count = vertices.size() / 2;
    if (count < 3) return false;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const float yA = vertices[j * 2 + 1], yB = vertices[i * 2 + 1];
        // One end must be strictly below pY and the other at or above it. A vertex exactly at that
        // height is thus not counted twice where the outline passes through, and level edges are
        // skipped, which keeps the divisor below from being 0.
        if ((yB < pY && yA >= pY) || (yA < pY && yB >= pY)) {
            const float xA = vertices[j * 2], xB = vertices[i * 2];
            if ((pY - yB) * (xA - xB) / (yA - yB) + xB < pX) isInSide = !isInSide;
        }
    }
    return isInSide;
}

int PolygonBoundingBoxData::intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA,
                                              Point* intersectionPointB, Point* normalRadians) {
    return polygonIntersectsSegment(xA, yA, xB, yB, vertices, intersectionPointA, intersectionPointB, normalRadians);
}

void ConstraintData::resetForPool() {
    order = 0;
    name.clear();
    target = nullptr;
    root = nullptr;
    bone = nullptr;
}

void IKConstraintData::resetForPool() {
    ConstraintData::resetForPool();
    scaleEnabled = false;
    bendPositive = false;
    weight = 1.0f;
}

// The timelines in the five maps, plus the action and z-order timelines, are owned here. A
// timeline must be filed in just one place, or it would be returned twice.
void AnimationData::resetForPool() {
    for (auto* map : {&boneTimelines, &slotTimelines, &surfaceTimelines, &constraintTimelines, &animationTimelines}) {
        for (auto& entry : *map) {
            for (TimelineData* timeline : entry.second) {
                if (timeline) timeline->returnToPool();
            }
        }
        map->clear();
    }
    if (actionTimeline) actionTimeline->returnToPool();
    if (zOrderTimeline) zOrderTimeline->returnToPool();
    frameIntOffset = 0;
    frameFloatOffset = 0;
    frameOffset = 0;
    frameCount = 0;
    playTimes = 0;
    duration = 0.0f;
    scale = 1.0f;
    fadeInTime = 0.0f;
    cacheFrameRate = 0.0f;
    name.clear();
    cachedFrames.clear();
    boneCachedFrameIndices.clear();
    slotCachedFrameIndices.clear();
    actionTimeline = nullptr;
    zOrderTimeline = nullptr;
    parent = nullptr;
}

namespace {

// Looks up without inserting, so asking for an unknown name leaves the map unchanged and gives
// null.
template <class List>
List* entryOf(std::map<std::string, List>& map, const std::string& name) {
    auto it = map.find(name);
    return it != map.end() ? &it->second : nullptr;
}

}  // namespace

std::vector<TimelineData*>* AnimationData::getBoneTimelines(const std::string& boneName) { return entryOf(boneTimelines, boneName); }
std::vector<TimelineData*>* AnimationData::getSlotTimelines(const std::string& slotName) { return entryOf(slotTimelines, slotName); }
std::vector<TimelineData*>* AnimationData::getSurfaceTimelines(const std::string& surfaceName) {
    return entryOf(surfaceTimelines, surfaceName);
}
std::vector<TimelineData*>* AnimationData::getConstraintTimelines(const std::string& constraintName) {
    return entryOf(constraintTimelines, constraintName);
}
std::vector<TimelineData*>* AnimationData::getAnimationTimelines(const std::string& animationName) {
    return entryOf(animationTimelines, animationName);
}
std::vector<int>* AnimationData::getBoneCachedFrameIndices(const std::string& boneName) {
    return entryOf(boneCachedFrameIndices, boneName);
}
std::vector<int>* AnimationData::getSlotCachedFrameIndices(const std::string& slotName) {
    return entryOf(slotCachedFrameIndices, slotName);
}

// Sizes the cache tables but stores no poses. At 30 frames a second, half a second of animation
// gives 15 + 1 = 16 frames. Does nothing if a cache exists, the rate is 0 or there is no parent to
// list the bones and slots.
void AnimationData::cacheFrames(unsigned frameRate) {
    if (cacheFrameRate > 0.0f || frameRate == 0 || !parent) return;
    // Frames 0 .. ceil(duration x rate), each with an entry per bone and slot.
    const double frames = std::ceil(static_cast<double>(duration) * frameRate) + 1.0;
    const double entries = frames * static_cast<double>(parent->sortedBones.size() + parent->sortedSlots.size() + 1);
    // The count is checked as a double, before the conversion to an integer and before any
    // allocation, so a huge rate cannot overflow it. The negated comparison also turns away a NaN.
    if (!(frames >= 1.0) || entries > kMaxCachedFrameEntries) return;  // left uncached
    cacheFrameRate = static_cast<float>(frameRate);
    const auto count = static_cast<std::size_t>(frames);
    cachedFrames.assign(count, false);
    for (const BoneData* bone : parent->sortedBones) boneCachedFrameIndices[bone->name].assign(count, -1);
    for (const SlotData* slot : parent->sortedSlots) slotCachedFrameIndices[slot->name].assign(count, -1);
}

// Compares pointers, not just names: another animation or armature filed under the same name does
// not count as this one.
bool AnimationData::isAttached() const {
    return parent && parent->getAnimation(name) == this && parent->parent && parent->parent->getArmature(parent->name) == parent;
}

// Files the timeline under the constraint's name. With a null constraint it is not stored, and so
// stays with the caller.
void AnimationData::addConstraintTimeline(const ConstraintData* constraint, TimelineData* value) {
    if (constraint) constraintTimelines[constraint->name].push_back(value);
}

}  // namespace dragonBones
