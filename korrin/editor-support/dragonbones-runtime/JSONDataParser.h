// The JSON reader of DragonBones data (see DataParser.h). Animations are read
// as records (name, frames, play times, fades); their timelines are packed by
// the animation layer. The binary reader derives from this class and replaces
// the steps that take vertices from the JSON tree.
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
    virtual bool parsePolygonGeometry(const Json& raw, PolygonBoundingBoxData& polygon);
    // The polygon's box: the smallest rectangle around its vertices.
    static void fitBoundsToVertices(PolygonBoundingBoxData& polygon);
    virtual bool parsePathGeometry(const Json& raw, PathDisplayData& path);
    virtual bool parseAnimationTimelines(const Json& raw, AnimationData& animation) { return true; }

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
