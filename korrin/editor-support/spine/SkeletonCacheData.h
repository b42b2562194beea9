// The records of a baked Spine animation (SkeletonCache.h): per frame of
// 1/60 s the bone matrices, the vertices and indices of every visible
// attachment, the colour runs and the draw segments, and the bake of one
// frame from a posed skeleton. The cache-mode display replays them.
//
// Design decisions:
// - A frame is baked by the slot walk of the real-time renderer
//   (SpineSlotWalk.h). Vertices are 24 bytes in skeleton space: x, y, u, v
//   floats, light and dark colour bytes, with no node colour and no
//   premultiplied alpha: the bytes the real-time renderer writes for the same
//   pose with tint, a white node and straight alpha.
// - Indices count from the first vertex of their segment; a segment holds no
//   more vertices than one GPU buffer pair (65,535).
// - An animation keeps at most MaxCacheFrames frames (120 s): the bound is a
//   frame count, not a sum of float frame times, so rounding can never bake
//   past it.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/math/Mat4.h"
#include "korrin/editor-support/IOBuffer.h"

namespace korrin::middleware {
class Texture2D;
}

namespace spine {

class Skeleton;
class SkeletonClipping;

namespace cache {

constexpr float FrameTime = 1.0f / 60;
constexpr float MaxCacheTime = 120;
constexpr int MaxCacheFrames = 7200;  // MaxCacheTime / FrameTime

// A bone's world transform: m0 = a, m1 = c, m4 = b, m5 = d, m12/m13 = world x/y.
using BoneData = korrin::Mat4;

struct ColorData {
    float finalColor[4] = {0, 0, 0, 0};  // r, g, b, a in 0..255
    float darkColor[4] = {0, 0, 0, 0};   // a always 0
    // Float position in the frame's vertex buffer where this colour's run ends.
    int vertexFloatOffset = 0;
};

class SegmentData {
public:
    SegmentData() = default;
    ~SegmentData();
    SegmentData(const SegmentData&) = delete;
    SegmentData& operator=(const SegmentData&) = delete;

    void setTexture(korrin::middleware::Texture2D* value);
    korrin::middleware::Texture2D* getTexture() const { return texture; }

    int indexCount = 0;
    int vertexFloatCount = 0;  // 6 floats a vertex
    int blendMode = 0;

private:
    korrin::middleware::Texture2D* texture = nullptr;  // one reference held
};

class FrameData {
public:
    FrameData();
    FrameData(const FrameData&) = delete;
    FrameData& operator=(const FrameData&) = delete;

    // The element at index; a new one appended when index is the count; null past that.
    BoneData* buildBoneData(size_t index);
    ColorData* buildColorData(size_t index);
    SegmentData* buildSegmentData(size_t index);
    size_t getBoneCount() const { return bones.size(); }
    size_t getColorCount() const { return colors.size(); }
    size_t getSegmentCount() const { return segments.size(); }

    std::vector<BoneData> bones;
    std::vector<ColorData> colors;
    std::vector<std::unique_ptr<SegmentData>> segments;
    korrin::middleware::IOBuffer ib;  // 16-bit indices
    korrin::middleware::IOBuffer vb;  // 24-byte vertices
};

class AnimationData {
public:
    explicit AnimationData(std::string name) : animationName(std::move(name)) {}

    // More frames are wanted: not complete, under the time limit, and fewer
    // than toFrameIndex + 1 frames (or every frame, with -1).
    bool needUpdate(int toFrameIndex) const;
    void reset();
    size_t getFrameCount() const { return frames.size(); }
    FrameData* getFrameData(size_t index) const { return index < frames.size() ? frames[index].get() : nullptr; }
    FrameData* buildFrameData(size_t index);
    bool isComplete() const { return complete; }

    std::string animationName;
    bool complete = false;
    float totalTime = 0;
    std::vector<std::unique_ptr<FrameData>> frames;
};

// Bakes the skeleton's current world pose into frame (which must be empty).
// A skeleton of alpha 0 leaves the frame empty. previous (the frame before,
// or null) sizes the buffers up front: neighbouring frames are alike.
void bakeFrame(Skeleton& skeleton, SkeletonClipping& clipper, FrameData& frame, const FrameData* previous = nullptr);

}  // namespace cache
}  // namespace spine
