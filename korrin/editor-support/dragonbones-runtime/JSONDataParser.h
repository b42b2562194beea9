// The JSON reader of DragonBones data (see DataParser.h). Animations are
// packed into the frame, frame-int, frame-float and timeline arrays exactly
// as a ".dbbin" carries them (JSONAnimationParser.cpp). The binary reader
// derives from this class and replaces the steps that take vertices and
// timelines from the JSON tree; both check every timeline record with
// checkTimeline, which also builds its frame indices.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "korrin/editor-support/dragonbones-runtime/DataModel.h"
#include "korrin/editor-support/dragonbones-runtime/DataParser.h"

namespace dragonBones {

class JSONDataParser : public DataParser {
public:
    DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t length, float scale) override;

protected:
    using Json = rapidjson::Value;

    // The tree is parsed; fills _data. False (with _lastError) on bad input.
    bool parseRoot(const Json& root, float scale);
    virtual bool beginArrays(const Json& root) { return true; }
    virtual bool parseMeshGeometry(const Json& raw, MeshDisplayData& mesh);
    // A surface bone's lattice: "vertices" times the scale (binary data keeps
    // them in its header too, as the official runtime of this line reads them).
    bool parseSurfaceGeometry(const Json& raw, SurfaceData& surface, float scale);
    // The segment counts, and vertices that fill exactly that lattice.
    bool checkSurface(SurfaceData& surface, const Json& raw);
    virtual bool parsePolygonGeometry(const Json& raw, PolygonBoundingBoxData& polygon);
    // The polygon's box: the smallest rectangle around its vertices.
    static void fitBoundsToVertices(PolygonBoundingBoxData& polygon);
    virtual bool parsePathGeometry(const Json& raw, PathDisplayData& path);
    virtual bool parseAnimationTimelines(const Json& raw, AnimationData& animation);
    // Whether the armature's "actions" (which frames index) come before its
    // animations are read.
    virtual bool actionsPrecedeAnimations() const { return false; }
    // Checks the timeline record at `offset` of the timeline array against
    // the packed arrays for its kind and appends its frame indices. A new
    // TimelineData, or null with _lastError set.
    TimelineData* checkTimeline(TimelineType type, unsigned offset, const AnimationData& animation);
    // Whether a checked surface timeline deforms exactly the surface's vertices.
    bool surfaceTimelineFits(const TimelineData& timeline, const SurfaceData& surface, const AnimationData& animation) const;
    // The int array being filled (the parser's own for JSON, the file's for binary).
    const std::vector<int16_t>& intArrayInUse() const;

    bool fail(const std::string& message);
    // Appends to a packed array; false past what an int16 offset can name.
    bool reserveFloats(std::size_t count, unsigned& offset);
    bool reserveInts(std::size_t count, unsigned& offset);
    int fileBoneIndex(const BoneData* bone) const;

    DragonBonesData* _data = nullptr;
    ArmatureData* _armature = nullptr;
    SkinData* _skin = nullptr;
    std::string _slotName;
    // Bones of the armature being read, in file order (weights index them).
    std::vector<BoneData*> _fileBones;
    std::vector<float> _floats;
    std::vector<int16_t> _ints;

private:
    bool parseArmature(const Json& raw, float scale);
    bool parseBone(const Json& raw, float scale, std::map<BoneData*, std::string>& parents);
    bool parseSlot(const Json& raw, int zOrder);
    bool parseSkin(const Json& raw);
    DisplayData* parseDisplay(const Json& raw, bool& ok);
    bool parseIK(const Json& raw);
    bool parseAnimation(const Json& raw);
    bool parseActions(const Json& raw, std::vector<ActionData*>& out, const BoneData* bone, const SlotData* slot);
    UserData* parseUserData(const Json& raw);
    bool parseWeights(const Json& raw, MeshDisplayData& mesh, unsigned vertexCount, const std::vector<float>& vertices);
    void parseTransform(const Json& raw, Transform& transform, float scale);

    // Animation packing (JSONAnimationParser.cpp).
    using FramePacker = bool (JSONDataParser::*)(const Json& raw, unsigned position, unsigned duration);
    bool packTimeline(const Json& owner, const Json& frames, TimelineType type, AnimationData& animation,
                      FramePacker packer, TimelineData*& out);
    bool packTweenFrame(const Json& raw, unsigned duration);
    bool packTranslateFrame(const Json& raw, unsigned position, unsigned duration);
    bool packRotateFrame(const Json& raw, unsigned position, unsigned duration);
    bool packScaleFrame(const Json& raw, unsigned position, unsigned duration);
    bool packTransformFrame(const Json& raw, unsigned position, unsigned duration);
    bool packDisplayFrame(const Json& raw, unsigned position, unsigned duration);
    bool packColorFrame(const Json& raw, unsigned position, unsigned duration);
    bool packDeformFrame(const Json& raw, unsigned position, unsigned duration);
    bool packIKFrame(const Json& raw, unsigned position, unsigned duration);
    bool packAnimationFrame(const Json& raw, unsigned position, unsigned duration);
    bool packZOrderFrame(const Json& raw, unsigned position, unsigned duration);
    bool packActionTimeline(const Json& frames, AnimationData& animation);
    bool packBoneTimelines(const Json& raw, AnimationData& animation);
    bool packSlotTimelines(const Json& raw, AnimationData& animation);
    bool packDeformTimelines(const Json& raw, AnimationData& animation);
    bool packSurfaceTimelines(const Json& raw, AnimationData& animation);
    bool packNamedTimelines(const Json& raw, AnimationData& animation);

    // What the frame packers need of the timeline being packed.
    struct PackState {
        const AnimationData* animation = nullptr;
        // Rotation frames: the previous key's angle and turn count.
        double previousRotation = 0.0;
        double previousClockwise = 0.0;
        // Deform frames: the mesh and its bind poses.
        const MeshDisplayData* mesh = nullptr;
        unsigned deformCount = 0;
    } _pack;
    // Bind poses of weighted meshes (slot pose, inverse bone poses by the
    // weight's bone list), kept for their deform frames.
    struct BindPose {
        Matrix slot;
        std::vector<Matrix> inverseBones;
    };
    std::map<const MeshDisplayData*, BindPose> _bindPoses;
    // The shared record of colour frames without a colour (-1: none yet).
    int _defaultColorOffset = -1;

    struct PendingShare {
        MeshDisplayData* mesh;
        std::string skinName;
        std::string slotName;
        std::string share;
    };
    std::vector<PendingShare> _pendingShares;
    std::vector<std::pair<ArmatureDisplayData*, std::string>> _pendingChildArmatures;
};

}  // namespace dragonBones
