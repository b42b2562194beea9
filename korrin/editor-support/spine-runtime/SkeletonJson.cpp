/*
 * Builds a SkeletonData from JSON text and supplies the steps SkeletonReader offers to its
 * readers, such as linked mesh resolving and draw order decoding. readSkeletonData parses the
 * text, then JsonReader fills bones, slots, constraints, skins and events in that order, since
 * later parts look up earlier ones by name. Linked meshes are tied to their parents next, and
 * animations come last because deform keys need finished vertices. A step that fails writes the
 * shared error text and returns false, which ends the read and deletes the partly built data.
 */
#include <rapidjson/document.h>

#include <cstdlib>
#include <string>

#include "korrin/editor-support/spine-runtime/SkeletonReader.h"

namespace spine {

// ---- SkeletonReader ----

SkeletonReader::SkeletonReader(Atlas* atlas) : _attachmentLoader(new AtlasAttachmentLoader(atlas)), _ownsLoader(true) {}

// ownsLoader decides who deletes the loader: with true the destructor does, with false the caller
// keeps it and must let it outlive this reader.
SkeletonReader::SkeletonReader(AttachmentLoader* attachmentLoader, bool ownsLoader)
    : _attachmentLoader(attachmentLoader), _ownsLoader(ownsLoader) {}

// Frees the linked mesh records that a read may have left behind, and the loader only when it is
// owned.
SkeletonReader::~SkeletonReader() {
    clearLinkedMeshes();
    if (_ownsLoader) delete _attachmentLoader;
}

// Replaces the previous error with message and, if given, detail. It returns false so that a
// caller can report and leave in one statement.
bool SkeletonReader::fail(const char* message, const char* detail) {
    _error = String(message);
    if (detail) _error.append(detail);
    return false;
}

bool SkeletonReader::isReadableVersion(const String& version) {
    if (!version.buffer()) return true;  // files without a version string are read as 3.8
    // The dot in the prefix matters: "3.8.99" and a bare "3.8" pass, while "3.80" is refused.
    return std::strncmp(version.buffer(), "3.8.", 4) == 0 || std::strcmp(version.buffer(), "3.8") == 0;
}

// Deletes the records only. The meshes they point to belong to the skins they were stored in.
void SkeletonReader::clearLinkedMeshes() { deleteAll(_linkedMeshes); }

// Connects each linked mesh to its parent once the skins are complete, because a parent may stand
// later in the file or in another skin. On failure the remaining records stay in the list, and
// readSkeletonData clears them.
bool SkeletonReader::resolveLinkedMeshes(SkeletonData& data) {
    for (size_t i = 0; i < _linkedMeshes.size(); ++i) {
        LinkedMesh& linked = *_linkedMeshes[i];
        // A record without a skin name looks for its parent in the default skin, which is null
        // when the file has no skin called "default"; that case is reported below.
        Skin* skin = linked.skin.buffer() ? data.findSkin(linked.skin) : data.getDefaultSkin();
        if (!skin) return fail("Skin not found: ", linked.skin.buffer());
        Attachment* parent = skin->getAttachment(linked.slotIndex, linked.parent);
        // The type check comes before the cast, since the name may belong to a region, a box or
        // another attachment that has no mesh data.
        if (!isInstanceOf<MeshAttachment>(parent)) return fail("Parent mesh not found: ", linked.parent.buffer());
        MeshAttachment* parentMesh = static_cast<MeshAttachment*>(parent);
        // With inheritDeform the mesh takes its parent as deform attachment; otherwise it is its
        // own.
        linked.mesh->setDeformAttachment(linked.inheritDeform ? parentMesh : linked.mesh);
        linked.mesh->setParentMesh(parentMesh);
        // readAttachment returned before reading UVs for a linked mesh, so they can be worked out
        // only now that the parent is set. The loader's configure step was put off for the same
        // reason.
        linked.mesh->updateUVs();
        _attachmentLoader->configureAttachment(linked.mesh);
    }
    clearLinkedMeshes();
    return true;
}

// Takes ownership of the timeline: it goes into timelines or, when it has no complete key, is
// deleted. entries is how many floats one key takes up in frames. The duration grows to the time
// of the last key, so after several calls it holds the latest one.
void SkeletonReader::keepTimeline(Timeline* timeline, const Vector<float>& frames, int entries,
                                  Vector<Timeline*>& timelines, float& duration) {
    // frames belongs to the timeline, so it must not be read after the delete; returning at once
    // ensures that.
    if (frames.size() < static_cast<size_t>(entries)) {
        delete timeline;
        return;
    }
    timelines.add(timeline);
    // The time is the first float of a key, so the last key's time lies entries places before the
    // end. With 3 entries per key and 6 floats, it is frames[3].
    const float last = frames[frames.size() - static_cast<size_t>(entries)];
    if (last > duration) duration = last;
}

// The number of floats in one deform key. Weighted vertices are stored as x, y and weight for each
// influence, and only x and y can be deformed: 9 stored floats are 3 influences and give 6.
size_t SkeletonReader::deformLength(VertexAttachment& attachment) {
    const size_t length = attachment.getVertices().size();
    return attachment.getBones().size() ? length / 3 * 2 : length;
}

// Expands a deform key, which lists only a changed run of floats, to full length in out. It
// returns false and leaves out untouched when the run does not fit the attachment.
bool SkeletonReader::deformKey(VertexAttachment& attachment, size_t start, const float* values, size_t count,
                               float scale, Vector<float>& out) {
    const size_t length = deformLength(attachment);
    // start is tested first so that length - start cannot wrap below zero. With length 8 and start
    // 6, a count of 2 passes and 3 is refused.
    if (start > length || count > length - start) return false;
    // Weighted attachments get plain offsets on top of zeros; unweighted ones get finished
    // positions, setup plus offset. With setup x 10, value 2 and scale 0.5, the key holds 1 when
    // weighted and 11 when not.
    const bool weighted = attachment.getBones().size() > 0;
    out.clear();
    if (weighted)
        out.setSize(length, 0);
    else
        out.clearAndAddAll(attachment.getVertices());
    // The setup vertices were scaled when they were read, so the offsets need the same factor
    // before they are added.
    for (size_t i = 0; i < count; ++i) out[start + i] += values[i] * scale;
    return true;
}

// Turns a list of moved slots into a full draw order, where drawOrder[place] is a slot index.
// Moved slots are placed first and the others fill the gaps in their old order. With 4 slots and
// slot 0 moved by 2, slot 0 lands at place 2, the others are 1, 2, 3, and the result is 1, 2, 0,
// 3.
bool SkeletonReader::drawOrderFromOffsets(size_t slotCount, const Vector<int>& slots, const Vector<int>& offsets,
                                          Vector<int>& drawOrder) {
    // More moves than slots would make the subtraction for the capacity below wrap, so this check
    // has to come first.
    if (slots.size() != offsets.size() || slots.size() > slotCount) return false;
    drawOrder.clear();
    // -1 marks a free place; it can't clash with a slot index, as those start at 0.
    drawOrder.setSize(slotCount, -1);
    Vector<int> unchanged;
    unchanged.ensureCapacity(slotCount - slots.size());
    long original = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        const long slot = slots[i];
        // original is already one past the last moved slot, so this demands strictly rising slots:
        // a repeated or earlier slot is refused.
        if (slot < original || slot >= static_cast<long>(slotCount)) return false;
        while (original != slot) unchanged.add(static_cast<int>(original++));
        // The offset counts from the slot's setup place. A target outside the list, or one already
        // taken by another move, makes the key invalid.
        const long place = original + offsets[i];
        if (place < 0 || place >= static_cast<long>(slotCount) || drawOrder[static_cast<size_t>(place)] != -1)
            return false;
        drawOrder[static_cast<size_t>(place)] = static_cast<int>(original++);
    }
    while (original < static_cast<long>(slotCount)) unchanged.add(static_cast<int>(original++));
    // Filling runs from the back, taking the unmoved slots from last to first, which keeps their
    // relative order. The moves took distinct places, so the number of free places equals the
    // number of unmoved slots and next stops exactly at 0.
    size_t next = unchanged.size();
    for (size_t i = slotCount; i-- > 0;)
        if (drawOrder[i] == -1) drawOrder[i] = unchanged[--next];
    return true;
}

// ---- SkeletonJson ----

namespace {

using Json = rapidjson::Value;

// Returns null both for an absent key and for a value that is not an object, so the getters below
// can be called on any JSON value and then give their fallbacks. The pointer leads into the parsed
// document and is valid only as long as that is.
const Json* member(const Json& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// A value of the wrong type counts as absent: "x": "5" gives the fallback, not 5 and not an error.
float getFloat(const Json& object, const char* key, float fallback) {
    const Json* value = member(object, key);
    return value && value->IsNumber() ? static_cast<float>(value->GetDouble()) : fallback;
}

int getInt(const Json& object, const char* key, int fallback) {
    const Json* value = member(object, key);
    if (!value || !value->IsNumber()) return fallback;
    const double number = value->GetDouble();
    // The range is checked on the double because converting an out-of-range value to int is
    // undefined. The negated form also catches NaN. Values inside the range lose their fraction,
    // so 2.9 becomes 2.
    if (!(number > -2147483648.0 && number < 2147483648.0)) return fallback;
    return static_cast<int>(number);
}

bool getBool(const Json& object, const char* key, bool fallback) {
    const Json* value = member(object, key);
    return value && value->IsBool() ? value->GetBool() : fallback;
}

// No buffer when the key is absent or not a string.
String getString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->IsString()) return String();
    // The length is passed along because a JSON string may contain a zero character, at which a
    // plain C string would end.
    return String(value->GetString(), value->GetStringLength());
}

// Differs from the version above only in what a missing or non-string value gives; use the other
// one where absence has to be told apart from a given string.
String getString(const Json& object, const char* key, const String& fallback) {
    const Json* value = member(object, key);
    if (!value || !value->IsString()) return fallback;
    return String(value->GetString(), value->GetStringLength());
}

// Reads the two hex digits at position index and maps 0 to 255 onto 0 to 1. "80" is 128 and gives
// about 0.502. A pair that would run past the end counts as 1.
float hexByte(const char* text, size_t index, size_t length) {
    if (index * 2 + 1 >= length) return 1;
    char digits[3] = {text[index * 2], text[index * 2 + 1], 0};
    return static_cast<float>(std::strtoul(digits, nullptr, 16)) / 255.0f;
}

// Accepts RRGGBB or RRGGBBAA. Without the last pair alpha becomes 1, so "ff0000" is opaque red.
// Text shorter than six characters leaves the colour as it was, so the caller's starting colour is
// the fallback.
void setColor(Color& color, const String& hex) {
    const size_t length = hex.length();
    if (length < 6) return;
    color.set(hexByte(hex.buffer(), 0, length), hexByte(hex.buffer(), 1, length), hexByte(hex.buffer(), 2, length),
              length >= 8 ? hexByte(hex.buffer(), 3, length) : 1);
}

// Looks the string up in names and stores its index as the enum value. An absent key succeeds and
// leaves out alone, so callers set their default first; a non-string or an unknown name returns
// false. The array size N is deduced, which keeps the loop in step with the table.
template <typename Enum, size_t N>
bool enumValue(const Json& object, const char* key, const char* const (&names)[N], Enum& out) {
    const Json* value = member(object, key);
    if (!value) return true;
    if (!value->IsString()) return false;
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(value->GetString(), names[i]) == 0) {
            out = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// This table and the three below must list their names in the order of the enum entries, since the
// index found is cast to the enum.
const char* const transformModeNames[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                          "noScaleOrReflection"};
const char* const blendModeNames[] = {"normal", "additive", "multiply", "screen"};
const char* const positionModeNames[] = {"fixed", "percent"};
const char* const spacingModeNames[] = {"length", "fixed", "percent"};
const char* const rotateModeNames[] = {"tangent", "chain", "chainScale"};

// Triangle indices are stored as unsigned short. With at most 65535 vertices the highest index is
// 65534, which fits.
constexpr size_t maxMeshVertices = 65535;

// Does the work of one read. It keeps references to the loader, the linked mesh list and the error
// text of the SkeletonJson that created it, so it must not outlive that object. The methods return
// false after setting the error, and the callers pass that on.
class JsonReader {
public:
    JsonReader(SkeletonJson& owner, AttachmentLoader& loader, float scale, Vector<LinkedMesh*>& linkedMeshes,
               String& error)
        : _loader(loader), _scale(scale), _linkedMeshes(linkedMeshes), _error(error) {
        (void)owner;
    }

    bool read(const Json& root, SkeletonData& data);
    // After the linked meshes are resolved.
    bool readAnimations(const Json& root, SkeletonData& data);

private:
    bool fail(const char* message, const char* detail = nullptr) {
        _error = String(message);
        if (detail) _error.append(detail);
        return false;
    }
    // Puts a name taken from the file into the message; a String without a buffer is replaced by
    // empty text so that fail can append it.
    bool failName(const char* message, const String& name) { return fail(message, name.buffer() ? name.buffer() : ""); }

    bool readBones(const Json& root, SkeletonData& data);
    bool readSlots(const Json& root, SkeletonData& data);
    bool readConstraintBones(const Json& map, SkeletonData& data, Vector<BoneData*>& bones, const char* kind);
    bool readIk(const Json& root, SkeletonData& data);
    bool readTransform(const Json& root, SkeletonData& data);
    bool readPath(const Json& root, SkeletonData& data);
    bool readSkins(const Json& root, SkeletonData& data);
    bool readSkin(const Json& map, const String& name, SkeletonData& data);
    bool readAttachment(const Json& map, Skin& skin, size_t slotIndex, const String& key, SkeletonData& data,
                        Attachment*& out);
    bool readVertices(const Json& map, VertexAttachment& attachment, size_t verticesLength, SkeletonData& data);
    bool readFloats(const Json& map, const char* key, Vector<float>& out, float scale);
    bool readEvents(const Json& root, SkeletonData& data);
    bool readAnimation(const Json& map, const String& name, SkeletonData& data);
    bool readSlotTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readBoneTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readConstraintTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readDeformTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readDrawOrderTimeline(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);
    bool readEventTimeline(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration);

    AttachmentLoader& _loader;
    // The factor for lengths: positions, sizes, vertices and softness. Angles, scales, weights and
    // mixes are stored without it.
    const float _scale;
    // Filled by readAttachment and worked off by resolveLinkedMeshes between read and
    // readAnimations.
    Vector<LinkedMesh*>& _linkedMeshes;
    String& _error;
};

bool JsonReader::read(const Json& root, SkeletonData& data) {
    // The header object is optional. Without it no version is set and none is checked.
    if (const Json* skeleton = member(root, "skeleton")) {
        data.setHash(getString(*skeleton, "hash"));
        data.setVersion(getString(*skeleton, "spine"));
        // Checked before the rest, so a file of another version is reported as such and not as
        // some odd structural error further down.
        if (!SkeletonReader::isReadableVersion(data.getVersion()))
            return fail("Skeleton version not supported (this runtime reads 3.8): ", data.getVersion().buffer());
        // The bounds are taken as written, without the load scale.
        data.setX(getFloat(*skeleton, "x", 0));
        data.setY(getFloat(*skeleton, "y", 0));
        data.setWidth(getFloat(*skeleton, "width", 0));
        data.setHeight(getFloat(*skeleton, "height", 0));
        data.setFps(getFloat(*skeleton, "fps", 30));
        data.setImagesPath(getString(*skeleton, "images"));
        data.setAudioPath(getString(*skeleton, "audio"));
    }
    // The && chain stops at the first failure and fixes the order: slots need bones, IK and
    // transform constraints need bones, path constraints need bones and slots, and skins need all
    // of these.
    return readBones(root, data) && readSlots(root, data) && readIk(root, data) && readTransform(root, data) &&
           readPath(root, data) && readSkins(root, data) && readEvents(root, data);
}

// Adds the bones in file order. No "bones" key is allowed and leaves the list empty; a value that
// is not an array is an error.
bool JsonReader::readBones(const Json& root, SkeletonData& data) {
    const Json* bones = member(root, "bones");
    if (!bones) return true;
    if (!bones->IsArray()) return fail("Skeleton bones must be an array");
    for (const Json& map : bones->GetArray()) {
        const String name = getString(map, "name");
        if (!name.buffer()) return fail("Bone without a name");
        BoneData* parent = nullptr;
        const String parentName = getString(map, "parent");
        if (parentName.buffer()) {
            // Searches only the bones added so far, so a child listed before its parent is
            // reported as having an unknown parent.
            parent = data.findBone(parentName);
            if (!parent) return failName("Parent bone not found: ", parentName);
        }
        // The size before the add is the new bone's position: the third bone gets index 2.
        BoneData* bone = new BoneData(static_cast<int>(data.getBones().size()), name, parent);
        // Added before its values are read, so that when a later step fails the bone already
        // belongs to data and is deleted with it. Slots, constraints, skins and events are handled
        // the same way.
        data.getBones().add(bone);
        bone->setLength(getFloat(map, "length", 0) * _scale);
        bone->setX(getFloat(map, "x", 0) * _scale);
        bone->setY(getFloat(map, "y", 0) * _scale);
        bone->setRotation(getFloat(map, "rotation", 0));
        bone->setScaleX(getFloat(map, "scaleX", 1));
        bone->setScaleY(getFloat(map, "scaleY", 1));
        bone->setShearX(getFloat(map, "shearX", 0));
        bone->setShearY(getFloat(map, "shearY", 0));
        // The default for an absent "transform" key; enumValue overwrites it only when it finds a
        // known name.
        TransformMode mode = TransformMode_Normal;
        if (!enumValue(map, "transform", transformModeNames, mode)) return failName("Unknown transform mode of bone ", name);
        bone->setTransformMode(mode);
        bone->setSkinRequired(getBool(map, "skin", false));
        const String color = getString(map, "color");
        if (color.buffer()) setColor(bone->getColor(), color);
    }
    return true;
}

// Adds the slots in file order, each tied to a bone that must already exist. The resulting indices
// are what skins, timelines and draw orders refer to.
bool JsonReader::readSlots(const Json& root, SkeletonData& data) {
    const Json* slots = member(root, "slots");
    if (!slots) return true;
    if (!slots->IsArray()) return fail("Skeleton slots must be an array");
    for (const Json& map : slots->GetArray()) {
        const String name = getString(map, "name");
        if (!name.buffer()) return fail("Slot without a name");
        const String boneName = getString(map, "bone");
        // An absent "bone" key ends in the same error as an unknown name, because a slot can't be
        // built without a bone reference.
        BoneData* bone = data.findBone(boneName);
        if (!bone) return failName("Slot bone not found: ", boneName);
        SlotData* slot = new SlotData(static_cast<int>(data.getSlots().size()), name, *bone);
        data.getSlots().add(slot);
        const String color = getString(map, "color");
        if (color.buffer()) setColor(slot->getColor(), color);
        const String dark = getString(map, "dark");
        if (dark.buffer()) {
            // The stored dark colour starts fully transparent, so it is set to opaque white first.
            // A "dark" string too short for setColor then leaves white.
            slot->getDarkColor().set(1, 1, 1, 1);
            setColor(slot->getDarkColor(), dark);
            slot->setHasDarkColor(true);
        }
        // Passed on without checking that such an attachment exists: the skins have not been read
        // yet. An absent key gives a String with no buffer, the mark of a slot that starts empty.
        slot->setAttachmentName(getString(map, "attachment"));
        BlendMode blend = BlendMode_Normal;
        if (!enumValue(map, "blend", blendModeNames, blend)) return failName("Unknown blend mode of slot ", name);
        slot->setBlendMode(blend);
    }
    return true;
}

// Appends the bones named under "bones" to the list, for constraints and skins alike. An absent
// key is fine here; a caller that needs bones has to check the count itself. kind starts the error
// text, as in "IK bone not found".
bool JsonReader::readConstraintBones(const Json& map, SkeletonData& data, Vector<BoneData*>& bones, const char* kind) {
    const Json* names = member(map, "bones");
    if (!names) return true;
    if (!names->IsArray()) return fail(kind, " bones must be an array");
    for (const Json& entry : names->GetArray()) {
        if (!entry.IsString()) return fail(kind, " bone name must be a string");
        BoneData* bone = data.findBone(String(entry.GetString(), entry.GetStringLength()));
        if (!bone) return fail(kind, " bone not found");
        bones.add(bone);
    }
    return true;
}

bool JsonReader::readIk(const Json& root, SkeletonData& data) {
    const Json* list = member(root, "ik");
    if (!list) return true;
    if (!list->IsArray()) return fail("Skeleton ik must be an array");
    for (const Json& map : list->GetArray()) {
        IkConstraintData* constraint = new IkConstraintData(getString(map, "name", String("")));
        data.getIkConstraints().add(constraint);
        // Negative orders are raised to 0 before the cast, since -1 as size_t would become a huge
        // number.
        constraint->setOrder(static_cast<size_t>(getInt(map, "order", 0) < 0 ? 0 : getInt(map, "order", 0)));
        constraint->setSkinRequired(getBool(map, "skin", false));
        if (!readConstraintBones(map, data, constraint->getBones(), "IK")) return false;
        // The JSON rule for IK is one or two bones. This also catches a missing "bones" list,
        // which readConstraintBones lets through.
        if (constraint->getBones().size() < 1 || constraint->getBones().size() > 2)
            return failName("IK constraint needs one or two bones: ", constraint->getName());
        const String target = getString(map, "target");
        constraint->setTarget(data.findBone(target));
        if (!constraint->getTarget()) return failName("IK target bone not found: ", target);
        constraint->setMix(getFloat(map, "mix", 1));
        // Softness is a distance and so takes the load scale, while the mix above is a plain
        // factor.
        constraint->setSoftness(getFloat(map, "softness", 0) * _scale);
        // The boolean becomes a sign, 1 or -1, the form that the IK timelines use too.
        constraint->setBendDirection(getBool(map, "bendPositive", true) ? 1 : -1);
        constraint->setCompress(getBool(map, "compress", false));
        constraint->setStretch(getBool(map, "stretch", false));
        constraint->setUniform(getBool(map, "uniform", false));
    }
    return true;
}

// Follows the pattern of readIk, but sets no limit on the number of bones.
bool JsonReader::readTransform(const Json& root, SkeletonData& data) {
    const Json* list = member(root, "transform");
    if (!list) return true;
    if (!list->IsArray()) return fail("Skeleton transform must be an array");
    for (const Json& map : list->GetArray()) {
        TransformConstraintData* constraint = new TransformConstraintData(getString(map, "name", String("")));
        data.getTransformConstraints().add(constraint);
        constraint->setOrder(static_cast<size_t>(getInt(map, "order", 0) < 0 ? 0 : getInt(map, "order", 0)));
        constraint->setSkinRequired(getBool(map, "skin", false));
        if (!readConstraintBones(map, data, constraint->getBones(), "Transform constraint")) return false;
        const String target = getString(map, "target");
        constraint->setTarget(data.findBone(target));
        if (!constraint->getTarget()) return failName("Transform constraint target bone not found: ", target);
        constraint->setLocal(getBool(map, "local", false));
        constraint->setRelative(getBool(map, "relative", false));
        constraint->setOffsetRotation(getFloat(map, "rotation", 0));
        constraint->setOffsetX(getFloat(map, "x", 0) * _scale);
        constraint->setOffsetY(getFloat(map, "y", 0) * _scale);
        // The fallback is 0, not 1 as for a bone's scale, because this is an offset.
        constraint->setOffsetScaleX(getFloat(map, "scaleX", 0));
        constraint->setOffsetScaleY(getFloat(map, "scaleY", 0));
        constraint->setOffsetShearY(getFloat(map, "shearY", 0));
        // An absent mix means full strength. The data class itself starts at 0, so this line
        // matters even for files without the key.
        constraint->setRotateMix(getFloat(map, "rotateMix", 1));
        constraint->setTranslateMix(getFloat(map, "translateMix", 1));
        constraint->setScaleMix(getFloat(map, "scaleMix", 1));
        constraint->setShearMix(getFloat(map, "shearMix", 1));
    }
    return true;
}

bool JsonReader::readPath(const Json& root, SkeletonData& data) {
    const Json* list = member(root, "path");
    if (!list) return true;
    if (!list->IsArray()) return fail("Skeleton path must be an array");
    for (const Json& map : list->GetArray()) {
        PathConstraintData* constraint = new PathConstraintData(getString(map, "name", String("")));
        data.getPathConstraints().add(constraint);
        constraint->setOrder(static_cast<size_t>(getInt(map, "order", 0) < 0 ? 0 : getInt(map, "order", 0)));
        constraint->setSkinRequired(getBool(map, "skin", false));
        if (!readConstraintBones(map, data, constraint->getBones(), "Path constraint")) return false;
        const String target = getString(map, "target");
        // The target is looked up among the slots, so the slots have to be read before this.
        constraint->setTarget(data.findSlot(target));
        if (!constraint->getTarget()) return failName("Path constraint target slot not found: ", target);
        // Starting values for absent keys. Percent here differs from the Fixed that
        // PathConstraintData starts with, and the setter below makes this one count.
        PositionMode positionMode = PositionMode_Percent;
        SpacingMode spacingMode = SpacingMode_Length;
        RotateMode rotateMode = RotateMode_Tangent;
        if (!enumValue(map, "positionMode", positionModeNames, positionMode) ||
            !enumValue(map, "spacingMode", spacingModeNames, spacingMode) ||
            !enumValue(map, "rotateMode", rotateModeNames, rotateMode))
            return failName("Unknown mode of path constraint ", constraint->getName());
        constraint->setPositionMode(positionMode);
        constraint->setSpacingMode(spacingMode);
        constraint->setRotateMode(rotateMode);
        constraint->setOffsetRotation(getFloat(map, "rotation", 0));
        constraint->setPosition(getFloat(map, "position", 0));
        // Only a fixed position is a length. At scale 0.5 a fixed 100 becomes 50, while a percent
        // position of 0.25 stays 0.25. The timelines in readConstraintTimelines apply the same
        // rule, so key values and setup value share a unit.
        if (positionMode == PositionMode_Fixed) constraint->setPosition(constraint->getPosition() * _scale);
        constraint->setSpacing(getFloat(map, "spacing", 0));
        if (spacingMode == SpacingMode_Length || spacingMode == SpacingMode_Fixed)
            constraint->setSpacing(constraint->getSpacing() * _scale);
        constraint->setRotateMix(getFloat(map, "rotateMix", 1));
        constraint->setTranslateMix(getFloat(map, "translateMix", 1));
    }
    return true;
}

// Reads the skins from either of two layouts: an array of objects that carry their own name, or an
// object whose keys are the names.
bool JsonReader::readSkins(const Json& root, SkeletonData& data) {
    const Json* skins = member(root, "skins");
    if (!skins) return true;
    if (skins->IsArray()) {
        for (const Json& map : skins->GetArray()) {
            const String name = getString(map, "name");
            if (!name.buffer()) return fail("Skin without a name");
            if (!readSkin(map, name, data)) return false;
        }
        return true;
    }
    if (skins->IsObject()) {  // the form before 3.8: name -> slots
        for (auto it = skins->MemberBegin(); it != skins->MemberEnd(); ++it) {
            // The older layout has the slots directly under the skin's name. Wrapping them in an
            // object with an "attachments" member gives readSkin the shape it expects.
            rapidjson::Document wrapper;
            const String name(it->name.GetString(), it->name.GetStringLength());
            wrapper.SetObject();
            // Makes a copy in the wrapper's allocator. AddMember moves the value it is given, so
            // passing the original would take it out of the source document, which is const here.
            Json attachments(it->value, wrapper.GetAllocator());
            wrapper.AddMember("attachments", attachments, wrapper.GetAllocator());
            if (!readSkin(wrapper, name, data)) return false;
        }
        return true;
    }
    return fail("Skeleton skins must be an array");
}

// Reads one skin: its bones, its constraints and then its attachments by slot. Names must match
// things already in data, and one that does not stops the read.
bool JsonReader::readSkin(const Json& map, const String& name, SkeletonData& data) {
    Skin* skin = new Skin(name);
    data.getSkins().add(skin);
    // The name "default" is what selects the default skin, the one linked meshes without a skin
    // name look into.
    if (name == String("default")) data.setDefaultSkin(skin);

    Vector<BoneData*> bones;
    if (!readConstraintBones(map, data, bones, "Skin")) return false;
    skin->getBones().addAll(bones);
    // Pairs a JSON key with the lookup for that constraint kind, so that one loop serves all three
    // lists. The lambdas capture nothing and can therefore be stored as plain function pointers;
    // their stated return type turns each result into the common base pointer.
    struct Kind {
        const char* key;
        ConstraintData* (*find)(SkeletonData&, const String&);
    };
    static const Kind kinds[] = {
        {"ik", [](SkeletonData& d, const String& n) -> ConstraintData* { return d.findIkConstraint(n); }},
        {"transform", [](SkeletonData& d, const String& n) -> ConstraintData* { return d.findTransformConstraint(n); }},
        {"path", [](SkeletonData& d, const String& n) -> ConstraintData* { return d.findPathConstraint(n); }},
    };
    for (const Kind& kind : kinds) {
        const Json* names = member(map, kind.key);
        if (!names) continue;
        if (!names->IsArray()) return failName("Skin constraint list must be an array: ", name);
        for (const Json& entry : names->GetArray()) {
            if (!entry.IsString()) return failName("Skin constraint name must be a string: ", name);
            ConstraintData* constraint = kind.find(data, String(entry.GetString(), entry.GetStringLength()));
            if (!constraint) return fail("Skin constraint not found: ", entry.GetString());
            skin->getConstraints().add(constraint);
        }
    }

    const Json* slots = member(map, "attachments");
    if (!slots) return true;
    if (!slots->IsObject()) return failName("Skin attachments must be an object: ", name);
    for (auto slotEntry = slots->MemberBegin(); slotEntry != slots->MemberEnd(); ++slotEntry) {
        const String slotName(slotEntry->name.GetString(), slotEntry->name.GetStringLength());
        // Attachments are stored under the slot's index, not its name, so an unknown slot can't be
        // skipped over and is an error.
        const int slotIndex = data.findSlotIndex(slotName);
        if (slotIndex < 0) return failName("Skin slot not found: ", slotName);
        if (!slotEntry->value.IsObject()) return failName("Skin slot entry must be an object: ", slotName);
        for (auto entry = slotEntry->value.MemberBegin(); entry != slotEntry->value.MemberEnd(); ++entry) {
            const String key(entry->name.GetString(), entry->name.GetStringLength());
            Attachment* attachment = nullptr;
            if (!readAttachment(entry->value, *skin, static_cast<size_t>(slotIndex), key, data, attachment)) return false;
            // A null attachment with a true result means the loader chose to leave it out, and
            // nothing is stored. Regions and points enter the skin here; meshes, boxes, paths and
            // clips were already put under this same key by readAttachment.
            if (attachment) skin->setAttachment(static_cast<size_t>(slotIndex), key, attachment);
        }
    }
    return true;
}

// Appends the numbers under key to out, each times scale. It does not clear out, so callers pass
// an empty vector. An absent key adds nothing and succeeds; on a bad element the numbers before it
// remain in out.
bool JsonReader::readFloats(const Json& map, const char* key, Vector<float>& out, float scale) {
    const Json* list = member(map, key);
    if (!list) return true;
    if (!list->IsArray()) return fail("Expected an array of numbers: ", key);
    out.ensureCapacity(list->Size());
    for (const Json& value : list->GetArray()) {
        if (!value.IsNumber()) return fail("Expected an array of numbers: ", key);
        out.add(static_cast<float>(value.GetDouble()) * scale);
    }
    return true;
}

// Reads vertices in one of two forms, told apart by their count alone. If there are verticesLength
// numbers they are plain x, y pairs. Otherwise each vertex is a bone count followed by bone index,
// x, y and weight per bone. For one vertex, 1, 0, 10, 20, 1 at scale 0.5 gives bones 1, 0 and
// vertices 5, 10, 1.
bool JsonReader::readVertices(const Json& map, VertexAttachment& attachment, size_t verticesLength, SkeletonData& data) {
    attachment.setWorldVerticesLength(verticesLength);
    Vector<float> values;
    // Read with scale 1 because the list may mix counts, indices and weights with positions; the
    // scale is applied below to the positions alone.
    if (!readFloats(map, "vertices", values, 1)) return false;
    if (values.size() == verticesLength) {
        for (size_t i = 0; i < values.size(); ++i) values[i] *= _scale;
        // The bone list stays empty in this branch, and that is how deformLength and deformKey
        // recognise an unweighted attachment.
        attachment.getVertices().clearAndAddAll(values);
        return true;
    }
    Vector<float>& weights = attachment.getVertices();
    Vector<size_t>& bones = attachment.getBones();
    const size_t boneCount = data.getBones().size();
    weights.ensureCapacity(verticesLength * 3 * 3);
    bones.ensureCapacity(verticesLength * 3);
    size_t i = 0;
    for (size_t vertex = 0; vertex < verticesLength / 2; ++vertex) {
        // Also reached when "vertices" is absent although the attachment should have some.
        if (i >= values.size()) return fail("Weighted vertices end early: ", attachment.getName().buffer());
        const float count = values[i++];
        // Compares the count with the complete groups of four that remain: with 9 numbers left, at
        // most 2 bones are accepted. This keeps the inner loop inside values, and the negated test
        // refuses NaN too.
        if (!(count >= 0) || count > static_cast<float>((values.size() - i) / 4))
            return fail("Weighted vertex bone count out of range: ", attachment.getName().buffer());
        const size_t influences = static_cast<size_t>(count);
        // The count goes into the same list as the indices, so a vertex with 2 bones adds three
        // numbers to it.
        bones.add(influences);
        for (size_t n = 0; n < influences; ++n, i += 4) {
            const float boneIndex = values[i];
            // Checked against the bones already loaded, so that the index stored can be used on
            // the bone list as it is.
            if (!(boneIndex >= 0) || boneIndex >= static_cast<float>(boneCount))
                return fail("Weighted vertex bone index out of range: ", attachment.getName().buffer());
            bones.add(static_cast<size_t>(boneIndex));
            weights.add(values[i + 1] * _scale);
            weights.add(values[i + 2] * _scale);
            weights.add(values[i + 3]);
        }
    }
    // Numbers left over mean the list describes more vertices than the UVs or "vertexCount"
    // promised.
    if (i != values.size()) return fail("Weighted vertices do not match the vertex count: ", attachment.getName().buffer());
    return true;
}

// Creates one attachment through the loader. A true result with out null means the loader declined
// it; false means the file is bad. Types that can still fail after creation are put into the skin
// at once, so the skin owns them if the read stops; regions and points have no such step and are
// stored by readSkin.
bool JsonReader::readAttachment(const Json& map, Skin& skin, size_t slotIndex, const String& key, SkeletonData& data,
                                Attachment*& out) {
    out = nullptr;
    if (!map.IsObject()) return failName("Attachment must be an object: ", key);
    // The fallbacks form a chain: the name defaults to the key in the skin, and for regions and
    // meshes the path defaults to the name.
    const String name = getString(map, "name", key);
    // An attachment without a "type" is a region.
    const String typeName = getString(map, "type", String("region"));
    const float scale = _scale;

    if (typeName == String("region")) {
        const String path = getString(map, "path", name);
        RegionAttachment* region = _loader.newRegionAttachment(skin, name, path);
        if (!region) return true;
        region->setPath(path);
        region->setX(getFloat(map, "x", 0) * scale);
        region->setY(getFloat(map, "y", 0) * scale);
        region->setScaleX(getFloat(map, "scaleX", 1));
        region->setScaleY(getFloat(map, "scaleY", 1));
        region->setRotation(getFloat(map, "rotation", 0));
        region->setWidth(getFloat(map, "width", 32) * scale);
        region->setHeight(getFloat(map, "height", 32) * scale);
        const String color = getString(map, "color");
        if (color.buffer()) setColor(region->getColor(), color);
        // Works from the position, scale, rotation and size set above, so it has to come after
        // them.
        region->updateOffset();
        _loader.configureAttachment(region);
        out = region;
        return true;
    }
    if (typeName == String("mesh") || typeName == String("linkedmesh")) {
        const String path = getString(map, "path", name);
        MeshAttachment* mesh = _loader.newMeshAttachment(skin, name, path);
        if (!mesh) return true;
        out = mesh;  // the skin owns it from here, also when reading fails below
        skin.setAttachment(slotIndex, key, mesh);
        mesh->setPath(path);
        const String color = getString(map, "color");
        if (color.buffer()) setColor(mesh->getColor(), color);
        mesh->setWidth(getFloat(map, "width", 0) * scale);
        mesh->setHeight(getFloat(map, "height", 0) * scale);
        const String parent = getString(map, "parent");
        // The presence of "parent" makes a mesh a linked one, whichever of the two type names was
        // used. Only a record is made here; geometry and the loader's configure step wait for
        // resolveLinkedMeshes.
        if (parent.buffer()) {
            _linkedMeshes.add(new LinkedMesh{mesh, getString(map, "skin"), slotIndex, parent, getBool(map, "deform", true)});
            return true;
        }
        Vector<float> uvs;
        if (!readFloats(map, "uvs", uvs, 1)) return false;
        // UVs are u, v pairs, and half their count is the number of vertices everything below is
        // checked against.
        if (uvs.size() % 2 != 0) return failName("Mesh UVs must come in pairs: ", name);
        const size_t vertexCount = uvs.size() / 2;
        if (vertexCount > maxMeshVertices) return failName("Mesh has more than 65535 vertices: ", name);
        // Each vertex has two UV values and two coordinates, so the UV count doubles as the
        // expected number of coordinates.
        if (!readVertices(map, *mesh, uvs.size(), data)) return false;
        const Json* triangles = member(map, "triangles");
        if (triangles) {
            if (!triangles->IsArray()) return failName("Mesh triangles must be an array: ", name);
            // Drops a trailing incomplete triangle: of 7 indices the first 6 are used.
            const size_t count = triangles->Size() - triangles->Size() % 3;
            mesh->getTriangles().ensureCapacity(count);
            for (size_t t = 0; t < count; ++t) {
                const Json& index = (*triangles)[static_cast<rapidjson::SizeType>(t)];
                // An index must name an existing vertex; with 4 vertices 3 passes and 4 is
                // refused. The check is made on the double, before the cast to unsigned short
                // could cut it down.
                if (!index.IsNumber() || !(index.GetDouble() >= 0) || index.GetDouble() >= static_cast<double>(vertexCount))
                    return failName("Mesh triangle index out of range: ", name);
                mesh->getTriangles().add(static_cast<unsigned short>(index.GetDouble()));
            }
        }
        // updateUVs derives the final UVs from these, so they have to be stored first.
        mesh->getRegionUVs().clearAndAddAll(uvs);
        mesh->updateUVs();
        const int hull = getInt(map, "hull", 0);  // vertices on the hull, at most all of them
        // The count is held between 0 and vertexCount and then doubled, as the stored length
        // counts coordinates. With 4 vertices a hull of 9 gives 8 and a hull of -1 gives 0.
        mesh->setHullLength((hull < 0 ? 0 : hull > static_cast<int>(vertexCount) ? static_cast<int>(vertexCount) : hull) * 2);
        if (const Json* edges = member(map, "edges")) {
            if (edges->IsArray()) {
                for (const Json& index : edges->GetArray()) {
                    // The limit here is what an unsigned short can hold, not the number of
                    // vertices.
                    if (!index.IsNumber() || !(index.GetDouble() >= 0) || index.GetDouble() > 65535)
                        return failName("Mesh edge index out of range: ", name);
                    mesh->getEdges().add(static_cast<unsigned short>(index.GetDouble()));
                }
            }
        }
        _loader.configureAttachment(mesh);
        return true;
    }
    if (typeName == String("boundingbox")) {
        BoundingBoxAttachment* box = _loader.newBoundingBoxAttachment(skin, name);
        if (!box) return true;
        out = box;
        skin.setAttachment(slotIndex, key, box);
        // Unlike a mesh, a box has no UVs to tell its size, so the file gives it. An absent count
        // is 0.
        const int vertexCount = getInt(map, "vertexCount", 0);
        if (vertexCount < 0 || vertexCount > static_cast<int>(maxMeshVertices)) return failName("Bad vertex count: ", name);
        // The vertex count is doubled because readVertices counts coordinates: 4 corners are 8
        // numbers.
        if (!readVertices(map, *box, static_cast<size_t>(vertexCount) * 2, data)) return false;
        const String color = getString(map, "color");
        if (color.buffer()) setColor(box->getColor(), color);
        _loader.configureAttachment(box);
        return true;
    }
    if (typeName == String("path")) {
        PathAttachment* path = _loader.newPathAttachment(skin, name);
        if (!path) return true;
        out = path;
        skin.setAttachment(slotIndex, key, path);
        path->setClosed(getBool(map, "closed", false));
        path->setConstantSpeed(getBool(map, "constantSpeed", true));
        const int vertexCount = getInt(map, "vertexCount", 0);
        if (vertexCount < 0 || vertexCount > static_cast<int>(maxMeshVertices)) return failName("Bad vertex count: ", name);
        if (!readVertices(map, *path, static_cast<size_t>(vertexCount) * 2, data)) return false;
        // Curve lengths are distances and take the same scale as the vertices.
        if (!readFloats(map, "lengths", path->getLengths(), scale)) return false;
        // One length is needed for every three vertices, so 12 vertices need at least 4. Extra
        // lengths are accepted.
        if (path->getLengths().size() < static_cast<size_t>(vertexCount / 3))
            return failName("Path lengths do not match its curves: ", name);
        const String color = getString(map, "color");
        if (color.buffer()) setColor(path->getColor(), color);
        _loader.configureAttachment(path);
        return true;
    }
    if (typeName == String("point")) {
        PointAttachment* point = _loader.newPointAttachment(skin, name);
        if (!point) return true;
        point->setX(getFloat(map, "x", 0) * scale);
        point->setY(getFloat(map, "y", 0) * scale);
        point->setRotation(getFloat(map, "rotation", 0));
        const String color = getString(map, "color");
        if (color.buffer()) setColor(point->getColor(), color);
        _loader.configureAttachment(point);
        // Nothing after the loader call can fail for a point, so setting out at the end is enough
        // and readSkin stores it.
        out = point;
        return true;
    }
    if (typeName == String("clipping")) {
        ClippingAttachment* clip = _loader.newClippingAttachment(skin, name);
        if (!clip) return true;
        out = clip;
        skin.setAttachment(slotIndex, key, clip);
        // The end slot is optional, but a name that is given must match a slot, which is why slots
        // are read before skins.
        const String end = getString(map, "end");
        if (end.buffer()) {
            SlotData* slot = data.findSlot(end);
            if (!slot) return failName("Clipping end slot not found: ", end);
            clip->setEndSlot(slot);
        }
        const int vertexCount = getInt(map, "vertexCount", 0);
        if (vertexCount < 0 || vertexCount > static_cast<int>(maxMeshVertices)) return failName("Bad vertex count: ", name);
        if (!readVertices(map, *clip, static_cast<size_t>(vertexCount) * 2, data)) return false;
        const String color = getString(map, "color");
        if (color.buffer()) setColor(clip->getColor(), color);
        _loader.configureAttachment(clip);
        return true;
    }
    // An unknown type ends the whole read; it is not skipped like an attachment the loader
    // declines.
    return failName("Unknown attachment type: ", typeName);
}

// Reads the event defaults from an object whose keys are the event names. A value that is not an
// object still creates the event, with the fallback values throughout.
bool JsonReader::readEvents(const Json& root, SkeletonData& data) {
    const Json* events = member(root, "events");
    if (!events) return true;
    if (!events->IsObject()) return fail("Skeleton events must be an object");
    for (auto it = events->MemberBegin(); it != events->MemberEnd(); ++it) {
        EventData* event = new EventData(String(it->name.GetString(), it->name.GetStringLength()));
        data.getEvents().add(event);
        const Json& map = it->value;
        event->setIntValue(getInt(map, "int", 0));
        event->setFloatValue(getFloat(map, "float", 0));
        event->setStringValue(getString(map, "string", String("")));
        event->setAudioPath(getString(map, "audio"));
        // Volume and balance are read only for events with an audio path; the others keep the 1
        // and 0 of EventData.
        if (event->getAudioPath().buffer()) {
            event->setVolume(getFloat(map, "volume", 1));
            event->setBalance(getFloat(map, "balance", 0));
        }
    }
    return true;
}

// ---- Animations ----

// The frames of a timeline: an array (none when the key is absent).
bool frameList(const Json* value, const Json*& out) {
    // out is null with a true result when there are no frames, so callers test the result first
    // and then the pointer.
    out = value;
    return !value || value->IsArray();
}

// A key without "time" counts as being at 0.
float frameTime(const Json& frame) { return getFloat(frame, "time", 0); }

// "stepped", a Bezier's first control x with c2..c4, or the older array form.
void readCurve(const Json& frame, CurveTimeline& timeline, size_t frameIndex) {
    const Json* curve = member(frame, "curve");
    // Without a "curve" the key keeps whatever interpolation the timeline gave it.
    if (!curve) return;
    if (curve->IsString()) {
        if (std::strcmp(curve->GetString(), "stepped") == 0) timeline.setStepped(frameIndex);
        return;
    }
    if (curve->IsNumber()) {
        // Here "curve" is the first of four control numbers and the others have their own keys.
        // "curve": 0.25 alone gives 0.25, 0, 1, 1.
        timeline.setCurve(frameIndex, static_cast<float>(curve->GetDouble()), getFloat(frame, "c2", 0),
                          getFloat(frame, "c3", 1), getFloat(frame, "c4", 1));
        return;
    }
    // An array of another length is ignored, and an element that is not a number counts as 0.
    if (curve->IsArray() && curve->Size() == 4) {
        float c[4];
        for (unsigned i = 0; i < 4; ++i) c[i] = (*curve)[i].IsNumber() ? static_cast<float>((*curve)[i].GetDouble()) : 0;
        timeline.setCurve(frameIndex, c[0], c[1], c[2], c[3]);
    }
}

// Starts from opaque white, so text too short for setColor gives white. fallback is used only when
// the key is absent or not a string.
Color colorOf(const Json& frame, const char* key, const char* fallback) {
    Color color(1, 1, 1, 1);
    const String hex = getString(frame, key, String(fallback));
    setColor(color, hex);
    return color;
}

int frameCountOf(const Json& list) { return static_cast<int>(list.Size()); }

// Must run after resolveLinkedMeshes: a deform timeline on a linked mesh is measured against
// vertices the mesh does not have before that.
bool JsonReader::readAnimations(const Json& root, SkeletonData& data) {
    const Json* animations = member(root, "animations");
    if (!animations) return true;
    if (!animations->IsObject()) return fail("Skeleton animations must be an object");
    for (auto it = animations->MemberBegin(); it != animations->MemberEnd(); ++it) {
        if (!it->value.IsObject()) return fail("Animation must be an object: ", it->name.GetString());
        if (!readAnimation(it->value, String(it->name.GetString(), it->name.GetStringLength()), data)) return false;
    }
    return true;
}

// Collects the timelines of all kinds in one local list and hands them to a new Animation.
// duration starts at 0 and is raised by keepTimeline to the latest key time.
bool JsonReader::readAnimation(const Json& map, const String& name, SkeletonData& data) {
    Vector<Timeline*> timelines;
    float duration = 0;
    if (!readSlotTimelines(map, data, timelines, duration) || !readBoneTimelines(map, data, timelines, duration) ||
        !readConstraintTimelines(map, data, timelines, duration) || !readDeformTimelines(map, data, timelines, duration) ||
        !readDrawOrderTimeline(map, data, timelines, duration) || !readEventTimeline(map, data, timelines, duration)) {
        // The timelines kept so far have no other owner yet, so they are deleted here. A timeline
        // that was still being filled is deleted by the method that made it.
        deleteAll(timelines);
        // Copied first, because the next line overwrites _error to put the animation's name in
        // front of it.
        const String reason = _error;
        _error = String("Animation ");
        _error.append(name.buffer() ? name.buffer() : "").append(": ").append(reason);
        return false;
    }
    data.getAnimations().add(new Animation(name, timelines, duration));
    return true;
}

// Reads the attachment and colour timelines of the named slots. The checks that can fail come
// before the timeline is created, so no exit from here has a half-filled one to delete.
bool JsonReader::readSlotTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration) {
    const Json* slots = member(map, "slots");
    if (!slots) return true;
    if (!slots->IsObject()) return fail("slots must be an object");
    for (auto slot = slots->MemberBegin(); slot != slots->MemberEnd(); ++slot) {
        const String slotName(slot->name.GetString(), slot->name.GetStringLength());
        const int slotIndex = data.findSlotIndex(slotName);
        if (slotIndex < 0) return failName("Slot not found: ", slotName);
        if (!slot->value.IsObject()) return failName("Slot timelines must be an object: ", slotName);
        for (auto kind = slot->value.MemberBegin(); kind != slot->value.MemberEnd(); ++kind) {
            const char* kindName = kind->name.GetString();
            const Json& list = kind->value;
            if (!list.IsArray()) return fail("Timeline frames must be an array: ", kindName);
            const int frameCount = frameCountOf(list);
            if (std::strcmp(kindName, "attachment") == 0) {
                AttachmentTimeline* timeline = new AttachmentTimeline(frameCount);
                timeline->setSlotIndex(static_cast<size_t>(slotIndex));
                int frame = 0;
                // A key whose "name" is null or absent passes on a String with no buffer. These
                // keys have no curve.
                for (const Json& key : list.GetArray()) timeline->setFrame(frame++, frameTime(key), getString(key, "name"));
                // One entry per key, since the frames hold just the times; the names are kept
                // apart from them.
                SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
            } else if (std::strcmp(kindName, "color") == 0) {
                ColorTimeline* timeline = new ColorTimeline(frameCount);
                timeline->setSlotIndex(slotIndex);
                int frame = 0;
                for (const Json& key : list.GetArray()) {
                    const Color c = colorOf(key, "color", "ffffffff");
                    timeline->setFrame(frame, frameTime(key), c.r, c.g, c.b, c.a);
                    // frame is raised only in this second call, so the colour and the curve go to
                    // the same key.
                    readCurve(key, *timeline, static_cast<size_t>(frame++));
                }
                SkeletonReader::keepTimeline(timeline, timeline->frames(), ColorTimeline::ENTRIES, timelines, duration);
            } else if (std::strcmp(kindName, "twoColor") == 0) {
                TwoColorTimeline* timeline = new TwoColorTimeline(frameCount);
                timeline->setSlotIndex(slotIndex);
                int frame = 0;
                for (const Json& key : list.GetArray()) {
                    // The dark colour's alpha is not passed on, so its fallback needs six digits
                    // where the light colour has eight.
                    const Color light = colorOf(key, "light", "ffffffff"), dark = colorOf(key, "dark", "ffffff");
                    timeline->setFrame(frame, frameTime(key), light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b);
                    readCurve(key, *timeline, static_cast<size_t>(frame++));
                }
                SkeletonReader::keepTimeline(timeline, timeline->frames(), TwoColorTimeline::ENTRIES, timelines, duration);
            } else {
                return fail("Invalid timeline type for a slot: ", kindName);
            }
        }
    }
    return true;
}

// Reads rotate, translate, scale and shear timelines. The last three share one path because each
// key is an x, y pair; rotation has a single angle and is handled apart.
bool JsonReader::readBoneTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration) {
    const Json* bones = member(map, "bones");
    if (!bones) return true;
    if (!bones->IsObject()) return fail("bones must be an object");
    for (auto bone = bones->MemberBegin(); bone != bones->MemberEnd(); ++bone) {
        const String boneName(bone->name.GetString(), bone->name.GetStringLength());
        const int boneIndex = data.findBoneIndex(boneName);
        if (boneIndex < 0) return failName("Bone not found: ", boneName);
        if (!bone->value.IsObject()) return failName("Bone timelines must be an object: ", boneName);
        for (auto kind = bone->value.MemberBegin(); kind != bone->value.MemberEnd(); ++kind) {
            const char* kindName = kind->name.GetString();
            const Json& list = kind->value;
            if (!list.IsArray()) return fail("Timeline frames must be an array: ", kindName);
            const int frameCount = frameCountOf(list);
            if (std::strcmp(kindName, "rotate") == 0) {
                RotateTimeline* timeline = new RotateTimeline(frameCount);
                timeline->setBoneIndex(boneIndex);
                int frame = 0;
                for (const Json& key : list.GetArray()) {
                    timeline->setFrame(frame, frameTime(key), getFloat(key, "angle", 0));
                    readCurve(key, *timeline, static_cast<size_t>(frame++));
                }
                SkeletonReader::keepTimeline(timeline, timeline->frames(), RotateTimeline::ENTRIES, timelines, duration);
                continue;
            }
            TranslateTimeline* timeline;
            // Only translation is a length and takes the load scale. Only scale timelines use 1
            // for an absent x or y, as 0 would collapse the bone. At load scale 0.5 a translate x
            // of 10 becomes 5, and a scale key without y stays at 1.
            float scale = 1, fallback = 0;
            if (std::strcmp(kindName, "translate") == 0) {
                // Scale and shear timelines are held through the TranslateTimeline pointer, so one
                // loop can fill all three kinds.
                timeline = new TranslateTimeline(frameCount);
                scale = _scale;
            } else if (std::strcmp(kindName, "scale") == 0) {
                timeline = new ScaleTimeline(frameCount);
                fallback = 1;
            } else if (std::strcmp(kindName, "shear") == 0) {
                timeline = new ShearTimeline(frameCount);
            } else {
                return fail("Invalid timeline type for a bone: ", kindName);
            }
            timeline->setBoneIndex(boneIndex);
            int frame = 0;
            for (const Json& key : list.GetArray()) {
                timeline->setFrame(frame, frameTime(key), getFloat(key, "x", fallback) * scale,
                                   getFloat(key, "y", fallback) * scale);
                readCurve(key, *timeline, static_cast<size_t>(frame++));
            }
            SkeletonReader::keepTimeline(timeline, timeline->frames(), TranslateTimeline::ENTRIES, timelines, duration);
        }
    }
    return true;
}

// Reads IK, transform and path timelines. They refer to their constraint by its position in the
// matching list of data, so those lists must be complete and keep their order.
bool JsonReader::readConstraintTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines,
                                         float& duration) {
    if (const Json* ik = member(map, "ik")) {
        if (!ik->IsObject()) return fail("ik must be an object");
        for (auto entry = ik->MemberBegin(); entry != ik->MemberEnd(); ++entry) {
            const String name(entry->name.GetString(), entry->name.GetStringLength());
            IkConstraintData* constraint = data.findIkConstraint(name);
            if (!constraint) return failName("IK constraint not found: ", name);
            if (!entry->value.IsArray()) return failName("IK timeline frames must be an array: ", name);
            IkConstraintTimeline* timeline = new IkConstraintTimeline(frameCountOf(entry->value));
            timeline->setIkConstraintIndex(data.getIkConstraints().indexOf(constraint));
            int frame = 0;
            for (const Json& key : entry->value.GetArray()) {
                // The fallbacks match those of readIk, and softness is scaled there and here, so a
                // key and the setup value can be mixed directly.
                timeline->setFrame(frame, frameTime(key), getFloat(key, "mix", 1), getFloat(key, "softness", 0) * _scale,
                                   getBool(key, "bendPositive", true) ? 1 : -1, getBool(key, "compress", false),
                                   getBool(key, "stretch", false));
                readCurve(key, *timeline, static_cast<size_t>(frame++));
            }
            SkeletonReader::keepTimeline(timeline, timeline->frames(), IkConstraintTimeline::ENTRIES, timelines, duration);
        }
    }
    if (const Json* transform = member(map, "transform")) {
        if (!transform->IsObject()) return fail("transform must be an object");
        for (auto entry = transform->MemberBegin(); entry != transform->MemberEnd(); ++entry) {
            const String name(entry->name.GetString(), entry->name.GetStringLength());
            TransformConstraintData* constraint = data.findTransformConstraint(name);
            if (!constraint) return failName("Transform constraint not found: ", name);
            if (!entry->value.IsArray()) return failName("Transform timeline frames must be an array: ", name);
            TransformConstraintTimeline* timeline = new TransformConstraintTimeline(frameCountOf(entry->value));
            timeline->setTransformConstraintIndex(data.getTransformConstraints().indexOf(constraint));
            size_t frame = 0;
            for (const Json& key : entry->value.GetArray()) {
                timeline->setFrame(frame, frameTime(key), getFloat(key, "rotateMix", 1), getFloat(key, "translateMix", 1),
                                   getFloat(key, "scaleMix", 1), getFloat(key, "shearMix", 1));
                readCurve(key, *timeline, frame++);
            }
            SkeletonReader::keepTimeline(timeline, timeline->frames(), TransformConstraintTimeline::ENTRIES, timelines, duration);
        }
    }
    const Json* paths = member(map, "path");
    if (!paths) return true;
    if (!paths->IsObject()) return fail("path must be an object");
    for (auto entry = paths->MemberBegin(); entry != paths->MemberEnd(); ++entry) {
        const String name(entry->name.GetString(), entry->name.GetStringLength());
        const int index = data.findPathConstraintIndex(name);
        if (index < 0) return failName("Path constraint not found: ", name);
        // The constraint itself is needed as well as its index, because its modes decide the unit
        // of the keys below.
        PathConstraintData& constraint = *data.getPathConstraints()[static_cast<size_t>(index)];
        if (!entry->value.IsObject()) return failName("Path timelines must be an object: ", name);
        for (auto kind = entry->value.MemberBegin(); kind != entry->value.MemberEnd(); ++kind) {
            const char* kindName = kind->name.GetString();
            const Json& list = kind->value;
            if (!list.IsArray()) return fail("Timeline frames must be an array: ", kindName);
            const int frameCount = frameCountOf(list);
            // Mix keys have two values and no unit, so they are handled before the shared path for
            // position and spacing.
            if (std::strcmp(kindName, "mix") == 0) {
                PathConstraintMixTimeline* timeline = new PathConstraintMixTimeline(frameCount);
                timeline->setPathConstraintIndex(index);
                int frame = 0;
                for (const Json& key : list.GetArray()) {
                    timeline->setFrame(frame, frameTime(key), getFloat(key, "rotateMix", 1),
                                       getFloat(key, "translateMix", 1));
                    readCurve(key, *timeline, static_cast<size_t>(frame++));
                }
                SkeletonReader::keepTimeline(timeline, timeline->frames(), PathConstraintMixTimeline::ENTRIES, timelines, duration);
                continue;
            }
            PathConstraintPositionTimeline* timeline;
            float scale = 1;
            if (std::strcmp(kindName, "position") == 0) {
                timeline = new PathConstraintPositionTimeline(frameCount);
                // Repeats the rule of readPath: a fixed position is scaled, a percent one is not.
                // If the two differed, a key would not mean the same distance as the setup value.
                if (constraint.getPositionMode() == PositionMode_Fixed) scale = _scale;
            } else if (std::strcmp(kindName, "spacing") == 0) {
                timeline = new PathConstraintSpacingTimeline(frameCount);
                if (constraint.getSpacingMode() == SpacingMode_Length || constraint.getSpacingMode() == SpacingMode_Fixed)
                    scale = _scale;
            } else {
                return fail("Invalid timeline type for a path constraint: ", kindName);
            }
            timeline->setPathConstraintIndex(index);
            int frame = 0;
            for (const Json& key : list.GetArray()) {
                // kindName is also the key of the value: a "spacing" timeline has its number under
                // "spacing" in each frame.
                timeline->setFrame(frame, frameTime(key), getFloat(key, kindName, 0) * scale);
                readCurve(key, *timeline, static_cast<size_t>(frame++));
            }
            SkeletonReader::keepTimeline(timeline, timeline->frames(), PathConstraintPositionTimeline::ENTRIES, timelines, duration);
        }
    }
    return true;
}

// Reads vertex offsets by skin, slot and attachment name. Each frame may list only the changed
// run, which deformKey expands to full length, so the attachment must exist with its vertices
// already read.
bool JsonReader::readDeformTimelines(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines,
                                     float& duration) {
    const Json* deform = member(map, "deform");
    if (!deform) return true;
    if (!deform->IsObject()) return fail("deform must be an object");
    for (auto skinEntry = deform->MemberBegin(); skinEntry != deform->MemberEnd(); ++skinEntry) {
        const String skinName(skinEntry->name.GetString(), skinEntry->name.GetStringLength());
        Skin* skin = data.findSkin(skinName);
        if (!skin) return failName("Skin not found: ", skinName);
        if (!skinEntry->value.IsObject()) return failName("Deform timelines must be an object: ", skinName);
        for (auto slot = skinEntry->value.MemberBegin(); slot != skinEntry->value.MemberEnd(); ++slot) {
            const String slotName(slot->name.GetString(), slot->name.GetStringLength());
            const int slotIndex = data.findSlotIndex(slotName);
            if (slotIndex < 0) return failName("Slot not found: ", slotName);
            if (!slot->value.IsObject()) return failName("Deform timelines must be an object: ", slotName);
            for (auto entry = slot->value.MemberBegin(); entry != slot->value.MemberEnd(); ++entry) {
                const String attachmentName(entry->name.GetString(), entry->name.GetStringLength());
                if (!entry->value.IsArray()) return failName("Deform frames must be an array: ", attachmentName);
                Attachment* attachment = skin->getAttachment(static_cast<size_t>(slotIndex), attachmentName);
                if (!attachment) continue;  // left out by the attachment loader
                // Regions and points have no vertices to deform. The check also makes the cast
                // below valid.
                if (!isInstanceOf<VertexAttachment>(attachment))
                    return failName("Deform attachment has no vertices: ", attachmentName);
                VertexAttachment& vertices = *static_cast<VertexAttachment*>(attachment);
                DeformTimeline* timeline = new DeformTimeline(frameCountOf(entry->value));
                timeline->setSlotIndex(slotIndex);
                timeline->setAttachment(&vertices);
                int frame = 0;
                // Declared outside the loop so that their storage is reused from frame to frame;
                // values is cleared each time because readFloats appends.
                Vector<float> values, key;
                for (const Json& frameMap : entry->value.GetArray()) {
                    values.clear();
                    if (!readFloats(frameMap, "vertices", values, 1)) {
                        // The timeline is not in timelines yet, so readAnimation can't free it and
                        // it has to be deleted on the way out.
                        delete timeline;
                        return false;
                    }
                    const int offset = getInt(frameMap, "offset", 0);
                    // A negative offset is refused before the cast to size_t; deformKey then
                    // checks the upper end against the attachment. A frame without "vertices" has
                    // a count of 0 and gives the undeformed key.
                    if (offset < 0 || !SkeletonReader::deformKey(vertices, static_cast<size_t>(offset), values.buffer(),
                                                                 values.size(), _scale, key)) {
                        delete timeline;
                        return failName("Deform vertices out of range: ", attachmentName);
                    }
                    timeline->setFrame(frame, frameTime(frameMap), key);
                    readCurve(frameMap, *timeline, static_cast<size_t>(frame++));
                }
                SkeletonReader::keepTimeline(timeline, timeline->frames(), 1, timelines, duration);
            }
        }
    }
    return true;
}

bool JsonReader::readDrawOrderTimeline(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines,
                                       float& duration) {
    const Json* list;
    // Accepts both spellings of the key and prefers "drawOrder" when a file has both.
    if (!frameList(member(map, "drawOrder") ? member(map, "drawOrder") : member(map, "draworder"), list))
        return fail("drawOrder must be an array");
    if (!list) return true;
    DrawOrderTimeline* timeline = new DrawOrderTimeline(frameCountOf(*list));
    const size_t slotCount = data.getSlots().size();
    size_t frame = 0;
    Vector<int> slots, offsets, drawOrder;
    for (const Json& key : list->GetArray()) {
        // Cleared for each key, so a key without "offsets" passes an empty order instead of that
        // of the key before.
        drawOrder.clear();
        if (const Json* moves = member(key, "offsets")) {
            slots.clear();
            offsets.clear();
            bool valid = moves->IsArray();
            if (valid) {
                for (const Json& move : moves->GetArray()) {
                    const int slot = data.findSlotIndex(getString(move, "slot"));
                    // An unknown slot is treated like a bad offset: both end in the one error
                    // below, where the timeline is deleted.
                    if (slot < 0) {
                        valid = false;
                        break;
                    }
                    slots.add(slot);
                    offsets.add(getInt(move, "offset", 0));
                }
            }
            // The moves must be listed in rising slot order, which drawOrderFromOffsets checks
            // along with their targets.
            if (!valid || !SkeletonReader::drawOrderFromOffsets(slotCount, slots, offsets, drawOrder)) {
                delete timeline;
                return fail("Draw order offsets out of range or order");
            }
        }
        timeline->setFrame(frame++, frameTime(key), drawOrder);
    }
    SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
    return true;
}

// Reads the event keys. Each one becomes an Event that refers to its EventData by reference, so
// the events must have been read into data before.
bool JsonReader::readEventTimeline(const Json& map, SkeletonData& data, Vector<Timeline*>& timelines, float& duration) {
    const Json* list;
    if (!frameList(member(map, "events"), list)) return fail("events must be an array");
    if (!list) return true;
    EventTimeline* timeline = new EventTimeline(frameCountOf(*list));
    size_t frame = 0;
    for (const Json& key : list->GetArray()) {
        const String name = getString(key, "name");
        EventData* eventData = data.findEvent(name);
        if (!eventData) {
            // Still owned by this method at this point, hence the delete before reporting.
            delete timeline;
            return failName("Event not found: ", name);
        }
        Event* event = new Event(frameTime(key), *eventData);
        // Int, float and string fall back to the defaults in the EventData, so a key lists only
        // what differs. With a default int of 5, a key without "int" gets 5.
        event->setIntValue(getInt(key, "int", eventData->getIntValue()));
        event->setFloatValue(getFloat(key, "float", eventData->getFloatValue()));
        event->setStringValue(getString(key, "string", eventData->getStringValue()));
        // As in readEvents, volume and balance count only for events with audio. Their fallbacks
        // here are the fixed 1 and 0.
        if (eventData->getAudioPath().buffer()) {
            event->setVolume(getFloat(key, "volume", 1));
            event->setBalance(getFloat(key, "balance", 0));
        }
        timeline->setFrame(frame++, event);
    }
    SkeletonReader::keepTimeline(timeline, timeline->getFrames(), 1, timelines, duration);
    return true;
}

}  // namespace

// Reads the whole file and passes it on with its length, so the text needs no terminating zero.
// Returns null with the error set when the file can't be read or its content is refused.
SkeletonData* SkeletonJson::readSkeletonDataFile(const String& path) {
    int length = 0;
    char* json = SpineExtension::readFile(path, &length);
    if (!json) {
        fail("Unable to read skeleton file: ", path.buffer() ? path.buffer() : "");
        return nullptr;
    }
    SkeletonData* data = readSkeletonData(json, static_cast<size_t>(length));
    // Done on success and failure alike. It has to be SpineExtension::free because the buffer came
    // from SpineExtension::readFile.
    SpineExtension::free(json, __FILE__, __LINE__);
    return data;
}

SkeletonData* SkeletonJson::readSkeletonData(const char* json) {
    // This form measures the text with strlen and so needs a terminated string; the comma
    // expression sets the error and then yields null.
    return json ? readSkeletonData(json, std::strlen(json)) : (fail("No skeleton text"), nullptr);
}

// Runs the stages in their fixed order and returns a new SkeletonData, or null with the error set.
// The caller owns the result. The parsed document lives only during this call.
SkeletonData* SkeletonJson::readSkeletonData(const char* json, size_t length) {
    _error = String("");
    // Drops records left from an earlier read, since they would point at meshes of a different
    // SkeletonData.
    clearLinkedMeshes();
    rapidjson::Document document;
    document.Parse(json, length);
    // The top level must be an object; valid JSON such as an array is refused here as well.
    if (document.HasParseError() || !document.IsObject()) {
        fail("Invalid skeleton JSON");
        return nullptr;
    }
    SkeletonData* data = new SkeletonData();
    JsonReader reader(*this, *_attachmentLoader, _scale, _linkedMeshes, _error);
    // The || chain stops at the first failure, so a stage runs only when those before it
    // succeeded. The linked meshes have to be resolved between the two reader calls.
    if (!reader.read(document, *data) || !resolveLinkedMeshes(*data) || !reader.readAnimations(document, *data)) {
        // The records point at meshes that belong to the skins in data, so they go first. Deleting
        // data then frees what was built, as new objects are added to its lists right after they
        // are created.
        clearLinkedMeshes();
        delete data;
        return nullptr;
    }
    // Reached only when all stages succeeded, so no text from this read remains as an error.
    _error = String();
    return data;
}

}  // namespace spine
