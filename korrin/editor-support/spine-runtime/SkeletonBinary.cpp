/*
 * Parses a binary skeleton file into a SkeletonData in one forward pass. Input decodes primitive
 * values from the bytes and remembers the first read past the end; BinaryReader builds bones,
 * slots, constraints, skins, events and finally animations from them, each section referring by
 * index to lists filled earlier. SkeletonBinary runs the sequence: read the setup data, resolve
 * linked meshes, then read the animations with the same reader and input, because the string table
 * and the read position carry over. A failure leaves a message in the shared error string and
 * discards the partly built data.
 */
#include <string>

#include "korrin/editor-support/spine-runtime/SkeletonReader.h"

namespace spine {

namespace {

// Triangle indices are stored as 16-bit numbers, so with 65535 vertices the largest index, 65534,
// still fits.
constexpr size_t maxMeshVertices = 65535;

// Big-endian input over a byte range; every read past the end sets the
// fault flag and yields zero, so the reader checks once per record.
class Input {
public:
    // Keeps pointers into the caller's buffer without copying it, so the buffer must outlive the
    // Input.
    Input(const unsigned char* data, size_t length) : _at(data), _end(data + length) {}

    bool failed() const { return _failed; }
    size_t remaining() const { return static_cast<size_t>(_end - _at); }

    // The position stays at the end after a failed read, and the flag is never cleared. Later
    // reads therefore fail as well, and one check after a group of reads covers the whole group.
    unsigned char readByte() {
        if (_at >= _end) {
            _failed = true;
            return 0;
        }
        return *_at++;
    }
    signed char readSByte() { return static_cast<signed char>(readByte()); }
    bool readBool() { return readByte() != 0; }
    // The most significant byte comes first: the bytes 00 00 01 2C give 300.
    uint32_t readUInt32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | readByte();
        return value;
    }
    int readInt() { return static_cast<int>(readUInt32()); }
    // The bits are copied rather than cast through a pointer, which would break the aliasing
    // rules. The bytes 3F 80 00 00 give 1.0.
    float readFloat() {
        const uint32_t bits = readUInt32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    unsigned short readShort() {
        // The high byte is read in its own statement because the order of two readByte calls
        // within one expression is not specified, and the bytes could come out swapped.
        const unsigned hi = readByte();
        return static_cast<unsigned short>((hi << 8) | readByte());
    }
    // Seven bits per byte, lowest group first, with the top bit set while more bytes follow. AC 02
    // gives 0x2C + (2 << 7) = 44 + 256 = 300. At most five bytes are read, whatever the fifth
    // one's top bit says.
    uint32_t readVarUInt() {
        uint32_t value = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            const unsigned char b = readByte();
            value |= static_cast<uint32_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return value;
        }
        return value;
    }
    // With optimizePositive the bits are taken as they are. Otherwise the lowest bit carries the
    // sign, which keeps small negative numbers short: 4 gives 2, and 3 gives 1 ^ 0xffffffff, which
    // is -2.
    int readVarInt(bool optimizePositive) {
        const uint32_t value = readVarUInt();
        if (optimizePositive) return static_cast<int>(value);
        return static_cast<int>((value >> 1) ^ (0u - (value & 1)));
    }
    // A count of items of at least minimumBytes each: past the remaining
    // bytes it is a fault.
    size_t readCount(size_t minimumBytes = 1) {
        const uint32_t count = readVarUInt();
        // Dividing the remaining bytes avoids the overflow that multiplying the count could cause.
        // It also bounds what callers allocate and loop over: with 100 bytes left and at least 12
        // per item, a count above 8 is a fault. The result is then 0, so callers must ask failed()
        // to tell it from an empty list.
        if (minimumBytes > 0 && count > remaining() / minimumBytes) {
            _failed = true;
            return 0;
        }
        return count;
    }
    // The stored length is one more than the number of bytes, which leaves 0 to mean no string: a
    // stored 6 is followed by 5 bytes. Handling 0 first also keeps length - 1 from wrapping
    // around.
    String readString() {
        const uint32_t length = readVarUInt();
        if (length == 0) return String();
        if (length - 1 > remaining()) {
            _failed = true;
            return String();
        }
        String text(reinterpret_cast<const char*>(_at), length - 1);
        _at += length - 1;
        return text;
    }
    // Lets the reader treat a bad index like a short file, so both are caught by the same check.
    void fail() { _failed = true; }

private:
    const unsigned char* _at;
    const unsigned char* const _end;
    bool _failed = false;
};

// Holds references to the loader, the linked mesh list and the error string, so it must not
// outlive the call that made it. The string table and the nonessential flag are set by read() and
// used again by readAnimations(), so both calls need the same instance.
class BinaryReader {
public:
    BinaryReader(AttachmentLoader& loader, float scale, Vector<LinkedMesh*>& linkedMeshes, String& error)
        : _loader(loader), _scale(scale), _linkedMeshes(linkedMeshes), _error(error) {}

    bool read(Input& input, SkeletonData& data);
    // After the linked meshes are resolved.
    bool readAnimations(Input& input, SkeletonData& data);

private:
    // Returns false in every case so that a caller can record the message and leave in one
    // statement. A detail without a buffer is left out of the message.
    bool fail(const char* message, const char* detail = nullptr) {
        _error = String(message);
        if (detail) _error.append(detail);
        return false;
    }
    bool truncated() { return fail("Skeleton file is truncated or corrupt"); }

    // A string-table reference (no buffer for 0); a bad index is a fault.
    String readRef(Input& input) {
        const uint32_t index = input.readVarUInt();
        if (index == 0) return String();
        if (index > _strings.size()) {
            input.fail();
            return String();
        }
        // References count from 1 because 0 means no string: reference 1 is _strings[0].
        return _strings[index - 1];
    }
    void readColor(Input& input, Color& color) { color.setFromRGBA8888(input.readUInt32()); }
    // An index into a list of `size` items; out of range is a fault.
    size_t readIndex(Input& input, size_t size) {
        // The 0 returned on a fault is a placeholder, and the list may even be empty, so check
        // failed() before using it as an index.
        const uint32_t index = input.readVarUInt();
        if (index >= size) {
            input.fail();
            return 0;
        }
        return index;
    }
    // The item an index names; null (and a fault) when it names none.
    template <typename T>
    T* readItem(Input& input, Vector<T*>& items) {
        // The fault flag is sticky, so this also gives null when an earlier read failed, even if
        // this index is in range.
        const size_t index = readIndex(input, items.size());
        return input.failed() ? nullptr : items[index];
    }
    bool readBoneList(Input& input, SkeletonData& data, Vector<BoneData*>& bones);
    bool readSkin(Input& input, SkeletonData& data, bool defaultSkin, Skin*& out);
    bool readAttachment(Input& input, SkeletonData& data, Skin& skin, size_t slotIndex, const String& key,
                        bool nonessential, Attachment*& out);
    bool readVertices(Input& input, SkeletonData& data, VertexAttachment& attachment, size_t vertexCount);
    bool readFloats(Input& input, size_t count, float scale, Vector<float>& out);
    bool readShorts(Input& input, Vector<unsigned short>& out);
    bool readAnimation(Input& input, const String& name, SkeletonData& data);
    // The five timeline readers must run in file order, as each starts where the one before it
    // stopped. They append to `timelines` and update `duration`; on false the list can still hold
    // timelines that the caller has to delete.
    bool readSlotTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readBoneTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readConstraintTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readDeformTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readDrawOrderAndEvents(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    // The curve after a frame that is not the last; false on an unknown kind.
    bool readCurve(Input& input, CurveTimeline& timeline, size_t frameIndex, size_t frameCount);

    AttachmentLoader& _loader;
    const float _scale;
    Vector<LinkedMesh*>& _linkedMeshes;
    String& _error;
    Vector<String> _strings;
    bool _nonessential = false;
};

// Reads everything but the animations. The order of the sections is fixed by the format and by
// their references: slots name bones, constraints name bones and slots, and skins name all of
// these.
bool BinaryReader::read(Input& input, SkeletonData& data) {
    data.setHash(input.readString());
    data.setVersion(input.readString());
    // Checked before the version is judged, so that a cut-off file is reported as truncated and
    // not as having an unsupported version.
    if (input.failed()) return truncated();
    // Nothing beyond this point can be read without the right version, since the fields carry no
    // tags or lengths that would allow unknown ones to be skipped.
    if (!data.getVersion().buffer() || !SkeletonReader::isReadableVersion(data.getVersion()))
        return fail("Skeleton version not supported (this runtime reads 3.8): ",
                    data.getVersion().buffer() ? data.getVersion().buffer() : "(none)");
    data.setX(input.readFloat());
    data.setY(input.readFloat());
    data.setWidth(input.readFloat());
    data.setHeight(input.readFloat());
    // This flag decides whether extra fields, such as bone colours and mesh edges, are present in
    // later records. Misreading it would shift everything after it.
    _nonessential = input.readBool();
    if (_nonessential) {
        data.setFps(input.readFloat());
        data.setImagesPath(input.readString());
        data.setAudioPath(input.readString());
    }
    if (input.failed()) return truncated();

    const size_t stringCount = input.readCount();
    // The table has to be complete before the first readRef, which the slots below already use.
    for (size_t i = 0; i < stringCount && !input.failed(); ++i) _strings.add(input.readString());
    if (input.failed()) return truncated();

    // Bones.
    const size_t boneCount = input.readCount(1 + 8 * 4);
    for (size_t i = 0; i < boneCount; ++i) {
        const String name = input.readString();
        // The first bone has no parent index in the file. For the others the list holds just the
        // bones read so far, so bone 3 can name only 0, 1 or 2; parents thus precede their
        // children and no cycle can form.
        BoneData* parent = i == 0 ? nullptr : readItem(input, data.getBones());
        // Must come before the bone is built: a bad index gives a null parent, which would look
        // like another root.
        if (input.failed()) return truncated();
        BoneData* bone = new BoneData(static_cast<int>(i), name, parent);
        data.getBones().add(bone);
        bone->setRotation(input.readFloat());
        // Positions and lengths are distances and take the loader's scale; rotation, shear and
        // scale factors do not. With a scale of 0.5 a bone at x = 80 lands at 40, with its
        // rotation unchanged.
        bone->setX(input.readFloat() * _scale);
        bone->setY(input.readFloat() * _scale);
        bone->setScaleX(input.readFloat());
        bone->setScaleY(input.readFloat());
        bone->setShearX(input.readFloat());
        bone->setShearY(input.readFloat());
        bone->setLength(input.readFloat() * _scale);
        const uint32_t mode = input.readVarUInt();
        // The range is tested on the raw number, before the cast could produce an enum value that
        // no switch expects.
        if (mode > TransformMode_NoScaleOrReflection) return fail("Bone transform mode out of range: ", name.buffer());
        bone->setTransformMode(static_cast<TransformMode>(mode));
        bone->setSkinRequired(input.readBool());
        if (_nonessential) readColor(input, bone->getColor());
        if (input.failed()) return truncated();
    }

    // Slots.
    const size_t slotCount = input.readCount(1 + 1 + 8 + 1 + 1);
    for (size_t i = 0; i < slotCount; ++i) {
        const String name = input.readString();
        const size_t boneIndex = readIndex(input, data.getBones().size());
        if (input.failed()) return truncated();
        SlotData* slot = new SlotData(static_cast<int>(i), name, *data.getBones()[boneIndex]);
        data.getSlots().add(slot);
        readColor(input, slot->getColor());
        const uint32_t dark = input.readUInt32();
        // All bits set stands for no dark colour. Otherwise the lower 24 bits hold red, green and
        // blue: 0x00ff8000 gives 1, about 0.5 and 0.
        if (dark != 0xffffffffu) {
            slot->getDarkColor().set(((dark >> 16) & 0xff) / 255.0f, ((dark >> 8) & 0xff) / 255.0f, (dark & 0xff) / 255.0f, 1);
            slot->setHasDarkColor(true);
        }
        slot->setAttachmentName(readRef(input));
        const uint32_t blend = input.readVarUInt();
        if (blend > BlendMode_Screen) return fail("Slot blend mode out of range: ", name.buffer());
        slot->setBlendMode(static_cast<BlendMode>(blend));
        if (input.failed()) return truncated();
    }

    // IK constraints.
    const size_t ikCount = input.readCount(4);
    for (size_t i = 0; i < ikCount; ++i) {
        IkConstraintData* constraint = new IkConstraintData(input.readString());
        // Added to the data before the rest is read, so an early return does not leave the
        // constraint held by nothing but this local pointer. The other constraint kinds and the
        // events do the same.
        data.getIkConstraints().add(constraint);
        constraint->setOrder(input.readVarUInt());
        constraint->setSkinRequired(input.readBool());
        if (!readBoneList(input, data, constraint->getBones())) return false;
        // The two ways of applying an IK constraint take either one bone or a parent and child, so
        // other counts are refused here rather than at each update.
        if (constraint->getBones().size() < 1 || constraint->getBones().size() > 2)
            return fail("IK constraint needs one or two bones: ", constraint->getName().buffer());
        // May store null after a bad index; the check at the end of the record then rejects the
        // whole file, so such a constraint does not reach a caller.
        constraint->setTarget(readItem(input, data.getBones()));
        constraint->setMix(input.readFloat());
        constraint->setSoftness(input.readFloat() * _scale);
        // Reduced to its sign: -3 becomes -1, while 0 and any positive value become 1.
        constraint->setBendDirection(input.readSByte() < 0 ? -1 : 1);
        constraint->setCompress(input.readBool());
        constraint->setStretch(input.readBool());
        constraint->setUniform(input.readBool());
        if (input.failed()) return truncated();
    }

    // Transform constraints.
    const size_t transformCount = input.readCount(4);
    for (size_t i = 0; i < transformCount; ++i) {
        TransformConstraintData* constraint = new TransformConstraintData(input.readString());
        data.getTransformConstraints().add(constraint);
        constraint->setOrder(input.readVarUInt());
        constraint->setSkinRequired(input.readBool());
        if (!readBoneList(input, data, constraint->getBones())) return false;
        constraint->setTarget(readItem(input, data.getBones()));
        // Local and relative together choose how the target's transform is applied, and both also
        // decide how the offsets below are to be understood.
        constraint->setLocal(input.readBool());
        constraint->setRelative(input.readBool());
        constraint->setOffsetRotation(input.readFloat());
        constraint->setOffsetX(input.readFloat() * _scale);
        constraint->setOffsetY(input.readFloat() * _scale);
        constraint->setOffsetScaleX(input.readFloat());
        constraint->setOffsetScaleY(input.readFloat());
        constraint->setOffsetShearY(input.readFloat());
        constraint->setRotateMix(input.readFloat());
        constraint->setTranslateMix(input.readFloat());
        constraint->setScaleMix(input.readFloat());
        constraint->setShearMix(input.readFloat());
        if (input.failed()) return truncated();
    }

    // Path constraints.
    const size_t pathCount = input.readCount(4);
    for (size_t i = 0; i < pathCount; ++i) {
        PathConstraintData* constraint = new PathConstraintData(input.readString());
        data.getPathConstraints().add(constraint);
        constraint->setOrder(input.readVarUInt());
        constraint->setSkinRequired(input.readBool());
        if (!readBoneList(input, data, constraint->getBones())) return false;
        // The target is an index into the slots, not the bones as for the other two constraint
        // kinds.
        constraint->setTarget(readItem(input, data.getSlots()));
        // Declarators in one declaration are evaluated from left to right, so this reads the three
        // modes in file order. Passing the reads as arguments of a single call would not guarantee
        // that.
        const uint32_t positionMode = input.readVarUInt(), spacingMode = input.readVarUInt(), rotateMode = input.readVarUInt();
        if (positionMode > PositionMode_Percent || spacingMode > SpacingMode_Percent || rotateMode > RotateMode_ChainScale)
            return fail("Path constraint mode out of range: ", constraint->getName().buffer());
        constraint->setPositionMode(static_cast<PositionMode>(positionMode));
        constraint->setSpacingMode(static_cast<SpacingMode>(spacingMode));
        constraint->setRotateMode(static_cast<RotateMode>(rotateMode));
        constraint->setOffsetRotation(input.readFloat());
        float position = input.readFloat();
        // Only a fixed position is a distance. With a scale of 0.5, a fixed 120 becomes 60, while
        // a percentage of 0.25 has to stay 0.25. The position timelines apply the same test.
        if (positionMode == PositionMode_Fixed) position *= _scale;
        constraint->setPosition(position);
        float spacing = input.readFloat();
        // Length and fixed spacing are distances and are scaled; percent spacing is a ratio and is
        // not. Keep this in step with the spacing timelines.
        if (spacingMode == SpacingMode_Length || spacingMode == SpacingMode_Fixed) spacing *= _scale;
        constraint->setSpacing(spacing);
        constraint->setRotateMix(input.readFloat());
        constraint->setTranslateMix(input.readFloat());
        if (input.failed()) return truncated();
    }

    // Skins: the default skin first (none when it lists no slot), then the others.
    Skin* defaultSkin = nullptr;
    if (!readSkin(input, data, true, defaultSkin)) return false;
    if (defaultSkin) {
        data.setDefaultSkin(defaultSkin);
        data.getSkins().add(defaultSkin);
    }
    // Does not count the default skin. When there is one it takes index 0 in the list, and the
    // deform timelines refer to skins by their place in that list, so the order of adding matters.
    const size_t skinCount = input.readCount(2);
    for (size_t i = 0; i < skinCount; ++i) {
        Skin* skin = nullptr;
        if (!readSkin(input, data, false, skin)) return false;
        data.getSkins().add(skin);
    }
    if (input.failed()) return truncated();

    // Events.
    const size_t eventCount = input.readCount(1 + 1 + 4 + 2);
    for (size_t i = 0; i < eventCount; ++i) {
        // Unlike the names of bones and slots, an event's name is a reference into the string
        // table.
        EventData* event = new EventData(readRef(input));
        data.getEvents().add(event);
        event->setIntValue(input.readVarInt(false));
        event->setFloatValue(input.readFloat());
        event->setStringValue(input.readString());
        event->setAudioPath(input.readString());
        // Volume and balance are in the file only for events with an audio path. The event
        // timeline makes the same test on this data, so the two must agree or the reads drift
        // apart.
        if (event->getAudioPath().buffer()) {
            event->setVolume(input.readFloat());
            event->setBalance(input.readFloat());
        }
        if (input.failed()) return truncated();
    }
    // A count cut short reads as zero items: the fault flag tells.
    return input.failed() ? truncated() : true;
}

// Keeps the file's order and any repeats. The order matters to a two-bone IK constraint, which
// treats its bones as parent and child.
bool BinaryReader::readBoneList(Input& input, SkeletonData& data, Vector<BoneData*>& bones) {
    const size_t count = input.readCount();
    for (size_t i = 0; i < count && !input.failed(); ++i)
        if (BoneData* bone = readItem(input, data.getBones())) bones.add(bone);
    return input.failed() ? truncated() : true;
}

// On success `out` is the new skin, or null for a default skin without slots; on failure it is
// null and an error is set. The caller adds the skin to the data.
bool BinaryReader::readSkin(Input& input, SkeletonData& data, bool defaultSkin, Skin*& out) {
    out = nullptr;
    size_t slotCount;
    Skin* skin;
    // The default skin's record begins directly with its slot count: no name is stored, and no
    // bones or constraints are listed for it.
    if (defaultSkin) {
        slotCount = input.readCount(2);
        if (input.failed()) return truncated();
        if (slotCount == 0) return true;
        skin = new Skin(String("default"));
    } else {
        skin = new Skin(readRef(input));
        if (!skin->getName().buffer()) {
            delete skin;
            return fail("Skin without a name");
        }
        // The count is read once, in the loop's initializer; reading it in the condition would
        // consume bytes on every pass. The bone, IK, transform and path lists follow one another
        // in this order in the file.
        for (size_t i = 0, n = input.readCount(); i < n && !input.failed(); ++i)
            if (BoneData* bone = readItem(input, data.getBones())) skin->getBones().add(bone);
        for (size_t i = 0, n = input.readCount(); i < n && !input.failed(); ++i)
            if (ConstraintData* constraint = readItem(input, data.getIkConstraints())) skin->getConstraints().add(constraint);
        for (size_t i = 0, n = input.readCount(); i < n && !input.failed(); ++i)
            if (ConstraintData* constraint = readItem(input, data.getTransformConstraints())) skin->getConstraints().add(constraint);
        for (size_t i = 0, n = input.readCount(); i < n && !input.failed(); ++i)
            if (ConstraintData* constraint = readItem(input, data.getPathConstraints())) skin->getConstraints().add(constraint);
        slotCount = input.readCount(2);
    }
    out = skin;
    // After a fault this calls truncated() for the message and makes `ok` false, so control passes
    // the loop and reaches the shared cleanup below.
    bool ok = !input.failed() || truncated();
    for (size_t i = 0; ok && i < slotCount; ++i) {
        const size_t slotIndex = readIndex(input, data.getSlots().size());
        const size_t attachmentCount = input.readCount(2);
        if (input.failed()) {
            ok = truncated();
            break;
        }
        for (size_t ii = 0; ok && ii < attachmentCount; ++ii) {
            const String key = readRef(input);
            // A key is required because it is what the attachment is stored and later looked up
            // under, and also the fallback for its own name.
            if (input.failed() || !key.buffer()) {
                ok = key.buffer() ? truncated() : fail("Skin attachment without a name");
                break;
            }
            Attachment* attachment = nullptr;
            ok = readAttachment(input, data, *skin, slotIndex, key, _nonessential, attachment);
            // The attachment is null, with ok still true, when the loader declined to create it.
            // The skin then has no entry under this key, and reading goes on with the next one.
            if (ok && attachment) skin->setAttachment(slotIndex, key, attachment);
        }
    }
    if (!ok) {
        // The caller has not added the skin to the data at this point, so nothing else would
        // release it.
        delete skin;
        out = nullptr;
    }
    return ok;
}

bool BinaryReader::readFloats(Input& input, size_t count, float scale, Vector<float>& out) {
    // The division keeps a huge count from overflowing and rejects it before any memory is
    // reserved: 10 remaining bytes allow 2 floats.
    if (count > input.remaining() / 4) return truncated();
    // Values are appended to what the list already holds, hence the sum.
    out.ensureCapacity(out.size() + count);
    for (size_t i = 0; i < count; ++i) out.add(input.readFloat() * scale);
    return true;
}

bool BinaryReader::readShorts(Input& input, Vector<unsigned short>& out) {
    const size_t count = input.readCount(2);
    if (input.failed()) return truncated();
    out.ensureCapacity(count);
    for (size_t i = 0; i < count; ++i) out.add(input.readShort());
    return true;
}

// Fills the vertex list in one of two layouts. Without weights it holds x, y pairs and the bone
// list stays empty. With weights the bone list holds, per vertex, a count followed by that many
// bone indices, and the vertex list holds x, y and weight for each of those.
bool BinaryReader::readVertices(Input& input, SkeletonData& data, VertexAttachment& attachment, size_t vertexCount) {
    // Two numbers per vertex, since this is the length of the computed world positions. It is the
    // same for weighted vertices, although their stored list is longer.
    const size_t verticesLength = vertexCount << 1;
    attachment.setWorldVerticesLength(verticesLength);
    if (!input.readBool()) return readFloats(input, verticesLength, _scale, attachment.getVertices());
    Vector<float>& weights = attachment.getVertices();
    Vector<size_t>& bones = attachment.getBones();
    const size_t boneCount = data.getBones().size();
    for (size_t i = 0; i < vertexCount; ++i) {
        // An influence takes at least 13 bytes: one for the bone index and twelve for three
        // floats. A vertex with two influences adds 3 entries to the bone list and 6 to the vertex
        // list.
        const size_t influences = input.readCount(1 + 12);
        if (input.failed()) return truncated();
        bones.add(influences);
        for (size_t ii = 0; ii < influences; ++ii) {
            const uint32_t boneIndex = input.readVarUInt();
            // Checked here because the index is later used to look up bones of the skeleton while
            // vertices are computed.
            if (boneIndex >= boneCount) return fail("Weighted vertex bone index out of range: ", attachment.getName().buffer());
            bones.add(boneIndex);
            weights.add(input.readFloat() * _scale);
            // Only the x and y offsets are scaled; the weight that follows is a share and must
            // stay as stored.
            weights.add(input.readFloat() * _scale);
            weights.add(input.readFloat());
        }
        if (input.failed()) return truncated();
    }
    return true;
}

// Returns true with `out` null when the loader declines an attachment. Even then the record has to
// be read to its end, because it carries no length by which it could be skipped. Vertex types read
// into a scratch object in that case; the others read their fields before asking the loader.
bool BinaryReader::readAttachment(Input& input, SkeletonData& data, Skin& skin, size_t slotIndex, const String& key,
                                  bool nonessential, Attachment*& out) {
    out = nullptr;
    const float scale = _scale;
    String name = readRef(input);
    // The name is stored only when it differs from the key, and the path in turn falls back to the
    // name. The loader therefore always receives both.
    if (!name.buffer()) name = key;
    const unsigned char type = input.readByte();
    if (input.failed()) return truncated();
    switch (type) {
        case AttachmentType_Region: {
            String path = readRef(input);
            if (!path.buffer()) path = name;
            // Read before the loader is called, so a truncated record needs no cleanup and a
            // declined region has already been consumed.
            const float rotation = input.readFloat(), x = input.readFloat(), y = input.readFloat();
            const float scaleX = input.readFloat(), scaleY = input.readFloat();
            const float width = input.readFloat(), height = input.readFloat();
            const uint32_t color = input.readUInt32();
            if (input.failed()) return truncated();
            RegionAttachment* region = _loader.newRegionAttachment(skin, name, path);
            if (!region) return true;
            region->setPath(path);
            region->setRotation(rotation);
            region->setX(x * scale);
            region->setY(y * scale);
            region->setScaleX(scaleX);
            region->setScaleY(scaleY);
            region->setWidth(width * scale);
            region->setHeight(height * scale);
            region->getColor().setFromRGBA8888(color);
            // Has to follow the setters above, since the corner offsets are computed from
            // position, rotation, scale and size. Calling it earlier would leave corners for the
            // old values.
            region->updateOffset();
            _loader.configureAttachment(region);
            out = region;
            return true;
        }
        case AttachmentType_Boundingbox: {
            const size_t vertexCount = input.readCount(8);
            if (input.failed()) return truncated();
            // Takes the data when the loader returns no box. It lives on the stack and goes away
            // with this block.
            BoundingBoxAttachment scratch(name);
            BoundingBoxAttachment* box = _loader.newBoundingBoxAttachment(skin, name);
            VertexAttachment& target = box ? *box : scratch;
            if (!readVertices(input, data, target, vertexCount)) {
                // Until `out` is set this function owns the box, so each failing exit deletes it.
                // Deleting null, when the scratch object was in use, does nothing.
                delete box;
                return false;
            }
            if (nonessential) readColor(input, box ? box->getColor() : scratch.getColor());
            if (input.failed()) {
                delete box;
                return truncated();
            }
            if (!box) return true;
            _loader.configureAttachment(box);
            out = box;
            return true;
        }
        case AttachmentType_Mesh: {
            String path = readRef(input);
            if (!path.buffer()) path = name;
            const uint32_t color = input.readUInt32();
            const size_t vertexCount = input.readCount(8);
            if (input.failed()) return truncated();
            if (vertexCount > maxMeshVertices) return fail("Mesh has more than 65535 vertices: ", name.buffer());
            MeshAttachment scratch(name);
            MeshAttachment* mesh = _loader.newMeshAttachment(skin, name, path);
            MeshAttachment& target = mesh ? *mesh : scratch;
            // The single exit for failures once the mesh exists: deletes it, if the loader made
            // one, and passes the result on. A return of false that skips this would leak the
            // mesh.
            const auto failWith = [&](bool result) {
                if (!result) delete mesh;
                return result;
            };
            target.setPath(path);
            target.getColor().setFromRGBA8888(color);
            // The scale is 1 because these are texture coordinates, not distances. Two per vertex
            // are read.
            if (!readFloats(input, vertexCount << 1, 1, target.getRegionUVs())) return failWith(false);
            if (!readShorts(input, target.getTriangles())) return failWith(false);
            Vector<unsigned short>& triangles = target.getTriangles();
            // After this check the triangles can index the vertex arrays without further tests:
            // with 4 vertices, an index of 4 is refused.
            for (size_t i = 0; i < triangles.size(); ++i)
                if (triangles[i] >= vertexCount) return failWith(fail("Mesh triangle index out of range: ", name.buffer()));
            // Drops an incomplete last triangle, so users can step through the list in threes: 8
            // indices become 6.
            if (triangles.size() % 3) triangles.setSize(triangles.size() - triangles.size() % 3, 0);
            if (!readVertices(input, data, target, vertexCount)) return failWith(false);
            const uint32_t hull = input.readVarUInt();  // vertices on the hull, at most all of them
            // Clamped to the vertex count and doubled, since the hull length counts coordinates: a
            // hull of 4 vertices is stored as 8.
            target.setHullLength(static_cast<int>(hull < vertexCount ? hull : vertexCount) * 2);
            if (nonessential) {
                if (!readShorts(input, target.getEdges())) return failWith(false);
                target.setWidth(input.readFloat() * scale);
                target.setHeight(input.readFloat() * scale);
            }
            if (input.failed()) return failWith(truncated());
            if (!mesh) return true;
            // Needs the region coordinates read above, so it comes after all reads have succeeded.
            mesh->updateUVs();
            _loader.configureAttachment(mesh);
            out = mesh;
            return true;
        }
        case AttachmentType_Linkedmesh: {
            String path = readRef(input);
            if (!path.buffer()) path = name;
            const uint32_t color = input.readUInt32();
            const String skinName = readRef(input);
            const String parent = readRef(input);
            const bool inheritDeform = input.readBool();
            float width = 0, height = 0;
            if (nonessential) {
                width = input.readFloat() * scale;
                height = input.readFloat() * scale;
            }
            // All fields are in by now, so neither a fault nor a declined mesh needs anything more
            // from the input.
            if (input.failed()) return truncated();
            if (!parent.buffer()) return fail("Linked mesh without a parent: ", name.buffer());
            MeshAttachment* mesh = _loader.newMeshAttachment(skin, name, path);
            if (!mesh) return true;
            mesh->setPath(path);
            mesh->getColor().setFromRGBA8888(color);
            mesh->setWidth(width);
            mesh->setHeight(height);
            // The record has no vertices, coordinates or triangles; they come from the parent
            // mesh, which may sit in a skin that has not been read yet. The names are therefore
            // noted for resolveLinkedMeshes, and configureAttachment is not called at this point.
            _linkedMeshes.add(new LinkedMesh{mesh, skinName, slotIndex, parent, inheritDeform});
            out = mesh;
            return true;
        }
        case AttachmentType_Path: {
            const bool closed = input.readBool(), constantSpeed = input.readBool();
            const size_t vertexCount = input.readCount(8);
            if (input.failed()) return truncated();
            PathAttachment scratch(name);
            PathAttachment* path = _loader.newPathAttachment(skin, name);
            PathAttachment& target = path ? *path : scratch;
            target.setClosed(closed);
            target.setConstantSpeed(constantSpeed);
            if (!readVertices(input, data, target, vertexCount) ||
                !readFloats(input, vertexCount / 3, scale, target.getLengths())) {
                delete path;
                return false;
            }
            if (nonessential) readColor(input, target.getColor());
            if (input.failed()) {
                delete path;
                return truncated();
            }
            if (!path) return true;
            _loader.configureAttachment(path);
            out = path;
            return true;
        }
        case AttachmentType_Point: {
            const float rotation = input.readFloat(), x = input.readFloat(), y = input.readFloat();
            uint32_t color = 0;
            if (nonessential) color = input.readUInt32();
            if (input.failed()) return truncated();
            PointAttachment* point = _loader.newPointAttachment(skin, name);
            if (!point) return true;
            point->setRotation(rotation);
            point->setX(x * scale);
            point->setY(y * scale);
            if (nonessential) point->getColor().setFromRGBA8888(color);
            _loader.configureAttachment(point);
            out = point;
            return true;
        }
        case AttachmentType_Clipping: {
            // Slots were all read before the skins, so the end slot can be any of them. It is null
            // only after a fault, which is checked before the slot is used.
            SlotData* endSlot = readItem(input, data.getSlots());
            const size_t vertexCount = input.readCount(8);
            if (input.failed()) return truncated();
            ClippingAttachment scratch(name);
            ClippingAttachment* clip = _loader.newClippingAttachment(skin, name);
            ClippingAttachment& target = clip ? *clip : scratch;
            target.setEndSlot(endSlot);
            if (!readVertices(input, data, target, vertexCount)) {
                delete clip;
                return false;
            }
            if (nonessential) readColor(input, target.getColor());
            if (input.failed()) {
                delete clip;
                return truncated();
            }
            if (!clip) return true;
            _loader.configureAttachment(clip);
            out = clip;
            return true;
        }
        default:
            // An unknown type cannot be skipped, because the length of its record is unknown.
            return fail("Unknown attachment type in skin: ", key.buffer());
    }
}

// ---- Animations ----

namespace {

// The values in these four lists are the kind bytes of the file. Their order is part of the
// format, and the range checks rely on the last name in a list being its largest value.
enum SlotTimelineKind { SlotAttachment = 0, SlotColor, SlotTwoColor };
enum BoneTimelineKind { BoneRotate = 0, BoneTranslate, BoneScale, BoneShear };
enum PathTimelineKind { PathPosition = 0, PathSpacing, PathMix };
enum CurveKind { CurveLinear = 0, CurveStepped, CurveBezier };

// The top byte is ignored and alpha is 1. The two-colour timeline uses this for the dark colour.
Color rgb888(uint32_t rgb) {
    return Color(((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, 1);
}

}  // namespace

// The file has no curve for the last frame, as there is no following frame to move towards;
// reading one would consume the next record's first byte. A read past the end yields 0, taken as
// linear, so true does not prove that the input was intact.
bool BinaryReader::readCurve(Input& input, CurveTimeline& timeline, size_t frameIndex, size_t frameCount) {
    if (frameIndex + 1 >= frameCount) return true;
    switch (input.readByte()) {
        case CurveLinear:
            return true;
        case CurveStepped:
            timeline.setStepped(frameIndex);
            return true;
        case CurveBezier: {
            const float cx1 = input.readFloat(), cy1 = input.readFloat(), cx2 = input.readFloat(), cy2 = input.readFloat();
            // Stores the two control points of the curve between this frame and the next one.
            // Linear frames need no call, as nothing is stored for them.
            timeline.setCurve(frameIndex, cx1, cy1, cx2, cy2);
            return true;
        }
        default:
            return fail("Unknown curve type in an animation");
    }
}

bool BinaryReader::readAnimations(Input& input, SkeletonData& data) {
    // The bound is one byte for the name and one for each of the eight counts that even an empty
    // animation has: slots, bones, three constraint kinds, deform skins, draw order and events.
    const size_t count = input.readCount(1 + 8);
    for (size_t i = 0; i < count; ++i) {
        const String name = input.readString();
        if (input.failed()) return truncated();
        if (!readAnimation(input, name, data)) return false;
    }
    return input.failed() ? truncated() : true;
}

bool BinaryReader::readAnimation(Input& input, const String& name, SkeletonData& data) {
    Vector<Timeline*> timelines;
    float duration = 0;
    // The calls stop at the first failure and otherwise run in file order. All of them share the
    // list and the duration.
    if (!readSlotTimelines(input, data, timelines, duration) || !readBoneTimelines(input, data, timelines, duration) ||
        !readConstraintTimelines(input, data, timelines, duration) ||
        !readDeformTimelines(input, data, timelines, duration) ||
        !readDrawOrderAndEvents(input, data, timelines, duration)) {
        // The list holds the finished timelines and the one being read when the failure happened,
        // which is why the readers put an unfinished timeline into it.
        deleteAll(timelines);
        // Some readers return false on a fault without a message, so it is set here. It then gets
        // the animation's name in front, for example "Animation walk: Unknown curve type in an
        // animation".
        if (input.failed()) truncated();
        const String reason = _error;
        _error = String("Animation ");
        _error.append(name.buffer() ? name.buffer() : "").append(": ").append(reason);
        return false;
    }
    data.getAnimations().add(new Animation(name, timelines, duration));
    return true;
}

// A slot has a list of timelines, each opened by a kind byte. The inner loop stops on a fault, and
// the check after it turns that into an error before the next slot.
bool BinaryReader::readSlotTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration) {
    const size_t slotCount = input.readCount(2);
    for (size_t i = 0; i < slotCount; ++i) {
        const size_t slotIndex = readIndex(input, data.getSlots().size());
        const size_t timelineCount = input.readCount(2);
        for (size_t t = 0; t < timelineCount && !input.failed(); ++t) {
            const unsigned char kind = input.readByte();
            switch (kind) {
                case SlotAttachment: {
                    const size_t frameCount = input.readCount(4 + 1);
                    // Not put on the list while it is read, unlike the others: this loop has no
                    // early return. Adding one would mean deleting the timeline first.
                    AttachmentTimeline* timeline = new AttachmentTimeline(static_cast<int>(frameCount));
                    timeline->setSlotIndex(slotIndex);
                    for (size_t frame = 0; frame < frameCount; ++frame) {
                        const float time = input.readFloat();
                        timeline->setFrame(static_cast<int>(frame), time, readRef(input));
                    }
                    SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
                    break;
                }
                case SlotColor: {
                    // Eight bytes per frame, time and colour. The curve byte is left out of the
                    // minimum because the last frame has none.
                    const size_t frameCount = input.readCount(4 + 4);
                    ColorTimeline* timeline = new ColorTimeline(static_cast<int>(frameCount));
                    timelines.add(timeline);  // owned while it is read
                    timeline->setSlotIndex(static_cast<int>(slotIndex));
                    for (size_t frame = 0; frame < frameCount; ++frame) {
                        const float time = input.readFloat();
                        Color color;
                        color.setFromRGBA8888(input.readUInt32());
                        timeline->setFrame(static_cast<int>(frame), time, color.r, color.g, color.b, color.a);
                        if (!readCurve(input, *timeline, frame, frameCount)) return false;
                    }
                    // Nothing else was added during the loop, so the last entry is this timeline.
                    // It leaves the list before keepTimeline is given both the timeline and the
                    // list, and the other readers follow the same pattern.
                    timelines.removeAt(timelines.size() - 1);
                    SkeletonReader::keepTimeline(timeline, timeline->frames(), ColorTimeline::ENTRIES, timelines, duration);
                    break;
                }
                case SlotTwoColor: {
                    const size_t frameCount = input.readCount(4 + 8);
                    TwoColorTimeline* timeline = new TwoColorTimeline(static_cast<int>(frameCount));
                    timelines.add(timeline);
                    timeline->setSlotIndex(static_cast<int>(slotIndex));
                    for (size_t frame = 0; frame < frameCount; ++frame) {
                        // A frame holds the time, the light colour with alpha and then the dark
                        // colour, whose alpha is not used.
                        const float time = input.readFloat();
                        Color light;
                        light.setFromRGBA8888(input.readUInt32());
                        const Color dark = rgb888(input.readUInt32());
                        timeline->setFrame(static_cast<int>(frame), time, light.r, light.g, light.b, light.a, dark.r,
                                           dark.g, dark.b);
                        if (!readCurve(input, *timeline, frame, frameCount)) return false;
                    }
                    timelines.removeAt(timelines.size() - 1);
                    SkeletonReader::keepTimeline(timeline, timeline->frames(), TwoColorTimeline::ENTRIES, timelines, duration);
                    break;
                }
                default:
                    return fail("Unknown slot timeline type");
            }
        }
        if (input.failed()) return truncated();
    }
    return !input.failed();
}

bool BinaryReader::readBoneTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines, float& duration) {
    const size_t boneCount = input.readCount(2);
    for (size_t i = 0; i < boneCount; ++i) {
        const int boneIndex = static_cast<int>(readIndex(input, data.getBones().size()));
        const size_t timelineCount = input.readCount(2);
        // On a fault readCount gives 0, so a bad bone index or count normally skips this loop and
        // is reported by the check after it.
        for (size_t t = 0; t < timelineCount && !input.failed(); ++t) {
            const unsigned char kind = input.readByte();
            if (kind == BoneRotate) {
                const size_t frameCount = input.readCount(4 + 4);
                RotateTimeline* timeline = new RotateTimeline(static_cast<int>(frameCount));
                timelines.add(timeline);
                timeline->setBoneIndex(boneIndex);
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    const float time = input.readFloat(), angle = input.readFloat();
                    timeline->setFrame(static_cast<int>(frame), time, angle);
                    if (!readCurve(input, *timeline, frame, frameCount)) return false;
                }
                timelines.removeAt(timelines.size() - 1);
                SkeletonReader::keepTimeline(timeline, timeline->frames(), RotateTimeline::ENTRIES, timelines, duration);
                continue;
            }
            if (kind > BoneShear) return fail("Unknown bone timeline type");
            const size_t frameCount = input.readCount(4 + 8);
            const int frames = static_cast<int>(frameCount);
            // Scale and shear timelines are handled through the translate type: all three have
            // frames of a time and two values, so one loop serves them.
            TranslateTimeline* timeline;
            if (kind == BoneTranslate)
                timeline = new TranslateTimeline(frames);
            else if (kind == BoneScale)
                timeline = new ScaleTimeline(frames);
            else
                timeline = new ShearTimeline(frames);
            timelines.add(timeline);
            // Only translation is a distance. Scale factors and shear angles keep their stored
            // values, whatever the loader's scale.
            const float scale = kind == BoneTranslate ? _scale : 1;
            timeline->setBoneIndex(boneIndex);
            for (size_t frame = 0; frame < frameCount; ++frame) {
                const float time = input.readFloat(), x = input.readFloat(), y = input.readFloat();
                timeline->setFrame(static_cast<int>(frame), time, x * scale, y * scale);
                if (!readCurve(input, *timeline, frame, frameCount)) return false;
            }
            timelines.removeAt(timelines.size() - 1);
            SkeletonReader::keepTimeline(timeline, timeline->frames(), TranslateTimeline::ENTRIES, timelines, duration);
        }
        if (input.failed()) return truncated();
    }
    return !input.failed();
}

bool BinaryReader::readConstraintTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines,
                                           float& duration) {
    const size_t ikCount = input.readCount(2);
    for (size_t i = 0; i < ikCount; ++i) {
        const int index = static_cast<int>(readIndex(input, data.getIkConstraints().size()));
        // At least 15 bytes per frame: three floats, then one byte each for bend, compress and
        // stretch.
        const size_t frameCount = input.readCount(4 * 3 + 3);
        if (input.failed()) return truncated();
        IkConstraintTimeline* timeline = new IkConstraintTimeline(static_cast<int>(frameCount));
        timelines.add(timeline);
        timeline->setIkConstraintIndex(index);
        for (size_t frame = 0; frame < frameCount; ++frame) {
            // Softness is a distance and is scaled, as in the constraint's setup value; time and
            // mix are not.
            const float time = input.readFloat(), mix = input.readFloat(), softness = input.readFloat() * _scale;
            const int bend = input.readSByte();
            const bool compress = input.readBool(), stretch = input.readBool();
            timeline->setFrame(static_cast<int>(frame), time, mix, softness, bend, compress, stretch);
            if (!readCurve(input, *timeline, frame, frameCount)) return false;
        }
        timelines.removeAt(timelines.size() - 1);
        SkeletonReader::keepTimeline(timeline, timeline->frames(), IkConstraintTimeline::ENTRIES, timelines, duration);
    }
    const size_t transformCount = input.readCount(2);
    for (size_t i = 0; i < transformCount; ++i) {
        const int index = static_cast<int>(readIndex(input, data.getTransformConstraints().size()));
        const size_t frameCount = input.readCount(4 * 5);
        if (input.failed()) return truncated();
        TransformConstraintTimeline* timeline = new TransformConstraintTimeline(static_cast<int>(frameCount));
        timelines.add(timeline);
        timeline->setTransformConstraintIndex(index);
        for (size_t frame = 0; frame < frameCount; ++frame) {
            float v[5];
            // Filled one element at a time in file order, the time first and four mix values after
            // it. Writing the reads as call arguments would leave their order open.
            for (float& value : v) value = input.readFloat();
            timeline->setFrame(frame, v[0], v[1], v[2], v[3], v[4]);
            if (!readCurve(input, *timeline, frame, frameCount)) return false;
        }
        timelines.removeAt(timelines.size() - 1);
        SkeletonReader::keepTimeline(timeline, timeline->frames(), TransformConstraintTimeline::ENTRIES, timelines, duration);
    }
    const size_t pathCount = input.readCount(2);
    for (size_t i = 0; i < pathCount; ++i) {
        const size_t index = readIndex(input, data.getPathConstraints().size());
        const size_t timelineCount = input.readCount(2);
        if (input.failed()) return truncated();
        // Needed for its modes, which decide on the scaling below. The reference is taken after
        // the fault check, since a failed index is a placeholder 0 and the list may be empty.
        PathConstraintData& constraint = *data.getPathConstraints()[index];
        for (size_t t = 0; t < timelineCount; ++t) {
            const unsigned char kind = input.readByte();
            // Handled first because its frames have two values after the time, while position and
            // spacing have one and share the code below.
            if (kind == PathMix) {
                const size_t frameCount = input.readCount(4 * 3);
                PathConstraintMixTimeline* timeline = new PathConstraintMixTimeline(static_cast<int>(frameCount));
                timelines.add(timeline);
                timeline->setPathConstraintIndex(static_cast<int>(index));
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    const float time = input.readFloat(), rotate = input.readFloat(), translate = input.readFloat();
                    timeline->setFrame(static_cast<int>(frame), time, rotate, translate);
                    if (!readCurve(input, *timeline, frame, frameCount)) return false;
                }
                timelines.removeAt(timelines.size() - 1);
                SkeletonReader::keepTimeline(timeline, timeline->frames(), PathConstraintMixTimeline::ENTRIES, timelines, duration);
                continue;
            }
            if (kind > PathMix) return fail("Unknown path constraint timeline type");
            float scale = 1;
            if (kind == PathSpacing) {
                if (constraint.getSpacingMode() == SpacingMode_Length || constraint.getSpacingMode() == SpacingMode_Fixed)
                    scale = _scale;
            } else if (constraint.getPositionMode() == PositionMode_Fixed) {
                scale = _scale;
            }
            const size_t frameCount = input.readCount(4 * 2);
            PathConstraintPositionTimeline* timeline;
            if (kind == PathSpacing)
                timeline = new PathConstraintSpacingTimeline(static_cast<int>(frameCount));
            else
                timeline = new PathConstraintPositionTimeline(static_cast<int>(frameCount));
            timelines.add(timeline);
            timeline->setPathConstraintIndex(static_cast<int>(index));
            for (size_t frame = 0; frame < frameCount; ++frame) {
                const float time = input.readFloat(), value = input.readFloat();
                timeline->setFrame(static_cast<int>(frame), time, value * scale);
                if (!readCurve(input, *timeline, frame, frameCount)) return false;
            }
            timelines.removeAt(timelines.size() - 1);
            SkeletonReader::keepTimeline(timeline, timeline->frames(), PathConstraintPositionTimeline::ENTRIES, timelines, duration);
        }
    }
    return input.failed() ? truncated() : true;
}

// Walks skins, then slots, then attachments. Keys are matched to attachments already in the skins,
// which is why linked meshes are resolved first: their own records bring no vertices to check a
// key against.
bool BinaryReader::readDeformTimelines(Input& input, SkeletonData& data, Vector<Timeline*>& timelines,
                                       float& duration) {
    const size_t skinCount = input.readCount(2);
    Vector<float> values, key;
    for (size_t i = 0; i < skinCount; ++i) {
        Skin* skin = readItem(input, data.getSkins());
        const size_t slotCount = input.readCount(2);
        if (input.failed()) return truncated();
        for (size_t s = 0; s < slotCount; ++s) {
            const size_t slotIndex = readIndex(input, data.getSlots().size());
            const size_t attachmentCount = input.readCount(2);
            if (input.failed()) return truncated();
            for (size_t a = 0; a < attachmentCount; ++a) {
                const String attachmentName = readRef(input);
                const size_t frameCount = input.readCount(4 + 1);
                if (input.failed()) return truncated();
                Attachment* attachment = skin->getAttachment(slotIndex, attachmentName);
                // A missing attachment is allowed, but one of a type without vertices is an error.
                // The test also makes the cast below valid; null passes through it as null.
                if (attachment && !isInstanceOf<VertexAttachment>(attachment))
                    return fail("Deform attachment has no vertices: ", attachmentName.buffer());
                // Keys of an attachment the loader left out are read and dropped.
                VertexAttachment* vertices = static_cast<VertexAttachment*>(attachment);
                // Created even when the attachment is missing, because readCurve needs a timeline
                // to write to. In that case it is deleted once its frames have been consumed.
                DeformTimeline* timeline = new DeformTimeline(static_cast<int>(frameCount));
                timelines.add(timeline);
                timeline->setSlotIndex(static_cast<int>(slotIndex));
                timeline->setAttachment(vertices);
                for (size_t frame = 0; frame < frameCount; ++frame) {
                    const float time = input.readFloat();
                    const size_t count = input.readCount(4);
                    size_t start = 0;
                    // Cleared for each frame, as the list is shared by all keys read here and
                    // would otherwise still hold the previous frame's values.
                    values.clear();
                    if (count > 0) {
                        // The start offset is in the file only when the frame has values. Reading
                        // it for an empty frame would consume the curve byte instead.
                        start = input.readVarUInt();
                        for (size_t v = 0; v < count; ++v) values.add(input.readFloat());
                    }
                    if (input.failed()) return truncated();
                    if (vertices) {
                        // The values are passed on unscaled together with the scale. The check
                        // against the attachment's vertices happens there too, and a false result
                        // ends the animation.
                        if (!SkeletonReader::deformKey(*vertices, start, values.buffer(), values.size(), _scale, key))
                            return fail("Deform vertices out of range: ", attachmentName.buffer());
                        timeline->setFrame(static_cast<int>(frame), time, key);
                    }
                    if (!readCurve(input, *timeline, frame, frameCount)) return false;
                }
                timelines.removeAt(timelines.size() - 1);
                if (vertices)
                    SkeletonReader::keepTimeline(timeline, timeline->frames(), 1, timelines, duration);
                else
                    delete timeline;
            }
        }
    }
    return input.failed() ? truncated() : true;
}

bool BinaryReader::readDrawOrderAndEvents(Input& input, SkeletonData& data, Vector<Timeline*>& timelines,
                                          float& duration) {
    // The file has one draw order timeline and one event timeline per animation. When a count is 0
    // no timeline is created.
    const size_t drawOrderCount = input.readCount(4 + 1);
    if (drawOrderCount > 0) {
        DrawOrderTimeline* timeline = new DrawOrderTimeline(static_cast<int>(drawOrderCount));
        timelines.add(timeline);
        const size_t slotCount = data.getSlots().size();
        Vector<int> slots, offsets, drawOrder;
        for (size_t frame = 0; frame < drawOrderCount; ++frame) {
            const float time = input.readFloat();
            const size_t offsetCount = input.readCount(2);
            slots.clear();
            offsets.clear();
            for (size_t o = 0; o < offsetCount && !input.failed(); ++o) {
                slots.add(static_cast<int>(readIndex(input, slotCount)));
                // Read as plain bits: a negative offset takes five bytes, with 0xffffffff giving
                // -1.
                offsets.add(input.readVarInt(true));
            }
            if (input.failed()) return truncated();
            // A frame stores only the slots that move, each with its offset; this turns them into
            // a full order for all slots. Offsets that do not fit are refused, so a bad frame is
            // not stored.
            if (!SkeletonReader::drawOrderFromOffsets(slotCount, slots, offsets, drawOrder))
                return fail("Draw order offsets out of range or order");
            timeline->setFrame(frame, time, drawOrder);
        }
        timelines.removeAt(timelines.size() - 1);
        SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
    }
    // Eleven bytes at least: time, event index, integer, float and the flag that tells whether a
    // string follows.
    const size_t eventCount = input.readCount(4 + 1 + 1 + 4 + 1);
    if (eventCount > 0) {
        EventTimeline* timeline = new EventTimeline(static_cast<int>(eventCount));
        timelines.add(timeline);
        for (size_t frame = 0; frame < eventCount; ++frame) {
            const float time = input.readFloat();
            EventData* eventData = readItem(input, data.getEvents());
            // Must precede the next line, which dereferences the event data; it is null after a
            // bad index.
            if (input.failed()) return truncated();
            Event* event = new Event(time, *eventData);
            event->setIntValue(input.readVarInt(false));
            event->setFloatValue(input.readFloat());
            // The event's own text follows only when the flag is set; otherwise the default text
            // from the event data is used and nothing more is read.
            event->setStringValue(input.readBool() ? input.readString() : eventData->getStringValue());
            if (eventData->getAudioPath().buffer()) {
                event->setVolume(input.readFloat());
                event->setBalance(input.readFloat());
            }
            // Handed over before the fault check, so the early return below does not leave the
            // event held by this local pointer alone.
            timeline->setFrame(frame, event);
            if (input.failed()) return truncated();
        }
        timelines.removeAt(timelines.size() - 1);
        SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
    }
    return input.failed() ? truncated() : true;
}

}  // namespace

// Returns null with the error set when the file cannot be read or parsed; in the second case
// readSkeletonData has already written the message.
SkeletonData* SkeletonBinary::readSkeletonDataFile(const String& path) {
    int length = 0;
    char* binary = SpineExtension::readFile(path, &length);
    if (!binary) {
        fail("Unable to read skeleton file: ", path.buffer() ? path.buffer() : "");
        return nullptr;
    }
    SkeletonData* data = readSkeletonData(reinterpret_cast<const unsigned char*>(binary), length);
    // Releases the bytes after success and failure alike, through the same extension that supplied
    // them. Parsing is finished, so no Input points into them any more.
    SpineExtension::free(binary, __FILE__, __LINE__);
    return data;
}

SkeletonData* SkeletonBinary::readSkeletonData(const unsigned char* binary, int length) {
    _error = String("");
    // Drops records left from an earlier call, whose mesh pointers do not belong to the skeleton
    // about to be read.
    clearLinkedMeshes();
    if (!binary || length <= 0) {
        fail("Skeleton file is empty");
        return nullptr;
    }
    Input input(binary, static_cast<size_t>(length));
    SkeletonData* data = new SkeletonData();
    BinaryReader reader(*_attachmentLoader, _scale, _linkedMeshes, _error);
    // The order is essential: the first step collects the linked meshes, the second completes
    // them, and the third continues in the input where the first stopped. The first failure skips
    // the remaining steps.
    if (!reader.read(input, *data) || !resolveLinkedMeshes(*data) || !reader.readAnimations(input, *data)) {
        // The records point to meshes from the skeleton being discarded, so they are dropped
        // before the data is deleted.
        clearLinkedMeshes();
        delete data;
        return nullptr;
    }
    _error = String("");
    return data;
}

}  // namespace spine
