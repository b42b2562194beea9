/*
 * Reads the binary container: a 12-byte prefix (tag, version, header length), a JSON header and a
 * block of packed arrays. parseDragonBonesData checks the prefix, parses the header and passes it
 * to parseRoot, with _block and _blockLength pointing at the arrays for that time. beginArrays
 * copies the arrays into _data and must run before the geometry and timeline methods, which
 * resolve the header's offsets against those copies. A method that meets a bad offset or count
 * records the reason with fail() and returns false.
 */
#include "korrin/editor-support/dragonbones-runtime/BinaryDataParser.h"

#include <cstring>

#include "platform/Log.h"

namespace dragonBones {

namespace {

using Json = rapidjson::Value;

const Json* member(const Json& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(key);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

// A non-negative integer element of a JSON array, or -1.
long long indexAt(const Json& list, rapidjson::SizeType i) {
    if (!list.IsArray() || i >= list.Size() || !list[i].IsNumber()) return -1;
    const double d = list[i].GetDouble();
    // Negated so that NaN fails as well, and tested before the cast, which is undefined for values
    // outside long long. 3.0 gives 3, while 2.5 gives -1.
    if (!(d >= 0.0 && d <= 4294967295.0) || d != static_cast<double>(static_cast<long long>(d))) return -1;
    return static_cast<long long>(d);
}

// Replaces out with the bytes at byteOffset of the block. Returns false and leaves out untouched
// when the range does not fit or is no whole number of elements; a length of 0 gives an empty
// vector.
template <class T>
bool copyArray(const unsigned char* block, std::size_t blockLength, long long byteOffset, long long byteLength,
               std::vector<T>& out) {
    if (byteOffset < 0 || byteLength < 0 || byteLength % sizeof(T)) return false;
    // The offset is compared first, so the subtraction cannot wrap. In a block of 100 bytes,
    // offset 96 with length 8 fails because only 4 bytes are left.
    if (static_cast<unsigned long long>(byteOffset) > blockLength ||
        static_cast<unsigned long long>(byteLength) > blockLength - static_cast<std::size_t>(byteOffset))
        return false;
    out.resize(static_cast<std::size_t>(byteLength) / sizeof(T));
    // memcpy: the block's arrays need not be aligned for T.
    if (byteLength) std::memcpy(out.data(), block + byteOffset, static_cast<std::size_t>(byteLength));
    return true;
}

// Puts the number together from its bytes, lowest first, so neither the host's byte order nor
// alignment matters: 16, 1, 0, 0 gives 16 + 256 = 272.
uint32_t readUint32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

DragonBonesData* BinaryDataParser::parseDragonBonesData(const char* rawData, std::size_t length, float scale) {
    _lastError.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(rawData);
    static const unsigned char kTag[4] = {'D', 'B', 'D', 'T'};
    static const unsigned char kVersion[4] = {0, 0, 0, 1};
    if (!bytes || length < 12 || std::memcmp(bytes, kTag, 4) != 0) {
        fail("not a DragonBones binary file");
        korrin::log("DragonBones: binary data without its \"DBDT\" tag");
        return nullptr;
    }
    if (std::memcmp(bytes + 4, kVersion, 4) != 0) {
        fail("binary format version is not 1.0");
        korrin::log("DragonBones: binary data of another format version");
        return nullptr;
    }
    const uint32_t headerLength = readUint32(bytes + 8);
    // length is at least 12 here, so the subtraction cannot wrap; adding 12 to a huge headerLength
    // could.
    if (headerLength > length - 12) {
        fail("binary header runs past the end");
        korrin::log("DragonBones: binary header longer than its file");
        return nullptr;
    }
    // A file of 100 bytes with a 60-byte header has its block at byte 72, 28 bytes long.
    _block = bytes + 12 + headerLength;
    _blockLength = length - 12 - headerLength;
    rapidjson::Document document;
    document.Parse(rawData + 12, headerLength);
    if (document.HasParseError()) {
        fail("binary header is not JSON");
        korrin::log("DragonBones: binary header is not JSON");
        return nullptr;
    }
    const bool ok = parseRoot(document, scale);
    // The block pointer leads into the caller's buffer, which need not outlive this call, so it is
    // cleared on success and failure alike.
    _block = nullptr;
    _blockLength = 0;
    if (!ok) {
        korrin::log("DragonBones: bad binary data: %s", _lastError.c_str());
        return nullptr;
    }
    DragonBonesData* data = _data;
    _data = nullptr;
    return data;
}

// The header's offset list holds six pairs of byte offset and byte length, counted from the start
// of the block, in the order of the copies below. A negative or fractional element becomes -1 in
// indexAt and then fails in copyArray.
bool BinaryDataParser::beginArrays(const Json& root) {
    const Json* offset = member(root, "offset");
    if (!offset || !offset->IsArray() || offset->Size() < 12) return fail("binary header without its array offsets");
    auto at = [&](rapidjson::SizeType i) { return indexAt(*offset, i); };
    if (!copyArray(_block, _blockLength, at(0), at(1), _data->intArrayStorage) ||
        !copyArray(_block, _blockLength, at(2), at(3), _data->floatArrayStorage) ||
        !copyArray(_block, _blockLength, at(4), at(5), _data->frameIntArrayStorage) ||
        !copyArray(_block, _blockLength, at(6), at(7), _data->frameFloatArrayStorage) ||
        !copyArray(_block, _blockLength, at(8), at(9), _data->frameArrayStorage) ||
        !copyArray(_block, _blockLength, at(10), at(11), _data->timelineArrayStorage))
        return fail("binary array outside the data block");
    // Comes after all six copies, because resizing a vector can move its storage.
    _data->bindArrays();
    return true;
}

// Walks a weight record and fills weight from it: two ints for bone count and float offset, one
// index into _fileBones per bone, then for each vertex a count followed by that many indices into
// the record's own bone list. Two bones and three vertices with 1, 2 and 1 influences take 2 + 2 +
// 7 = 11 ints and 4 * 3 = 12 floats.
bool BinaryDataParser::checkWeights(unsigned weightOffset, unsigned vertexCount, WeightData& weight) {
    const auto& ints = _data->intArrayStorage;
    const std::size_t floatsLength = _data->floatArrayStorage.size();
    if (weightOffset + 2ull > ints.size()) return fail("weight record outside the int array");
    const int boneCount = ints[weightOffset + static_cast<int>(BinaryOffset::WeigthBoneCount)];
    // Read as unsigned so that offsets past 32767 fit a 16-bit element: a stored -25536 means
    // 40000.
    const unsigned floatOffset = static_cast<uint16_t>(ints[weightOffset + static_cast<int>(BinaryOffset::WeigthFloatOffset)]);
    if (boneCount <= 0 || weightOffset + 2ull + static_cast<unsigned>(boneCount) > ints.size()) return fail("weight bone count");
    for (int i = 0; i < boneCount; ++i) {
        const int index = ints[weightOffset + 2 + i];
        if (index < 0 || static_cast<std::size_t>(index) >= _fileBones.size()) return fail("weight names a missing bone");
        weight.addBone(_fileBones[index]);
    }
    std::size_t cursor = weightOffset + 2ull + static_cast<unsigned>(boneCount), influences = 0;
    for (unsigned v = 0; v < vertexCount; ++v) {
        if (cursor >= ints.size()) return fail("weight record ends before its vertices");
        const int count = ints[cursor++];
        if (count < 0 || cursor + static_cast<unsigned>(count) > ints.size()) return fail("weight count of a vertex");
        for (int k = 0; k < count; ++k) {
            const int index = ints[cursor++];
            if (index < 0 || index >= boneCount) return fail("vertex weight names a bone outside the weight's list");
        }
        influences += static_cast<unsigned>(count);
    }
    // Each influence takes three floats, so the space needed is known only after the walk over the
    // vertices.
    if (floatOffset + influences * 3 > floatsLength) return fail("weights outside the float array");
    weight.count = static_cast<unsigned>(influences);
    weight.offset = weightOffset;
    return true;
}

// Checks a mesh record of four ints (vertex count, triangle count, float offset, weight offset)
// followed by three vertex indices per triangle, with four floats per vertex in the float array. A
// quad of 4 vertices and 2 triangles needs 4 + 6 = 10 ints and 16 floats.
bool BinaryDataParser::parseMeshGeometry(const Json& raw, MeshDisplayData& mesh) {
    const Json* offset = member(raw, "offset");
    if (!offset || !offset->IsNumber()) return fail("binary mesh without offset");
    const long long o = offset->IsUint() ? offset->GetUint() : -1;
    const auto& ints = _data->intArrayStorage;
    if (o < 0 || o + 4ull > ints.size()) return fail("mesh record outside the int array");
    const int vertexCount = ints[o + static_cast<int>(BinaryOffset::MeshVertexCount)];
    const int triangleCount = ints[o + static_cast<int>(BinaryOffset::MeshTriangleCount)];
    const unsigned floatOffset = static_cast<uint16_t>(ints[o + static_cast<int>(BinaryOffset::MeshFloatOffset)]);
    // Stays signed here because -1 means no weights; any other value is turned into an unsigned
    // 16-bit offset below.
    const int weightOffset = ints[o + static_cast<int>(BinaryOffset::MeshWeightOffset)];
    if (vertexCount <= 0 || triangleCount < 0) return fail("mesh vertex or triangle count");
    if (o + 4ull + 3ull * static_cast<unsigned>(triangleCount) > ints.size()) return fail("mesh triangles outside the int array");
    if (floatOffset + 4ull * static_cast<unsigned>(vertexCount) > _data->floatArrayStorage.size())
        return fail("mesh vertices outside the float array");
    for (int i = 0; i < triangleCount * 3; ++i) {
        const int index = ints[o + 4 + i];
        if (index < 0 || index >= vertexCount) return fail("mesh triangle index out of its vertices");
    }
    // The mesh keeps only the record's position and a pointer to _data, not a copy of its
    // geometry.
    mesh.vertices.offset = static_cast<unsigned>(o);
    mesh.vertices.data = _data;
    if (weightOffset != -1) {
        WeightData* weight = BaseObject::borrowObject<WeightData>();
        // Attached before the check, so that a record that fails leaves the weight reachable from
        // the mesh instead of loose.
        mesh.vertices.weight = weight;
        if (!checkWeights(static_cast<uint16_t>(weightOffset), static_cast<unsigned>(vertexCount), *weight)) return false;
    }
    return true;
}

// A polygon without an offset goes to the JSON parser's method. Otherwise its vertices are copied
// out of the float array, two floats each: 4 vertices at float offset 100 copy elements 100 to
// 107.
bool BinaryDataParser::parsePolygonGeometry(const Json& raw, PolygonBoundingBoxData& polygon) {
    const Json* offset = member(raw, "offset");
    if (!offset) return JSONDataParser::parsePolygonGeometry(raw, polygon);
    const long long o = offset->IsUint() ? offset->GetUint() : -1;
    const auto& ints = _data->intArrayStorage;
    if (o < 0 || o + 4ull > ints.size()) return fail("polygon record outside the int array");
    const int vertexCount = ints[o];
    const unsigned floatOffset = static_cast<uint16_t>(ints[o + 2]);
    if (vertexCount < 0 || floatOffset + 2ull * static_cast<unsigned>(vertexCount) > _data->floatArrayStorage.size())
        return fail("polygon vertices outside the float array");
    polygon.vertices.assign(_data->floatArrayStorage.begin() + floatOffset,
                            _data->floatArrayStorage.begin() + floatOffset + 2 * vertexCount);
    fitBoundsToVertices(polygon);
    return true;
}

// A path must have an offset; there is no JSON form to fall back on as for polygons. Its vertices
// take two floats each and stay in the float array, and a vertex count of 0 is accepted.
bool BinaryDataParser::parsePathGeometry(const Json& raw, PathDisplayData& path) {
    const Json* offset = member(raw, "offset");
    if (!offset) return fail("binary path without offset");
    const long long o = offset->IsUint() ? offset->GetUint() : -1;
    const auto& ints = _data->intArrayStorage;
    if (o < 0 || o + 4ull > ints.size()) return fail("path record outside the int array");
    const int vertexCount = ints[o];
    const unsigned floatOffset = static_cast<uint16_t>(ints[o + 2]);
    const int weightOffset = ints[o + 3];
    if (vertexCount < 0 || floatOffset + 2ull * static_cast<unsigned>(vertexCount) > _data->floatArrayStorage.size())
        return fail("path vertices outside the float array");
    path.vertices.offset = static_cast<unsigned>(o);
    path.vertices.data = _data;
    if (weightOffset != -1) {
        WeightData* weight = BaseObject::borrowObject<WeightData>();
        path.vertices.weight = weight;
        if (!checkWeights(static_cast<uint16_t>(weightOffset), static_cast<unsigned>(vertexCount), *weight)) return false;
    }
    return true;
}

namespace {

// The timeline maps of an animation in the header, and the kinds each lists.
enum class TimelineMap { Bone, Slot, Surface, IK, Animation };

TimelineMap mapOf(const std::string& key) {
    if (key == "bone") return TimelineMap::Bone;
    if (key == "slot") return TimelineMap::Slot;
    if (key == "surface") return TimelineMap::Surface;
    if (key == "ik") return TimelineMap::IK;
    return TimelineMap::Animation;
}

// The type is cast from a number in the file and may match no enumerator, in which case the result
// is false. ZOrder and Action fit no map, since parseAnimationTimelines reads them under keys of
// their own.
bool fitsMap(TimelineMap map, TimelineType type) {
    switch (map) {
    case TimelineMap::Bone:
        return type == TimelineType::BoneAll || type == TimelineType::BoneTranslate || type == TimelineType::BoneRotate ||
               type == TimelineType::BoneScale;
    case TimelineMap::Slot:
        return type == TimelineType::SlotDisplay || type == TimelineType::SlotColor || type == TimelineType::SlotDeform;
    case TimelineMap::Surface: return type == TimelineType::Surface;
    case TimelineMap::IK: return type == TimelineType::IKConstraint;
    case TimelineMap::Animation: return type == TimelineType::AnimationTime;
    }
    return false;
}

}  // namespace

// Reads one map from names to flat lists of pairs, timeline type and position, so a list of 4
// numbers holds two timelines. A missing map is no error. On failure, timelines already added stay
// with the animation.
bool BinaryDataParser::parseTimelineMap(const Json& raw, const char* key, AnimationData& animation) {
    const Json* map = member(raw, key);
    if (!map) return true;
    if (!map->IsObject()) return fail("animation timeline map is no object");
    const TimelineMap kind = mapOf(key);
    for (auto& entry : map->GetObject()) {
        const std::string name(entry.name.GetString(), entry.name.GetStringLength());
        const Json& list = entry.value;
        if (!list.IsArray() || list.Size() % 2) return fail("timeline list of \"" + name + "\"");
        const BoneData* bone = _armature->getBone(name);
        // The surface case also tests the bone's type, which makes the cast to SurfaceData below
        // valid, since unknown names are skipped before it. Names in the animation map are
        // accepted unchecked.
        const bool known = kind == TimelineMap::Bone      ? bone != nullptr
                           : kind == TimelineMap::Slot    ? _armature->getSlot(name) != nullptr
                           : kind == TimelineMap::Surface ? bone && bone->type == BoneType::Surface
                           : kind == TimelineMap::IK      ? _armature->getConstraint(name) != nullptr
                                                          : true;
        for (rapidjson::SizeType i = 0; i < list.Size(); i += 2) {
            const long long type = indexAt(list, i), position = indexAt(list, i + 1);
            if (type < 0 || position < 0 || position > 65535) return fail("timeline entry of \"" + name + "\"");
            const auto timelineType = static_cast<TimelineType>(type);
            if (!fitsMap(kind, timelineType)) return fail("timeline of another kind in the \"" + std::string(key) + "\" map");
            TimelineData* timeline = checkTimeline(timelineType, static_cast<unsigned>(position), animation);
            if (!timeline) return false;
            // A name the armature lacks is skipped, but only after checkTimeline, so a broken
            // timeline still fails the parse. The animation has not been given the timeline yet,
            // so it goes back to the pool here.
            if (!known) {
                timeline->returnToPool();
                continue;
            }
            if (kind == TimelineMap::Surface && !surfaceTimelineFits(*timeline, *static_cast<const SurfaceData*>(bone), animation)) {
                timeline->returnToPool();
                return fail("surface timeline of \"" + name + "\" of another size than its lattice");
            }
            switch (kind) {
            case TimelineMap::Bone: animation.addBoneTimeline(name, timeline); break;
            case TimelineMap::Slot: animation.addSlotTimeline(name, timeline); break;
            case TimelineMap::Surface: animation.addSurfaceTimeline(name, timeline); break;
            case TimelineMap::IK: animation.addConstraintTimeline(name, timeline); break;
            case TimelineMap::Animation: animation.addAnimationTimeline(name, timeline); break;
            }
        }
    }
    return true;
}

// Sets where the animation's data starts in the three frame arrays, then reads its timelines.
// Without an offset list it succeeds at once and reads no timelines, even if the maps are present.
bool BinaryDataParser::parseAnimationTimelines(const Json& raw, AnimationData& animation) {
    const Json* offset = member(raw, "offset");
    if (!offset) return true;
    const long long frameInt = indexAt(*offset, 0), frameFloat = indexAt(*offset, 1), frame = indexAt(*offset, 2);
    // A start equal to the array's size passes, so an animation can point at the end of an array
    // it takes nothing from.
    if (frameInt < 0 || frameFloat < 0 || frame < 0 ||
        static_cast<std::size_t>(frameInt) > _data->frameIntArrayStorage.size() ||
        static_cast<std::size_t>(frameFloat) > _data->frameFloatArrayStorage.size() ||
        static_cast<std::size_t>(frame) > _data->frameArrayStorage.size())
        return fail("animation offsets outside the frame arrays");
    animation.frameIntOffset = static_cast<unsigned>(frameInt);
    animation.frameFloatOffset = static_cast<unsigned>(frameFloat);
    animation.frameOffset = static_cast<unsigned>(frame);
    for (const char* key : {"zOrder", "action"}) {
        const Json* position = member(raw, key);
        if (!position) continue;
        if (!position->IsUint() || position->GetUint() > 65535) return fail("animation timeline position");
        const bool isAction = key[0] == 'a';
        TimelineData* timeline =
            checkTimeline(isAction ? TimelineType::Action : TimelineType::ZOrder, position->GetUint(), animation);
        if (!timeline) return false;
        (isAction ? animation.actionTimeline : animation.zOrderTimeline) = timeline;
    }
    // Evaluation stops at the first map that fails, so the later ones are not read.
    return parseTimelineMap(raw, "bone", animation) && parseTimelineMap(raw, "slot", animation) &&
           parseTimelineMap(raw, "surface", animation) && parseTimelineMap(raw, "ik", animation) &&
           parseTimelineMap(raw, "animation", animation);
}

}  // namespace dragonBones
