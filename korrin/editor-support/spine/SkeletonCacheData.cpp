/*
 * Stores baked animation frames and fills them from a posed skeleton. bakeFrame copies the bone
 * matrices, then has walkSlots write vertices and indices into the frame's own buffers while
 * FrameOutput notes colour runs and segments beside them. Vertex lengths are kept in floats, six
 * to a vertex. The end of a colour run is filled in late, when the next run or the end of the bake
 * shows where it lies.
 */
#include "korrin/editor-support/spine/SkeletonCacheData.h"

#include <algorithm>
#include <cstring>

#include "korrin/editor-support/MiddlewareMacro.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SpineSlotWalk.h"

namespace spine {
namespace cache {

using korrin::middleware::IOBuffer;

SegmentData::~SegmentData() {
    if (texture) texture->release();
}

void SegmentData::setTexture(korrin::middleware::Texture2D* value) { korrin::retainAssign(texture, value); }

FrameData::FrameData() : ib(0), vb(0) {}

namespace {
// Gives the element at index, appends one when index equals the size, and gives null beyond that,
// so the list has no gaps. The pointer holds only until the vector grows.
template <typename T>
T* buildAt(std::vector<T>& list, size_t index) {
    if (index > list.size()) return nullptr;
    if (index == list.size()) list.emplace_back();
    return &list[index];
}

// Room for bytes more at the write position, growing to at least twice the
// capacity (in whole kilobytes, 64-bit integer arithmetic, saturating).
void makeRoom(IOBuffer& buffer, uint32_t bytes) {
    // Summed in 64 bits because a wrapped 32-bit sum would look as if it fitted.
    const uint64_t need = uint64_t(buffer.getCurPosition()) + bytes;
    if (need <= buffer.getCapacity()) return;
    buffer.resize(korrin::middleware::roundUpToKilobyte(std::max<uint64_t>(need, uint64_t(buffer.getCapacity()) * 2)), true);
}
}  // namespace

BoneData* FrameData::buildBoneData(size_t index) {
    if (index > bones.size()) return nullptr;
    if (index == bones.size()) bones.push_back(korrin::Mat4::IDENTITY);
    return &bones[index];
}

ColorData* FrameData::buildColorData(size_t index) { return buildAt(colors, index); }

SegmentData* FrameData::buildSegmentData(size_t index) {
    if (index > segments.size()) return nullptr;
    if (index == segments.size()) segments.push_back(std::make_unique<SegmentData>());
    return segments[index].get();
}

bool AnimationData::needUpdate(int toFrameIndex) const {
    if (complete || totalTime > MaxCacheTime || frames.size() >= static_cast<size_t>(MaxCacheFrames)) return false;
    // Showing index n takes n + 1 frames: with 5 baked, index 4 needs nothing and index 5 one
    // more. Signed 64-bit values keep the largest index from overflowing and let a negative index
    // other than -1 ask for nothing.
    return toFrameIndex == -1 || static_cast<int64_t>(frames.size()) < int64_t(toFrameIndex) + 1;
}

void AnimationData::reset() {
    frames.clear();
    totalTime = 0;
    complete = false;
}

FrameData* AnimationData::buildFrameData(size_t index) {
    if (index > frames.size()) return nullptr;
    // Held by pointer, so the previous frame stays put while the list grows during a bake.
    if (index == frames.size()) frames.push_back(std::make_unique<FrameData>());
    return frames[index].get();
}

namespace {
// Where the bake's walk puts the vertices: the frame's own buffers, in
// skeleton space, with the colour runs and segments recorded beside them.
class FrameOutput {
public:
    explicit FrameOutput(FrameData& frame) : frame(frame) {}

    // Makes room ahead of the write and answers whether the new vertices would overfill the
    // segment; at 24 bytes each, 96 bytes count as 4.
    bool reserve(uint32_t vertexBytes, uint32_t indexBytes, int segmentVertices) {
        makeRoom(frame.vb, vertexBytes);
        makeRoom(frame.ib, indexBytes);
        // Indices count from their segment's first vertex in 16 bits, and a
        // replayed segment goes whole into one GPU buffer pair: a segment
        // holds no more vertices than a pair.
        return uint64_t(segmentVertices) + vertexBytes / 24 > korrin::middleware::MAX_VERTEX_NUM;
    }
    void written(const DrawableAttachment&, const float*) {}
    void colored(const float light[4], const float dark[4]) {
        if (std::memcmp(light, previousColor, sizeof previousColor) == 0 &&
            std::memcmp(dark, previousDark, sizeof previousDark) == 0)
            return;
        std::memcpy(previousColor, light, sizeof previousColor);
        std::memcpy(previousDark, dark, sizeof previousDark);
        // Ends the previous run where the new one starts, so it relies on being called before the
        // new vertices move the position: 4 vertices are 96 bytes, or offset 24.
        if (!frame.colors.empty()) frame.colors.back().vertexFloatOffset = static_cast<int>(frame.vb.getCurPosition() / 4);
        ColorData& record = *frame.buildColorData(frame.colors.size());
        std::memcpy(record.finalColor, light, sizeof record.finalColor);
        std::memcpy(record.darkColor, dark, sizeof record.darkColor);
    }
    void closeSegment(int indexCount, int vertexCount) {
        SegmentData& last = *frame.segments.back();
        last.indexCount = indexCount;
        last.vertexFloatCount = vertexCount * 6;
    }
    void openSegment(int blendMode, korrin::middleware::Texture2D* texture, uint32_t) {
        SegmentData& segment = *frame.buildSegmentData(frame.segments.size());
        segment.setTexture(texture);
        segment.blendMode = blendMode;
    }
    // New indices count on from the vertices already in the segment, which lets a display shift
    // the whole segment by one offset.
    uint32_t place(uint8_t*, int, int segmentVertices) { return static_cast<uint32_t>(segmentVertices); }

private:
    FrameData& frame;
    float previousColor[4] = {-1, -1, -1, -1}, previousDark[4] = {-1, -1, -1, -1};
};
}  // namespace

void bakeFrame(Skeleton& skeleton, SkeletonClipping& clipper, FrameData& frame, const FrameData* previous) {
    // A fully transparent skeleton leaves the frame empty, bones included, yet the frame still
    // takes its place in the animation.
    if (skeleton.getColor().a == 0) return;

    Vector<Bone*>& bones = skeleton.getBones();
    frame.bones.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& bone = *bones[i];
        frame.bones.push_back(boneMatrix(bone.getA(), bone.getB(), bone.getC(), bone.getD(), bone.getWorldX(), bone.getWorldY()));
    }

    if (previous) {
        // The previous frame's size is a first guess that spares repeated growth in makeRoom.
        frame.vb.resize(previous->vb.length(), false);
        frame.ib.resize(previous->ib.length(), false);
    }
    SlotWalkStyle style;  // a white node, straight alpha
    // Vertices are baked with a dark colour whatever the display uses; one without tint drops it
    // while copying.
    style.darkColor = true;
    FrameOutput output(frame);
    walkSlots(skeleton, clipper, style, frame.vb, frame.ib, output);
    // No later run ends the last one, so it ends at the final write position.
    if (!frame.colors.empty()) frame.colors.back().vertexFloatOffset = static_cast<int>(frame.vb.getCurPosition() / 4);
}

}  // namespace cache
}  // namespace spine
