// The ".dbbin" reader (format 1.0). Layout: "DBDT", the version bytes
// 00 00 00 01, the uint32 length N of a JSON header, the header, then a block
// of packed arrays whose byte offsets and lengths the header's root "offset"
// lists. The arrays are copied out aligned (the block may sit at any address
// and the arrays at any even offset); every record a display or timeline
// names is checked against them. The actions that frames play or raise are
// listed in the armature's "actions" of the header.
#pragma once

#include "korrin/editor-support/dragonbones-runtime/JSONDataParser.h"

namespace dragonBones {

class BinaryDataParser : public JSONDataParser {
public:
    DragonBonesData* parseDragonBonesData(const char* rawData, std::size_t length, float scale) override;

protected:
    bool beginArrays(const Json& root) override;
    bool parseMeshGeometry(const Json& raw, MeshDisplayData& mesh) override;
    bool parsePolygonGeometry(const Json& raw, PolygonBoundingBoxData& polygon) override;
    bool parsePathGeometry(const Json& raw, PathDisplayData& path) override;
    bool parseAnimationTimelines(const Json& raw, AnimationData& animation) override;
    bool actionsPrecedeAnimations() const override { return true; }

private:
    bool checkWeights(unsigned weightOffset, unsigned vertexCount, WeightData& weight);
    bool parseTimelineMap(const Json& raw, const char* key, AnimationData& animation);

    const unsigned char* _block = nullptr;
    std::size_t _blockLength = 0;
};

}  // namespace dragonBones
