// The pose: a Skeleton made from shared SkeletonData, with its bones,
// slots, draw order, current skin and the IK, transform and path
// constraints, and the update cache that orders bones and constraints for a
// world-transform update.
//
// Design decisions:
// - World transforms are 2x2 matrices (a, b / c, d) plus a world position,
//   y up, degrees counter-clockwise; with Bone::setYDown(true) every
//   skeleton's vertical scale is negated (y down on screen).
// - The "applied" local values (ax, ay, arotation, ...) are those last used
//   for the world transform; constraints that change world values mark them
//   stale, and they are recomputed from the world transform on demand.
#pragma once

#include "korrin/editor-support/spine-runtime/SkeletonData.h"

namespace spine {

// Named ahead because bones and constraints refer to a Skeleton, while the class itself has to
// come last: its inline getScaleY needs the full definition of Bone.
class Skeleton;

// A bone carries three sets of values: the local pose (_x, _y, _rotation, ...), the applied local
// values (_ax, ...) and the world transform (_a to _d, _worldX, _worldY). The inline setters store
// one value and refresh nothing else, so a changed local value shows up in the world transform
// only after that is computed again.
class Bone : public Updatable {
    SPINE_RTTI_DECL
public:
    // The flag is static, so switching it changes every skeleton in the process at once, including
    // those already built.
    static void setYDown(bool yDown);
    static bool isYDown();

    Bone(BoneData& data, Skeleton& skeleton, Bone* parent = nullptr);

    // Bone::update computes the world transform from the local values.
    void update() override;
    bool isActive() override { return _active; }
    void setActive(bool active) override { _active = active; }

    void updateWorldTransform();
    void updateWorldTransform(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
    void setToSetupPose();
    // The applied local values from the world transform (after a
    // constraint changed it).
    void updateAppliedTransform();

    void worldToLocal(float worldX, float worldY, float& outLocalX, float& outLocalY);
    // A point is turned by the matrix and then moved by the world position. With a, b, c, d = 0,
    // -1, 1, 0 (a quarter turn) and world position (10, 20), local (3, 4) becomes (-4 + 10, 3 +
    // 20) = (6, 23).
    void localToWorld(float localX, float localY, float& outWorldX, float& outWorldY);
    float worldToLocalRotation(float worldRotation);
    float localToWorldRotation(float localRotation);
    // Rotates the world transform; the applied values become stale.
    void rotateWorld(float degrees);
    float getWorldToLocalRotationX();
    float getWorldToLocalRotationY();

    BoneData& getData() { return _data; }
    Skeleton& getSkeleton() { return _skeleton; }
    Bone* getParent() { return _parent; }
    Vector<Bone*>& getChildren() { return _children; }

    float getX() const { return _x; }
    void setX(float v) { _x = v; }
    float getY() const { return _y; }
    void setY(float v) { _y = v; }
    float getRotation() const { return _rotation; }
    void setRotation(float v) { _rotation = v; }
    float getScaleX() const { return _scaleX; }
    void setScaleX(float v) { _scaleX = v; }
    float getScaleY() const { return _scaleY; }
    void setScaleY(float v) { _scaleY = v; }
    float getShearX() const { return _shearX; }
    void setShearX(float v) { _shearX = v; }
    float getShearY() const { return _shearY; }
    void setShearY(float v) { _shearY = v; }
    float getAX() const { return _ax; }
    // The applied setters leave _appliedValid as it is; code that fills in a complete applied pose
    // has to set the flag itself.
    void setAX(float v) { _ax = v; }
    float getAY() const { return _ay; }
    void setAY(float v) { _ay = v; }
    float getAppliedRotation() const { return _arotation; }
    void setAppliedRotation(float v) { _arotation = v; }
    float getAScaleX() const { return _ascaleX; }
    void setAScaleX(float v) { _ascaleX = v; }
    float getAScaleY() const { return _ascaleY; }
    void setAScaleY(float v) { _ascaleY = v; }
    float getAShearX() const { return _ashearX; }
    void setAShearX(float v) { _ashearX = v; }
    float getAShearY() const { return _ashearY; }
    void setAShearY(float v) { _ashearY = v; }
    bool isAppliedValid() const { return _appliedValid; }
    void setAppliedValid(bool v) { _appliedValid = v; }
    float getA() const { return _a; }
    // Writing the world values directly bypasses the local and applied ones and does not clear
    // _appliedValid. Code that does so must call setAppliedValid(false) when the applied values no
    // longer match, or later readers will work from stale numbers.
    void setA(float v) { _a = v; }
    float getB() const { return _b; }
    void setB(float v) { _b = v; }
    float getC() const { return _c; }
    void setC(float v) { _c = v; }
    float getD() const { return _d; }
    void setD(float v) { _d = v; }
    float getWorldX() const { return _worldX; }
    void setWorldX(float v) { _worldX = v; }
    float getWorldY() const { return _worldY; }
    void setWorldY(float v) { _worldY = v; }
    // No field stores world rotation or scale; they have to be derived from the matrix. The bone's
    // x axis is the column (a, c): with a = 0 and c = 2 it points 90 degrees counter-clockwise and
    // has length 2.
    float getWorldRotationX() const;
    float getWorldRotationY() const;
    float getWorldScaleX() const;
    float getWorldScaleY() const;

private:
    // These classes may use the private fields directly, so a rule added to a setter here would
    // not bind them.
    friend class Skeleton;
    friend class IkConstraint;
    friend class TransformConstraint;
    friend class PathConstraint;

    static bool yDown;
    BoneData& _data;
    Skeleton& _skeleton;
    // Fixed at construction and null for a bone without a parent; a bone cannot be moved to
    // another parent later.
    Bone* const _parent;
    Vector<Bone*> _children;
    float _x = 0, _y = 0, _rotation = 0, _scaleX = 1, _scaleY = 1, _shearX = 0, _shearY = 0;
    float _ax = 0, _ay = 0, _arotation = 0, _ascaleX = 1, _ascaleY = 1, _ashearX = 0, _ashearY = 0;
    // Starts false because no world transform has been computed yet, so the applied values say
    // nothing about one.
    bool _appliedValid = false;
    // The defaults form the identity matrix at the origin, so a bone that has not been updated yet
    // maps local points to themselves.
    float _a = 1, _b = 0, _worldX = 0;
    float _c = 0, _d = 1, _worldY = 0;
    bool _sorted = false;
    bool _active = false;
};

// The per-skeleton state of one slot: its colours, attachment and deform values can change here
// while the SlotData they started from stays shared with other skeletons.
class Slot : public SpineObject {
public:
    Slot(SlotData& data, Bone& bone);

    void setToSetupPose();

    SlotData& getData() { return _data; }
    Bone& getBone() { return _bone; }
    Skeleton& getSkeleton() { return _skeleton; }
    Color& getColor() { return _color; }
    Color& getDarkColor() { return _darkColor; }
    bool hasDarkColor() const { return _hasDarkColor; }
    Attachment* getAttachment() { return _attachment; }
    // Sets the attachment and its start time; a change drops the deform values.
    void setAttachment(Attachment* attachment);
    float getAttachmentTime();
    void setAttachmentTime(float time);
    // Handed out by reference, so the caller edits the slot's own list. The values belong to the
    // current attachment and do not survive a change of it.
    Vector<float>& getDeform() { return _deform; }

private:
    // Needed because _attachmentState below has no accessor.
    friend class AnimationState;

    SlotData& _data;
    Bone& _bone;
    Skeleton& _skeleton;
    Color _color;
    Color _darkColor;
    bool _hasDarkColor;
    Attachment* _attachment = nullptr;
    float _attachmentTime = 0;
    Vector<float> _deform;
    // Whether the last apply keyed the attachment (the animation state's
    // counter, see AnimationState); a slot never keyed is never reset to its
    // setup attachment by an apply.
    int _attachmentState = INT32_MAX;
};

// Holds its own copy of the adjustable settings (mix, softness, bend direction, compress,
// stretch). The setters change this copy and leave the shared IkConstraintData alone, so two
// skeletons built from the same data can be posed differently.
class IkConstraint : public Updatable {
    SPINE_RTTI_DECL
public:
    // Points one bone at the target.
    static void apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha);
    // Bends a parent and child bone so the child's tip reaches the target.
    static void apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDirection, bool stretch,
                      float softness, float alpha);

    IkConstraint(IkConstraintData& data, Skeleton& skeleton);

    // Runs the constraint at once. The call does not look at _active first, so a caller that wants
    // inactive constraints left out has to ask isActive().
    void apply() { update(); }
    void update() override;
    bool isActive() override { return _active; }
    void setActive(bool active) override { _active = active; }
    int getOrder() { return static_cast<int>(_data.getOrder()); }

    IkConstraintData& getData() { return _data; }
    Vector<Bone*>& getBones() { return _bones; }
    Bone* getTarget() { return _target; }
    void setTarget(Bone* target) { _target = target; }
    int getBendDirection() const { return _bendDirection; }
    // The sign picks the side to which the joint bends, so the value should be 1 or -1; nothing
    // here clamps it.
    void setBendDirection(int v) { _bendDirection = v; }
    bool getCompress() const { return _compress; }
    void setCompress(bool v) { _compress = v; }
    bool getStretch() const { return _stretch; }
    void setStretch(bool v) { _stretch = v; }
    float getMix() const { return _mix; }
    void setMix(float v) { _mix = v; }
    float getSoftness() const { return _softness; }
    void setSoftness(float v) { _softness = v; }

private:
    friend class Skeleton;
    IkConstraintData& _data;
    Vector<Bone*> _bones;
    // A raw pointer that the constraint does not free: no destructor is declared here. The target
    // must outlive the constraint or be replaced through setTarget.
    Bone* _target;
    int _bendDirection;
    bool _compress, _stretch;
    float _mix, _softness;
    bool _active = false;
};

// Carries the target bone's transform over to the constrained bones, with a separate mix for
// rotation, translation, scale and shear. As with the IK constraint, the mixes are per-skeleton
// values and setting them does not touch the shared data.
class TransformConstraint : public Updatable {
    SPINE_RTTI_DECL
public:
    TransformConstraint(TransformConstraintData& data, Skeleton& skeleton);

    void apply() { update(); }
    void update() override;
    bool isActive() override { return _active; }
    void setActive(bool active) override { _active = active; }
    int getOrder() { return static_cast<int>(_data.getOrder()); }

    TransformConstraintData& getData() { return _data; }
    Vector<Bone*>& getBones() { return _bones; }
    Bone* getTarget() { return _target; }
    void setTarget(Bone* target) { _target = target; }
    float getRotateMix() const { return _rotateMix; }
    void setRotateMix(float v) { _rotateMix = v; }
    float getTranslateMix() const { return _translateMix; }
    void setTranslateMix(float v) { _translateMix = v; }
    float getScaleMix() const { return _scaleMix; }
    void setScaleMix(float v) { _scaleMix = v; }
    float getShearMix() const { return _shearMix; }
    void setShearMix(float v) { _shearMix = v; }

private:
    // One method for each pairing of the data's local and relative flags. The world forms work on
    // the bones' world matrices, the local forms on applied local values.
    void applyAbsoluteWorld();
    void applyRelativeWorld();
    void applyAbsoluteLocal();
    void applyRelativeLocal();

    friend class Skeleton;
    TransformConstraintData& _data;
    Vector<Bone*> _bones;
    Bone* _target;
    // These have no default initializer, so the constructor must give each a value before the
    // first update.
    float _rotateMix, _translateMix, _scaleMix, _shearMix;
    bool _active = false;
};

// Places bones along a path. Its target is a Slot rather than a Bone, because the path comes from
// the attachment the slot currently shows; changing that attachment changes what the constraint
// can follow.
class PathConstraint : public Updatable {
    SPINE_RTTI_DECL
public:
    PathConstraint(PathConstraintData& data, Skeleton& skeleton);

    void apply() { update(); }
    void update() override;
    bool isActive() override { return _active; }
    void setActive(bool active) override { _active = active; }
    int getOrder() { return static_cast<int>(_data.getOrder()); }

    PathConstraintData& getData() { return _data; }
    Vector<Bone*>& getBones() { return _bones; }
    Slot* getTarget() { return _target; }
    void setTarget(Slot* target) { _target = target; }
    float getPosition() const { return _position; }
    void setPosition(float v) { _position = v; }
    float getSpacing() const { return _spacing; }
    void setSpacing(float v) { _spacing = v; }
    float getRotateMix() const { return _rotateMix; }
    void setRotateMix(float v) { _rotateMix = v; }
    float getTranslateMix() const { return _translateMix; }
    void setTranslateMix(float v) { _translateMix = v; }

private:
    // Returns a reference rather than a copy. The working lists are members that get reused, so
    // take what you need from the result before calling this again.
    Vector<float>& computeWorldPositions(PathAttachment& path, int spacesCount, bool tangents, bool percentPosition,
                                         bool percentSpacing);

    friend class Skeleton;
    PathConstraintData& _data;
    Vector<Bone*> _bones;
    Slot* _target;
    float _position, _spacing, _rotateMix, _translateMix;
    // Working storage kept between updates so that the lists need not be allocated anew for each
    // pose; none of it is a setting.
    Vector<float> _spaces, _positions, _world, _curves, _lengths, _segments;
    bool _active = false;
};

// Ties one pose together. The usual order is to change the local pose or constraint settings, then
// call updateWorldTransform, then read world values; updateCache is needed in between only when
// the structure changed, not for plain value changes.
class Skeleton : public SpineObject {
public:
    explicit Skeleton(SkeletonData* skeletonData);
    ~Skeleton() override;

    // Orders bones and constraints for updateWorldTransform; call after the
    // skin or a constraint's bones change.
    void updateCache();
    void printUpdateCache();
    void updateWorldTransform();
    // As updateWorldTransform with a parent bone applied above the root.
    void updateWorldTransform(Bone* parent);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();

    Bone* findBone(const String& name);
    int findBoneIndex(const String& name);
    Slot* findSlot(const String& name);
    int findSlotIndex(const String& name);
    IkConstraint* findIkConstraint(const String& name);
    TransformConstraint* findTransformConstraint(const String& name);
    PathConstraint* findPathConstraint(const String& name);

    void setSkin(const String& skinName);
    void setSkin(Skin* newSkin);
    Attachment* getAttachment(const String& slotName, const String& attachmentName);
    Attachment* getAttachment(int slotIndex, const String& attachmentName);
    void setAttachment(const String& slotName, const String& attachmentName);

    // The axis-aligned box of every region and mesh in world space.
    void getBounds(float& outX, float& outY, float& outWidth, float& outHeight, Vector<float>& outVertexBuffer);
    // Only advances the clock; no bone moves until animations are applied and the world transform
    // is computed.
    void update(float delta) { _time += delta; }

    // The first bone is the root, which matches the skeleton data, where the first bone is read
    // without a parent. Null for a skeleton without bones.
    Bone* getRootBone() { return _bones.size() ? _bones[0] : nullptr; }
    SkeletonData* getData() { return _data; }
    Vector<Bone*>& getBones() { return _bones; }
    Vector<Updatable*>& getUpdateCacheList() { return _updateCache; }
    Vector<Slot*>& getSlots() { return _slots; }
    // A separate list from getSlots(). Slot indices refer to getSlots(), whose order is that of
    // the data; this list can be reordered to change what is drawn on top without disturbing those
    // indices.
    Vector<Slot*>& getDrawOrder() { return _drawOrder; }
    Vector<IkConstraint*>& getIkConstraints() { return _ikConstraints; }
    Vector<PathConstraint*>& getPathConstraints() { return _pathConstraints; }
    Vector<TransformConstraint*>& getTransformConstraints() { return _transformConstraints; }
    Skin* getSkin() { return _skin; }
    Color& getColor() { return _color; }
    float getTime() const { return _time; }
    void setTime(float time) { _time = time; }
    void setPosition(float x, float y) { _x = x, _y = y; }
    float getX() const { return _x; }
    void setX(float v) { _x = v; }
    float getY() const { return _y; }
    void setY(float v) { _y = v; }
    float getScaleX() const { return _scaleX; }
    void setScaleX(float v) { _scaleX = v; }
    // Negated while Bone::isYDown().
    float getScaleY() const { return Bone::isYDown() ? -_scaleY : _scaleY; }
    // Stores the value as given, while the getter applies the y direction: with y down,
    // setScaleY(2) reads back as -2. Passing the getter's result back to this setter therefore
    // flips the skeleton.
    void setScaleY(float v) { _scaleY = v; }

private:
    // Constrained bones start from their local values (not the last pose's).
    void resetConstrainedBones();
    // The sort methods fill _updateCache during updateCache. A bone must come after its parent,
    // and a constraint after the bones it reads, since each entry is updated once in list order.
    void sortIkConstraint(IkConstraint* constraint);
    void sortPathConstraint(PathConstraint* constraint);
    void sortTransformConstraint(TransformConstraint* constraint);
    void sortPathConstraintAttachment(Skin* skin, size_t slotIndex, Bone& slotBone);
    void sortPathConstraintAttachment(Attachment* attachment, Bone& slotBone);
    void sortBone(Bone* bone);
    static void sortReset(Vector<Bone*>& bones);
    bool skinHasConstraint(ConstraintData& data);

    SkeletonData* _data;
    Vector<Bone*> _bones;
    Vector<Slot*> _slots;
    Vector<Slot*> _drawOrder;
    Vector<IkConstraint*> _ikConstraints;
    Vector<TransformConstraint*> _transformConstraints;
    Vector<PathConstraint*> _pathConstraints;
    Vector<Updatable*> _updateCache;
    Vector<Bone*> _updateCacheReset;
    Skin* _skin = nullptr;
    Color _color{1, 1, 1, 1};
    float _time = 0;
    float _scaleX = 1, _scaleY = 1;
    float _x = 0, _y = 0;
};

}  // namespace spine
