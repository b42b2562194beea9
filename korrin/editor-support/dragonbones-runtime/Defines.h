// Numbers shared by the data files, the packed data arrays and the engine.
// The packed-array offsets (BinaryOffset) are a contract: the ".dbbin" files
// are written with them and the engine's slot reads meshes at them.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dragonBones {

enum class BinaryOffset {
    WeigthBoneCount = 0,
    WeigthFloatOffset = 1,
    WeigthBoneIndices = 2,

    MeshVertexCount = 0,
    MeshTriangleCount = 1,
    MeshFloatOffset = 2,
    MeshWeightOffset = 3,
    MeshVertexIndices = 4,

    TimelineScale = 0,
    TimelineOffset = 1,
    TimelineKeyFrameCount = 2,
    TimelineFrameValueCount = 3,
    TimelineFrameValueOffset = 4,
    TimelineFrameOffset = 5,

    FramePosition = 0,
    FrameTweenType = 1,
    FrameTweenEasingOrCurveSampleCount = 2,
    FrameCurveSamples = 3,

    DeformVertexOffset = 0,
    DeformCount = 1,
    DeformValueCount = 2,
    DeformValueOffset = 3,
    DeformFloatOffset = 4,

    PathVertexCount = 0,
    PathPolyCount = 1,
    PathWeightOffset = 2,
};

enum class ArmatureType { Armature = 0, MovieClip = 1, Stage = 2 };
enum class BoneType { Bone = 0, Surface = 1 };
enum class OffsetMode { None, Additive, Override };
enum class DisplayType { None = -1, Image = 0, Armature = 1, Mesh = 2, BoundingBox = 3, Path = 4 };
enum class BoundingBoxType { None = -1, Rectangle = 0, Ellipse = 1, Polygon = 2 };
enum class ActionType { Play = 0, Frame = 10, Sound = 11 };
enum class BlendMode {
    Normal = 0,
    Add = 1,
    Alpha = 2,
    Darken = 3,
    Difference = 4,
    Erase = 5,
    HardLight = 6,
    Invert = 7,
    Layer = 8,
    Lighten = 9,
    Multiply = 10,
    Overlay = 11,
    Screen = 12,
    Subtract = 13,
};
enum class TweenType { None = 0, Line = 1, Curve = 2, QuadIn = 3, QuadOut = 4, QuadInOut = 5 };
enum class TimelineType {
    Action = 0,
    ZOrder = 1,
    BoneAll = 10,
    BoneTranslate = 11,
    BoneRotate = 12,
    BoneScale = 13,
    Surface = 50,
    SlotDisplay = 20,
    SlotColor = 21,
    SlotDeform = 22,
    IKConstraint = 30,
    AnimationTime = 40,
    AnimationWeight = 41,
};
enum class ConstraintType { IK = 0, Path = 1 };
// Which playing states a new one fades out (Animation::fadeIn).
enum class AnimationFadeOutMode { None = 0, SameLayer = 1, SameGroup = 2, SameLayerAndGroup = 3, All = 4, Single = 5 };

// Times and rates come from scripts and files at any size: where they become
// frame indices or play counts, the conversion saturates at the integer's
// range (NaN gives 0) rather than being undefined beyond it. Values in range
// give exactly what the plain conversion gives.
inline int floorToInt(double value) {
    const double whole = std::floor(value);
    if (whole >= 2147483647.0) return INT32_MAX;
    if (whole >= -2147483648.0) return static_cast<int>(whole);
    return whole < 0 ? INT32_MIN : 0;
}
inline unsigned countOf(double value) {
    if (value >= 4294967295.0) return UINT32_MAX;
    return value >= 0 ? static_cast<unsigned>(value) : 0u;
}

template <class T>
T* mapFind(const std::map<std::string, T*>& map, const std::string& key) {
    auto it = map.find(key);
    return it != map.end() ? it->second : nullptr;
}

}  // namespace dragonBones
