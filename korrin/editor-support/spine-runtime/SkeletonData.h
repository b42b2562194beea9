// The setup data a skeleton file holds: bones, slots, skins and their
// attachments, events and the IK, transform and path constraints. A
// SkeletonData is shared by every Skeleton posed from it and owns everything
// it lists.
//
// Enumerations that scripts can set (transform mode, blend mode, the path
// modes) hold any 32-bit value a script gives them and are read through the
// *Of helpers wherever they choose a branch or index a table, so a value out
// of range acts as the first entry.
#pragma once

#include "korrin/editor-support/spine-runtime/Attachment.h"
#include "korrin/editor-support/spine-runtime/SpineCore.h"

namespace spine {

// Animation appears below only behind pointers and Skeleton only as a reference, so these two
// declarations are enough and the header does not have to include either class.
class Animation;
class Skeleton;

// The fixed uint32_t underlying type makes any 32-bit number a legal value of the enum, which is
// what lets an unchecked number be stored in it. The entries must keep the order of
// transformModeNames in SkeletonJson.cpp, because enumValue there casts the index of the matching
// name: "noScale" sits at index 3 and becomes TransformMode_NoScale.
enum TransformMode : uint32_t {
    TransformMode_Normal = 0,
    TransformMode_OnlyTranslation,
    TransformMode_NoRotationOrReflection,
    TransformMode_NoScale,
    TransformMode_NoScaleOrReflection
};

// The order is tied to blendModeNames in SkeletonJson.cpp in the same way. blendModeOf takes
// Screen as the last entry, so an entry added after it needs that bound moved as well.
enum BlendMode : uint32_t { BlendMode_Normal = 0, BlendMode_Additive, BlendMode_Multiply, BlendMode_Screen };

// Decides the unit of a path constraint's position: the JSON reader multiplies a Fixed position by
// the load scale and leaves a Percent position as written.
enum PositionMode : uint32_t { PositionMode_Fixed = 0, PositionMode_Percent };
// Length and Fixed spacing are both lengths and are scaled on loading; Percent spacing is not.
enum SpacingMode : uint32_t { SpacingMode_Length = 0, SpacingMode_Fixed, SpacingMode_Percent };
enum RotateMode : uint32_t { RotateMode_Tangent = 0, RotateMode_Chain, RotateMode_ChainScale };

// The value when it names an entry, else the first entry.
inline TransformMode transformModeOf(TransformMode mode) {
    // One upper bound is enough because the comparison is unsigned: 4 is kept, 5 becomes Normal,
    // and a -1 stored as 4294967295 fails the same test.
    return static_cast<unsigned>(mode) <= TransformMode_NoScaleOrReflection ? mode : TransformMode_Normal;
}
inline BlendMode blendModeOf(BlendMode mode) {
    return static_cast<unsigned>(mode) <= BlendMode_Screen ? mode : BlendMode_Normal;
}

// The setup pose of one bone. Index, name and parent are fixed at construction, while the pose
// values start neutral and are filled in through the setters. The JSON reader looks the parent up
// among the bones already added, so there a parent has a lower index than its children.
class BoneData : public SpineObject {
public:
    // The parent is kept as a plain pointer and may be null, which is how a bone without a parent
    // is described. The BoneData it points to has to live as long as this one.
    BoneData(int index, const String& name, BoneData* parent = nullptr) : _index(index), _name(name), _parent(parent) {}

    int getIndex() const { return _index; }
    const String& getName() const { return _name; }
    BoneData* getParent() const { return _parent; }
    float getLength() const { return _length; }
    void setLength(float v) { _length = v; }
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
    TransformMode getTransformMode() const { return _transformMode; }
    // Stores the value unchecked, so code that branches on it or indexes a table with it has to
    // pass it through transformModeOf first.
    void setTransformMode(TransformMode mode) { _transformMode = mode; }
    bool isSkinRequired() const { return _skinRequired; }
    void setSkinRequired(bool v) { _skinRequired = v; }
    // Hands out the colour itself, not a copy: the JSON reader writes the file's colour through
    // this reference.
    Color& getColor() { return _color; }

private:
    // The JSON reader sets this to the number of bones added before this one, so it equals the
    // position in SkeletonData::getBones(). Reordering that list would break the match.
    const int _index;
    const String _name;
    BoneData* const _parent;
    // Scale starts at 1 and the rest at 0, which together leave a point where it is. The JSON
    // reader uses the same numbers for absent keys.
    float _length = 0, _x = 0, _y = 0, _rotation = 0, _scaleX = 1, _scaleY = 1, _shearX = 0, _shearY = 0;
    TransformMode _transformMode = TransformMode_Normal;
    bool _skinRequired = false;
    // The grey stays in place when a JSON bone has no "color" string.
    Color _color{0.61f, 0.61f, 0.61f, 1};
};

// The setup state of one slot: the bone it hangs on, its colours, blend mode and the name of its
// first attachment. The bone is held by reference, so a slot can't exist without one and can't
// outlive it. The slot index is also the first half of the key under which a Skin stores
// attachments.
class SlotData : public SpineObject {
public:
    SlotData(int index, const String& name, BoneData& boneData) : _index(index), _name(name), _boneData(boneData) {}

    int getIndex() const { return _index; }
    const String& getName() const { return _name; }
    BoneData& getBoneData() { return _boneData; }
    Color& getColor() { return _color; }
    // Has meaning only while hasDarkColor() is true; writing the colour through this reference
    // does not set that flag.
    Color& getDarkColor() { return _darkColor; }
    bool hasDarkColor() const { return _hasDarkColor; }
    void setHasDarkColor(bool v) { _hasDarkColor = v; }
    // The setup attachment's name; no buffer when the slot starts empty.
    const String& getAttachmentName() const { return _attachmentName; }
    void setAttachmentName(const String& name) { _attachmentName = name; }
    BlendMode getBlendMode() const { return _blendMode; }
    // Unchecked like the bone's transform mode; read it through blendModeOf before branching on
    // it.
    void setBlendMode(BlendMode mode) { _blendMode = mode; }

private:
    const int _index;
    const String _name;
    BoneData& _boneData;
    Color _color{1, 1, 1, 1};
    Color _darkColor{0, 0, 0, 0};
    bool _hasDarkColor = false;
    String _attachmentName;
    BlendMode _blendMode = BlendMode_Normal;
};

// The part the three constraint kinds share. It lets Skin keep IK, transform and path constraints
// in one list of base pointers, so code that needs the concrete kind has to find it out for
// itself.
class ConstraintData : public SpineObject {
public:
    explicit ConstraintData(const String& name) : _name(name) {}
    const String& getName() const { return _name; }
    size_t getOrder() const { return _order; }
    // The value is unsigned, so the JSON reader raises a negative "order" to 0 before it is stored
    // here.
    void setOrder(size_t order) { _order = order; }
    bool isSkinRequired() const { return _skinRequired; }
    void setSkinRequired(bool v) { _skinRequired = v; }

private:
    const String _name;
    size_t _order = 0;
    bool _skinRequired = false;
};

// Setup values of an IK constraint. The class itself puts no limit on the bone list; the JSON
// reader is where a list without bones or with more than two is refused.
class IkConstraintData : public ConstraintData {
public:
    explicit IkConstraintData(const String& name) : ConstraintData(name) {}
    Vector<BoneData*>& getBones() { return _bones; }
    BoneData* getTarget() { return _target; }
    void setTarget(BoneData* target) { _target = target; }
    // The JSON reader stores 1 for "bendPositive" true or absent and -1 for false, so the value
    // serves as a sign.
    int getBendDirection() const { return _bendDirection; }
    void setBendDirection(int v) { _bendDirection = v; }
    bool getCompress() const { return _compress; }
    void setCompress(bool v) { _compress = v; }
    bool getStretch() const { return _stretch; }
    void setStretch(bool v) { _stretch = v; }
    bool getUniform() const { return _uniform; }
    void setUniform(bool v) { _uniform = v; }
    float getMix() const { return _mix; }
    void setMix(float v) { _mix = v; }
    float getSoftness() const { return _softness; }
    void setSoftness(float v) { _softness = v; }

private:
    Vector<BoneData*> _bones;
    // Null until the reader has resolved the target's name; the JSON reader refuses the file when
    // that lookup finds nothing.
    BoneData* _target = nullptr;
    int _bendDirection = 1;
    bool _compress = false, _stretch = false, _uniform = false;
    float _mix = 1, _softness = 0;
};

// Setup values of a transform constraint: how strongly each part is mixed in and what is added to
// it. The X and Y offsets are lengths and get the load scale, whereas the rotation, scale and
// shear offsets are kept as written.
class TransformConstraintData : public ConstraintData {
public:
    explicit TransformConstraintData(const String& name) : ConstraintData(name) {}
    Vector<BoneData*>& getBones() { return _bones; }
    BoneData* getTarget() { return _target; }
    void setTarget(BoneData* target) { _target = target; }
    float getRotateMix() const { return _rotateMix; }
    void setRotateMix(float v) { _rotateMix = v; }
    float getTranslateMix() const { return _translateMix; }
    void setTranslateMix(float v) { _translateMix = v; }
    float getScaleMix() const { return _scaleMix; }
    void setScaleMix(float v) { _scaleMix = v; }
    float getShearMix() const { return _shearMix; }
    void setShearMix(float v) { _shearMix = v; }
    float getOffsetRotation() const { return _offsetRotation; }
    void setOffsetRotation(float v) { _offsetRotation = v; }
    float getOffsetX() const { return _offsetX; }
    void setOffsetX(float v) { _offsetX = v; }
    float getOffsetY() const { return _offsetY; }
    void setOffsetY(float v) { _offsetY = v; }
    float getOffsetScaleX() const { return _offsetScaleX; }
    void setOffsetScaleX(float v) { _offsetScaleX = v; }
    float getOffsetScaleY() const { return _offsetScaleY; }
    void setOffsetScaleY(float v) { _offsetScaleY = v; }
    float getOffsetShearY() const { return _offsetShearY; }
    void setOffsetShearY(float v) { _offsetShearY = v; }
    bool isRelative() const { return _relative; }
    void setRelative(bool v) { _relative = v; }
    bool isLocal() const { return _local; }
    void setLocal(bool v) { _local = v; }

private:
    Vector<BoneData*> _bones;
    BoneData* _target = nullptr;
    // The mixes start at 0 here, but the JSON reader stores 1 for an absent key. A constraint
    // built by other code has no effect set until its mixes are given.
    float _rotateMix = 0, _translateMix = 0, _scaleMix = 0, _shearMix = 0;
    float _offsetRotation = 0, _offsetX = 0, _offsetY = 0, _offsetScaleX = 0, _offsetScaleY = 0, _offsetShearY = 0;
    bool _relative = false, _local = false;
};

// Setup values of a path constraint. Its target is a slot and not a bone as in the other two
// kinds. Position and spacing are plain numbers whose unit comes from the mode beside them, so
// changing a mode without converting the number changes what it means.
class PathConstraintData : public ConstraintData {
public:
    explicit PathConstraintData(const String& name) : ConstraintData(name) {}
    Vector<BoneData*>& getBones() { return _bones; }
    SlotData* getTarget() { return _target; }
    void setTarget(SlotData* target) { _target = target; }
    PositionMode getPositionMode() const { return _positionMode; }
    void setPositionMode(PositionMode v) { _positionMode = v; }
    SpacingMode getSpacingMode() const { return _spacingMode; }
    void setSpacingMode(SpacingMode v) { _spacingMode = v; }
    RotateMode getRotateMode() const { return _rotateMode; }
    void setRotateMode(RotateMode v) { _rotateMode = v; }
    float getOffsetRotation() const { return _offsetRotation; }
    void setOffsetRotation(float v) { _offsetRotation = v; }
    float getPosition() const { return _position; }
    void setPosition(float v) { _position = v; }
    float getSpacing() const { return _spacing; }
    void setSpacing(float v) { _spacing = v; }
    float getRotateMix() const { return _rotateMix; }
    void setRotateMix(float v) { _rotateMix = v; }
    float getTranslateMix() const { return _translateMix; }
    void setTranslateMix(float v) { _translateMix = v; }

private:
    Vector<BoneData*> _bones;
    SlotData* _target = nullptr;
    // A JSON path constraint without "positionMode" becomes Percent, not the Fixed set here,
    // because the reader starts from its own default and then stores it.
    PositionMode _positionMode = PositionMode_Fixed;
    SpacingMode _spacingMode = SpacingMode_Length;
    RotateMode _rotateMode = RotateMode_Tangent;
    float _offsetRotation = 0, _position = 0, _spacing = 0, _rotateMix = 0, _translateMix = 0;
};

// The defaults of a named event. A key in an event timeline takes its int, float and string from
// here when it does not give its own.
class EventData : public SpineObject {
public:
    explicit EventData(const String& name) : _name(name) {}
    const String& getName() const { return _name; }
    int getIntValue() const { return _intValue; }
    void setIntValue(int v) { _intValue = v; }
    float getFloatValue() const { return _floatValue; }
    void setFloatValue(float v) { _floatValue = v; }
    const String& getStringValue() const { return _stringValue; }
    void setStringValue(const String& v) { _stringValue = v; }
    const String& getAudioPath() const { return _audioPath; }
    void setAudioPath(const String& v) { _audioPath = v; }
    float getVolume() const { return _volume; }
    void setVolume(float v) { _volume = v; }
    float getBalance() const { return _balance; }
    void setBalance(float v) { _balance = v; }

private:
    const String _name;
    int _intValue = 0;
    float _floatValue = 0;
    String _stringValue;
    // No buffer means the event has no audio. The JSON reader checks this before it reads volume
    // and balance, which otherwise keep the 1 and 0 below.
    String _audioPath;
    float _volume = 1, _balance = 0;
};

// A named set of attachments keyed by (slot index, attachment name), and the
// bones and constraints that are active only while the skin is.
class Skin : public SpineObject {
public:
    // Holds one bucket per slot index, and in it the entries of that slot under their names.
    // Looking up by slot first keeps a search within the names of a single slot. The map shares
    // its attachments by reference counting, so an attachment may sit in several skins.
    class AttachmentMap : public SpineObject {
    public:
        struct Entry {
            size_t _slotIndex;
            String _name;
            Attachment* _attachment;
            // Compares the key alone: two entries for slot 2 named "head" are equal even when they
            // hold different attachments.
            bool operator==(const Entry& other) const { return _slotIndex == other._slotIndex && _name == other._name; }
        };
        // A cursor over the entries of all buckets. It refers to the map's own storage, so it must
        // not outlive the map, and the map should not be changed while a walk is going on.
        class Entries {
        public:
            Entries(Vector<Vector<Entry>>& buckets) : _buckets(buckets) {}
            bool hasNext();
            Entry& next();

        private:
            Vector<Vector<Entry>>& _buckets;
            // The bucket and the place inside it where the walk stands; both start at 0, so a new
            // cursor begins with the first slot.
            size_t _slot = 0, _index = 0;
        };

        AttachmentMap() = default;
        ~AttachmentMap() override;
        // Takes a reference on the attachment; an attachment it replaces loses one.
        void put(size_t slotIndex, const String& name, Attachment* attachment);
        Attachment* get(size_t slotIndex, const String& name);
        void remove(size_t slotIndex, const String& name);
        Entries getEntries() { return Entries(_buckets); }
        // The bucket of one slot (null when the skin has nothing for it).
        Vector<Entry>* bucket(size_t slotIndex) { return slotIndex < _buckets.size() ? &_buckets[slotIndex] : nullptr; }

    private:
        int find(size_t slotIndex, const String& name);
        // The outer index is the slot index, and bucket() treats an index past the end as a slot
        // without entries. Pointers from bucket() point into this vector and hold only as long as
        // it is not resized.
        Vector<Vector<Entry>> _buckets;
    };

    explicit Skin(const String& name) : _name(name) {}
    ~Skin() override;

    const String& getName() const { return _name; }
    void setAttachment(size_t slotIndex, const String& name, Attachment* attachment);
    Attachment* getAttachment(size_t slotIndex, const String& name);
    void removeAttachment(size_t slotIndex, const String& name);
    void findNamesForSlot(size_t slotIndex, Vector<String>& names);
    void findAttachmentsForSlot(size_t slotIndex, Vector<Attachment*>& attachments);
    // Adds the other skin's bones, constraints and attachments, sharing the attachments.
    void addSkin(Skin* other);
    // As addSkin, with copies of the attachments (meshes become linked meshes).
    void copySkin(Skin* other);
    // Each call gives a fresh cursor that starts from the beginning and borrows this skin's map.
    AttachmentMap::Entries getAttachments() { return _attachments.getEntries(); }
    AttachmentMap& getAttachmentMap() { return _attachments; }
    Vector<BoneData*>& getBones() { return _bones; }
    Vector<ConstraintData*>& getConstraints() { return _constraints; }

    // For every slot that shows an attachment of oldSkin, the attachment of
    // the same name in this skin.
    void attachAll(Skeleton& skeleton, Skin& oldSkin);

private:
    void addBonesAndConstraints(Skin& other);

    const String _name;
    AttachmentMap _attachments;
    // Pointers to bones that the SkeletonData owns; the skin only refers to them, and the same
    // goes for the constraints below.
    Vector<BoneData*> _bones;
    Vector<ConstraintData*> _constraints;
};

// The lists are filled in file order and that order carries meaning: attachments are keyed by slot
// index, and timelines name their bone, slot or constraint by index. Inserting, removing or
// sorting entries after loading would make those indices point at something else. The find methods
// translate names into such entries, and the readers lean on them while the lists are still
// growing.
class SkeletonData : public SpineObject {
public:
    SkeletonData();
    ~SkeletonData() override;

    BoneData* findBone(const String& name);
    // A negative result means no bone has the name; callers test for that before using the number
    // as an index. The slot and path constraint versions follow the same rule.
    int findBoneIndex(const String& name);
    SlotData* findSlot(const String& name);
    int findSlotIndex(const String& name);
    Skin* findSkin(const String& name);
    EventData* findEvent(const String& name);
    IkConstraintData* findIkConstraint(const String& name);
    TransformConstraintData* findTransformConstraint(const String& name);
    PathConstraintData* findPathConstraint(const String& name);
    int findPathConstraintIndex(const String& name);
    Animation* findAnimation(const String& name);

    const String& getName() const { return _name; }
    void setName(const String& v) { _name = v; }
    Vector<BoneData*>& getBones() { return _bones; }
    Vector<SlotData*>& getSlots() { return _slots; }
    Vector<Skin*>& getSkins() { return _skins; }
    Skin* getDefaultSkin() { return _defaultSkin; }
    // Only records the pointer. The skin still has to be added to getSkins(), as the JSON reader
    // does before calling this.
    void setDefaultSkin(Skin* skin) { _defaultSkin = skin; }
    Vector<EventData*>& getEvents() { return _events; }
    Vector<Animation*>& getAnimations() { return _animations; }
    Vector<IkConstraintData*>& getIkConstraints() { return _ikConstraints; }
    Vector<TransformConstraintData*>& getTransformConstraints() { return _transformConstraints; }
    Vector<PathConstraintData*>& getPathConstraints() { return _pathConstraints; }
    float getX() const { return _x; }
    void setX(float v) { _x = v; }
    float getY() const { return _y; }
    void setY(float v) { _y = v; }
    float getWidth() const { return _width; }
    void setWidth(float v) { _width = v; }
    float getHeight() const { return _height; }
    void setHeight(float v) { _height = v; }
    const String& getVersion() const { return _version; }
    void setVersion(const String& v) { _version = v; }
    const String& getHash() const { return _hash; }
    void setHash(const String& v) { _hash = v; }
    const String& getImagesPath() const { return _imagesPath; }
    void setImagesPath(const String& v) { _imagesPath = v; }
    const String& getAudioPath() const { return _audioPath; }
    void setAudioPath(const String& v) { _audioPath = v; }
    // The JSON reader stores 30 when the "skeleton" object lacks "fps"; without that object the
    // value stays 0.
    float getFps() const { return _fps; }
    void setFps(float v) { _fps = v; }

private:
    String _name;
    Vector<BoneData*> _bones;
    Vector<SlotData*> _slots;
    Vector<Skin*> _skins;
    Skin* _defaultSkin = nullptr;
    Vector<EventData*> _events;
    Vector<Animation*> _animations;
    Vector<IkConstraintData*> _ikConstraints;
    Vector<TransformConstraintData*> _transformConstraints;
    Vector<PathConstraintData*> _pathConstraints;
    float _x = 0, _y = 0, _width = 0, _height = 0;
    String _version, _hash, _imagesPath, _audioPath;
    float _fps = 0;
};

}  // namespace spine
