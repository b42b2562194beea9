// The parsed data of a DragonBones file: one DragonBonesData per file with its
// armatures, bones, slots, skins, displays, constraints and animations, and
// the packed arrays that meshes, weights and timelines live in.
//
// Packed arrays (see BinaryOffset): intArray (int16) holds mesh, weight and
// colour records; floatArray holds vertices, uvs and bind-pose weights;
// frameIntArray, frameFloatArray, frameArray and timelineArray hold
// animation keys. Every offset stored in a record has been checked against its
// array by the parser that wrote it, so readers may index without checks.
// A float offset stored in the int16 array is read as unsigned 16-bit.
//
// Ownership: a DragonBonesData owns its armatures, an ArmatureData its bones,
// slots, skins, constraints and animations, a SkinData its displays; all are
// pool objects and go back to the pool with their owner.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "korrin/editor-support/dragonbones-runtime/BaseObject.h"
#include "korrin/editor-support/dragonbones-runtime/Defines.h"
#include "korrin/editor-support/dragonbones-runtime/Geometry.h"

namespace dragonBones {

class ArmatureData;
class BoneData;
class SlotData;
class SkinData;
class DisplayData;
class ConstraintData;
class AnimationData;
class TextureData;
class WeightData;
class BoundingBoxData;
class TimelineData;

class UserData : public BaseObject {
    BIND_CLASS_TYPE_A(UserData);

public:
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;

    void addInt(int value) { ints.push_back(value); }
    void addFloat(float value) { floats.push_back(value); }
    void addString(const std::string& value) { strings.push_back(value); }
    int getInt(unsigned index = 0) const { return index < ints.size() ? ints[index] : 0; }
    float getFloat(unsigned index = 0) const { return index < floats.size() ? floats[index] : 0.0f; }
    std::string getString(unsigned index = 0) const { return index < strings.size() ? strings[index] : std::string(); }

protected:
    void resetForPool() override {
        ints.clear();
        floats.clear();
        strings.clear();
    }
};

class ActionData : public BaseObject {
    BIND_CLASS_TYPE_A(ActionData);

public:
    ActionType type;
    std::string name;
    const BoneData* bone;
    const SlotData* slot;
    UserData* data = nullptr;

protected:
    void resetForPool() override;
};

class CanvasData : public BaseObject {
    BIND_CLASS_TYPE_A(CanvasData);

public:
    bool hasBackground;
    int color;
    Rectangle aabb;

protected:
    void resetForPool() override {
        hasBackground = false;
        color = 0;
        aabb.clear();
    }
};

class DragonBonesData : public BaseObject {
    BIND_CLASS_TYPE_A(DragonBonesData);

public:
    bool autoSearch;
    unsigned frameRate;
    std::string version;
    std::string name;
    ArmatureData* stage;
    std::vector<unsigned> frameIndices;
    std::vector<float> cachedFrames;
    std::vector<std::string> armatureNames;
    std::map<std::string, ArmatureData*> armatures;
    // The ".dbbin" bytes the data was read from (kept, freed on reset).
    const char* binary = nullptr;
    std::vector<int16_t> intArrayStorage;
    std::vector<float> floatArrayStorage;
    std::vector<int16_t> frameIntArrayStorage;
    std::vector<float> frameFloatArrayStorage;
    std::vector<int16_t> frameArrayStorage;
    std::vector<uint16_t> timelineArrayStorage;
    // Views of the storages above (null when empty).
    int16_t* intArray;
    float* floatArray;
    int16_t* frameIntArray;
    float* frameFloatArray;
    int16_t* frameArray;
    uint16_t* timelineArray;
    UserData* userData = nullptr;

    void addArmature(ArmatureData* value);
    ArmatureData* getArmature(const std::string& armatureName) const { return mapFind(armatures, armatureName); }
    const std::vector<std::string>& getArmatureNames() const { return armatureNames; }
    std::vector<unsigned>* getFrameIndices() { return &frameIndices; }
    void setUserData(UserData* value) { userData = value; }
    UserData* getUserData() const { return userData; }
    // Points the array views at the storages (after the parser filled them).
    void bindArrays();

    // Every armature that reads the data (built from it, or given a skin,
    // display or animation of it) counts itself once as a user while it
    // lives. A return to the pool while users remain waits for the last one:
    // the data stays whole for them, and nothing else reaches it meanwhile.
    void _addUser() { ++_users; }
    void _removeUser();
    unsigned _userCount() const { return _users; }
    // A factory took the data up again: a return that waits is called off.
    void _keep() { _returnWhenUnused = false; }

protected:
    void resetForPool() override;
    bool _deferReturn() override;

private:
    unsigned _users = 0;
    bool _returnWhenUnused = false;
};

class ArmatureData : public BaseObject {
    BIND_CLASS_TYPE_A(ArmatureData);

public:
    ArmatureType type;
    unsigned frameRate;
    unsigned cacheFrameRate;
    float scale;
    std::string name;
    Rectangle aabb;
    std::vector<std::string> animationNames;
    std::vector<BoneData*> sortedBones;
    std::vector<SlotData*> sortedSlots;
    std::vector<ActionData*> defaultActions;
    std::vector<ActionData*> actions;
    std::map<std::string, BoneData*> bones;
    std::map<std::string, SlotData*> slots;
    std::map<std::string, ConstraintData*> constraints;
    std::map<std::string, SkinData*> skins;
    std::map<std::string, AnimationData*> animations;
    // Constraints in file order (the map is by name).
    std::vector<ConstraintData*> sortedConstraints;
    SkinData* defaultSkin;
    AnimationData* defaultAnimation;
    CanvasData* canvas = nullptr;
    UserData* userData = nullptr;
    DragonBonesData* parent;

    // Orders the bones parents first, a constraint's target before its bones.
    // False when the bones cannot be ordered (a cycle through constraints).
    bool sortBones();
    // Frame caching: bones and slots of armatures of this data keep their
    // pose per animation frame at `frameRate` frames a second and replay it
    // (see AnimationState). Only the first rate set takes effect.
    void cacheFrames(unsigned frameRate);
    // Stores a pose in the data set's cache; returns where.
    int setCacheFrame(const Matrix& globalTransformMatrix, const Transform& transform);
    void getCacheFrame(Matrix& globalTransformMatrix, Transform& transform, unsigned arrayOffset) const;
    void addBone(BoneData* value);
    void addSlot(SlotData* value);
    void addConstraint(ConstraintData* value);
    void addSkin(SkinData* value);
    void addAnimation(AnimationData* value);
    void addAction(ActionData* value, bool isDefault);
    BoneData* getBone(const std::string& boneName) const { return mapFind(bones, boneName); }
    SlotData* getSlot(const std::string& slotName) const { return mapFind(slots, slotName); }
    ConstraintData* getConstraint(const std::string& constraintName) const { return mapFind(constraints, constraintName); }
    SkinData* getSkin(const std::string& skinName) const;
    class MeshDisplayData* getMesh(const std::string& skinName, const std::string& slotName, const std::string& meshName) const;
    AnimationData* getAnimation(const std::string& animationName) const { return mapFind(animations, animationName); }

    int getType() const { return static_cast<int>(type); }
    void setType(int value) { type = static_cast<ArmatureType>(value); }
    Rectangle* getAABB() { return &aabb; }
    const std::vector<std::string>& getAnimationNames() const { return animationNames; }
    SkinData* getDefaultSkin() const { return defaultSkin; }
    void setDefaultSkin(SkinData* value) { defaultSkin = value; }
    AnimationData* getDefaultAnimation() const { return defaultAnimation; }
    void setDefaultAnimation(AnimationData* value) { defaultAnimation = value; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    DragonBonesData* getParent() const { return parent; }
    void setParent(DragonBonesData* value) { parent = value; }

protected:
    void resetForPool() override;
};

class BoneData : public BaseObject {
    BIND_CLASS_TYPE_A(BoneData);

public:
    bool inheritTranslation;
    bool inheritRotation;
    bool inheritScale;
    bool inheritReflection;
    BoneType type;
    float length;
    std::string name;
    Transform transform;
    UserData* userData = nullptr;
    BoneData* parent;

    Transform* getTransfrom() { return &transform; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    BoneData* getParent() const { return parent; }
    void setParent(BoneData* value) { parent = value; }

protected:
    void resetForPool() override;
};

// A surface bone: a lattice of segmentX x segmentY cells whose
// (segmentX + 1) x (segmentY + 1) vertices (x, y pairs, rows top to bottom,
// in the parent bone's space) deform what hangs on it. Its children and
// slots are placed in the lattice's own square, -200 .. 200 on both axes.
class SurfaceData : public BoneData {
    BIND_CLASS_TYPE_A(SurfaceData);

public:
    unsigned segmentX;
    unsigned segmentY;
    std::vector<float> vertices;

protected:
    void resetForPool() override {
        BoneData::resetForPool();
        type = BoneType::Surface;
        segmentX = 0;
        segmentY = 0;
        vertices.clear();
    }
};

class SlotData : public BaseObject {
    BIND_CLASS_TYPE_A(SlotData);

public:
    static ColorTransform DEFAULT_COLOR;
    static ColorTransform* createColor() { return new ColorTransform(); }
    static ColorTransform* getDefaultColor() { return &DEFAULT_COLOR; }

    BlendMode blendMode;
    int displayIndex;
    int zOrder;
    std::string name;
    BoneData* parent;
    // Owned unless it is DEFAULT_COLOR.
    ColorTransform* color = nullptr;
    UserData* userData = nullptr;

    int getBlendMode() const { return static_cast<int>(blendMode); }
    void setBlendMode(int value) { blendMode = static_cast<BlendMode>(value); }
    ColorTransform* getColor() const { return color; }
    void setColor(ColorTransform* value) { color = value; }
    UserData* getUserData() const { return userData; }
    void setUserData(UserData* value) { userData = value; }
    BoneData* getParent() const { return parent; }
    void setParent(BoneData* value) { parent = value; }

protected:
    void resetForPool() override;
};

class SkinData : public BaseObject {
    BIND_CLASS_TYPE_A(SkinData);

public:
    std::string name;
    // Slot name -> its displays, by display index; entries may be null.
    std::map<std::string, std::vector<DisplayData*>> displays;
    ArmatureData* parent;

    void addDisplay(const std::string& slotName, DisplayData* value);
    DisplayData* getDisplay(const std::string& slotName, const std::string& displayName);
    std::vector<DisplayData*>* getDisplays(const std::string& slotName);

protected:
    void resetForPool() override;
};

class WeightData : public BaseObject {
    BIND_CLASS_TYPE_A(WeightData);

public:
    // Influences of all vertices together.
    unsigned count;
    // The weight record in the int array.
    unsigned offset;
    std::vector<BoneData*> bones;

    void addBone(BoneData* value) { bones.push_back(value); }

protected:
    void resetForPool() override {
        count = 0;
        offset = 0;
        bones.clear();
    }
};

// Where a mesh, path or polygon keeps its vertices in the packed arrays.
class VerticesData {
public:
    bool isShared = false;
    bool inheritDeform = false;
    // The record in the int array.
    unsigned offset = 0;
    DragonBonesData* data = nullptr;
    // Owned unless shared.
    WeightData* weight = nullptr;

    void clear();
    void shareFrom(const VerticesData& value);
};

class DisplayData : public BaseObject {
public:
    DisplayType type;
    std::string name;
    std::string path;
    Transform transform;
    SkinData* parent;

    int getType() const { return static_cast<int>(type); }

protected:
    void resetForPool() override;
};

class ImageDisplayData : public DisplayData {
    BIND_CLASS_TYPE_A(ImageDisplayData);

public:
    Point pivot;
    TextureData* texture;

protected:
    void resetForPool() override;
};

class ArmatureDisplayData : public DisplayData {
    BIND_CLASS_TYPE_A(ArmatureDisplayData);

public:
    bool inheritAnimation;
    std::vector<ActionData*> actions;
    ArmatureData* armature;

    void addAction(ActionData* value) { actions.push_back(value); }

protected:
    void resetForPool() override;
};

class MeshDisplayData : public DisplayData {
    BIND_CLASS_TYPE_A(MeshDisplayData);

public:
    VerticesData vertices;
    TextureData* texture;

protected:
    void resetForPool() override;
};

class BoundingBoxDisplayData : public DisplayData {
    BIND_CLASS_TYPE_A(BoundingBoxDisplayData);

public:
    BoundingBoxData* boundingBox = nullptr;

protected:
    void resetForPool() override;
};

class PathDisplayData : public DisplayData {
    BIND_CLASS_TYPE_A(PathDisplayData);

public:
    bool closed;
    bool constantSpeed;
    VerticesData vertices;
    std::vector<float> curveLengths;

protected:
    void resetForPool() override;
};

// Bounding boxes answer hit tests in their slot's local space. The
// intersect functions return 0 for no intersection, else a count/flag of
// the points found (1 entering, 2 leaving, 3 both) and fill what is given.
class BoundingBoxData : public BaseObject {
public:
    BoundingBoxType type;
    unsigned color;
    float width;
    float height;

    virtual bool containsPoint(float pX, float pY) = 0;
    virtual int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                                  Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) = 0;
    int getType() const { return static_cast<int>(type); }
    void setType(int value) { type = static_cast<BoundingBoxType>(value); }

protected:
    void resetForPool() override;
};

class RectangleBoundingBoxData : public BoundingBoxData {
    BIND_CLASS_TYPE_A(RectangleBoundingBoxData);

public:
    static int rectangleIntersectsSegment(float xA, float yA, float xB, float yB, float xMin, float yMin, float xMax,
                                          float yMax, Point* intersectionPointA = nullptr,
                                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;

protected:
    void resetForPool() override;
};

class EllipseBoundingBoxData : public BoundingBoxData {
    BIND_CLASS_TYPE_A(EllipseBoundingBoxData);

public:
    static int ellipseIntersectsSegment(float xA, float yA, float xB, float yB, float xC, float yC, float widthH,
                                        float heightH, Point* intersectionPointA = nullptr,
                                        Point* intersectionPointB = nullptr, Point* normalRadians = nullptr);
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;

protected:
    void resetForPool() override;
};

class PolygonBoundingBoxData : public BoundingBoxData {
    BIND_CLASS_TYPE_A(PolygonBoundingBoxData);

public:
    static int polygonIntersectsSegment(float xA, float yA, float xB, float yB, const std::vector<float>& vertices,
                                        Point* intersectionPointA = nullptr, Point* intersectionPointB = nullptr,
                                        Point* normalRadians = nullptr);
    float x;
    float y;
    std::vector<float> vertices;
    bool containsPoint(float pX, float pY) override;
    int intersectsSegment(float xA, float yA, float xB, float yB, Point* intersectionPointA = nullptr,
                          Point* intersectionPointB = nullptr, Point* normalRadians = nullptr) override;
    std::vector<float>* getVertices() { return &vertices; }

protected:
    void resetForPool() override;
};

class ConstraintData : public BaseObject {
public:
    int order;
    std::string name;
    const BoneData* target;
    const BoneData* root;
    const BoneData* bone;

protected:
    void resetForPool() override;
};

class IKConstraintData : public ConstraintData {
    BIND_CLASS_TYPE_A(IKConstraintData);

public:
    bool scaleEnabled;
    bool bendPositive;
    float weight;

protected:
    void resetForPool() override;
};

// One timeline of an animation: its kind and its record in the timeline array.
class TimelineData : public BaseObject {
    BIND_CLASS_TYPE_A(TimelineData);

public:
    TimelineType type;
    unsigned offset;
    int frameIndicesOffset;

protected:
    void resetForPool() override {
        type = TimelineType::BoneAll;
        offset = 0;
        frameIndicesOffset = -1;
    }
};

class AnimationData : public BaseObject {
    BIND_CLASS_TYPE_A(AnimationData);

public:
    // An animation whose cache would pass this many entries (frames times
    // bones and slots) is not cached: a rate from a script is not bounded.
    static constexpr double kMaxCachedFrameEntries = 1 << 22;

    unsigned frameIntOffset;
    unsigned frameFloatOffset;
    unsigned frameOffset;
    unsigned frameCount;
    unsigned playTimes;
    float duration;
    float scale;
    float fadeInTime;
    // The frame cache (ArmatureData::cacheFrames): its rate (0: not
    // cached), whether each frame was posed, and per bone and slot where
    // each frame's pose was stored (-1: not yet).
    float cacheFrameRate;
    std::string name;
    std::vector<bool> cachedFrames;
    std::map<std::string, std::vector<TimelineData*>> boneTimelines;
    std::map<std::string, std::vector<TimelineData*>> slotTimelines;
    // Deform timelines of surface bones, by bone name.
    std::map<std::string, std::vector<TimelineData*>> surfaceTimelines;
    std::map<std::string, std::vector<TimelineData*>> constraintTimelines;
    // Timelines that drive an animation of a child armature, by the name of
    // that animation.
    std::map<std::string, std::vector<TimelineData*>> animationTimelines;
    std::map<std::string, std::vector<int>> boneCachedFrameIndices;
    std::map<std::string, std::vector<int>> slotCachedFrameIndices;
    TimelineData* actionTimeline = nullptr;
    TimelineData* zOrderTimeline = nullptr;
    ArmatureData* parent;

    void addBoneTimeline(const std::string& boneName, TimelineData* value) { boneTimelines[boneName].push_back(value); }
    void addSlotTimeline(const std::string& slotName, TimelineData* value) { slotTimelines[slotName].push_back(value); }
    void addSurfaceTimeline(const std::string& surfaceName, TimelineData* value) { surfaceTimelines[surfaceName].push_back(value); }
    void addConstraintTimeline(const std::string& name, TimelineData* value) { constraintTimelines[name].push_back(value); }
    void addConstraintTimeline(const ConstraintData* constraint, TimelineData* value);
    void addAnimationTimeline(const std::string& name, TimelineData* value) { animationTimelines[name].push_back(value); }
    std::vector<TimelineData*>* getBoneTimelines(const std::string& boneName);
    std::vector<TimelineData*>* getSlotTimelines(const std::string& slotName);
    std::vector<TimelineData*>* getSurfaceTimelines(const std::string& surfaceName);
    std::vector<TimelineData*>* getConstraintTimelines(const std::string& constraintName);
    std::vector<TimelineData*>* getAnimationTimelines(const std::string& animationName);
    // Null when the name has no entry.
    std::vector<int>* getBoneCachedFrameIndices(const std::string& boneName);
    std::vector<int>* getSlotCachedFrameIndices(const std::string& slotName);
    void cacheFrames(unsigned frameRate);
    TimelineData* getActionTimeline() const { return actionTimeline; }
    void setActionTimeline(TimelineData* value) { actionTimeline = value; }
    TimelineData* getZOrderTimeline() const { return zOrderTimeline; }
    void setZOrderTimeline(TimelineData* value) { zOrderTimeline = value; }
    ArmatureData* getParent() const { return parent; }
    void setParent(ArmatureData* value) { parent = value; }
    // Whether the animation is its armature data's, and that armature data
    // its data set's (whose packed arrays the offsets above index): a script
    // can take either out with setParent, and such an animation does not play.
    bool isAttached() const;

protected:
    void resetForPool() override;
};

// The data set that an armature's data, a skin, a display or an animation
// belongs to, through their parents; null where a script took one out.
DragonBonesData* dataSetOf(const ArmatureData* armature);
DragonBonesData* dataSetOf(const SkinData* skin);
DragonBonesData* dataSetOf(const DisplayData* display);
DragonBonesData* dataSetOf(const AnimationData* animation);

}  // namespace dragonBones
