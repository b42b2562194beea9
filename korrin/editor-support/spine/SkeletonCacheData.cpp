#include "korrin/editor-support/spine/SkeletonCacheData.h"

#include <algorithm>
#include <cstring>

#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/AttachUtil.h"
#include "korrin/editor-support/spine/SpineGeometry.h"

namespace spine {
namespace cache {

using korrin::middleware::IOBuffer;

SegmentData::~SegmentData() {
    if (texture) texture->release();
}

void SegmentData::setTexture(korrin::middleware::Texture2D* value) { korrin::retainAssign(texture, value); }

FrameData::FrameData() : ib(0), vb(0) {}

namespace {
template <typename T>
T* buildAt(std::vector<T>& list, size_t index) {
    if (index > list.size()) return nullptr;
    if (index == list.size()) list.emplace_back();
    return &list[index];
}

// Room for bytes more at the write position, growing to at least twice the
// capacity (in whole kilobytes, 64-bit integer arithmetic, saturating).
void reserve(IOBuffer& buffer, uint32_t bytes) {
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
    return toFrameIndex == -1 || static_cast<int64_t>(frames.size()) < int64_t(toFrameIndex) + 1;
}

void AnimationData::reset() {
    frames.clear();
    totalTime = 0;
    complete = false;
}

FrameData* AnimationData::buildFrameData(size_t index) {
    if (index > frames.size()) return nullptr;
    if (index == frames.size()) frames.push_back(std::make_unique<FrameData>());
    return frames[index].get();
}

void bakeFrame(Skeleton& skeleton, SkeletonClipping& clipper, FrameData& frame, const FrameData* previous) {
    const Color& skeletonColor = skeleton.getColor();
    if (skeletonColor.a == 0) return;

    Vector<Bone*>& bones = skeleton.getBones();
    frame.bones.reserve(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& bone = *bones[i];
        frame.bones.push_back(boneMatrix(bone.getA(), bone.getB(), bone.getC(), bone.getD(), bone.getWorldX(), bone.getWorldY()));
    }

    IOBuffer& vb = frame.vb;
    IOBuffer& ib = frame.ib;
    if (previous) {
        vb.resize(previous->vb.length(), false);
        ib.resize(previous->ib.length(), false);
    }
    constexpr uint32_t stride = 24;
    constexpr size_t strideFloats = 6;
    float previousColor[4] = {-1, -1, -1, -1}, previousDark[4] = {-1, -1, -1, -1};
    int previousBlend = -1;
    int64_t previousTexture = -1;
    bool segmentOpen = false;
    int segmentIndexCount = 0, segmentVertexFloatCount = 0;

    const auto closeSegment = [&] {
        if (!segmentOpen) return;
        SegmentData& last = *frame.segments.back();
        last.indexCount = segmentIndexCount;
        last.vertexFloatCount = segmentVertexFloatCount;
    };

    Vector<Slot*>& drawOrder = skeleton.getDrawOrder();
    for (size_t i = 0; i < drawOrder.size(); ++i) {
        Slot& slot = *drawOrder[i];
        Attachment* attachment = slot.getAttachment();
        if (!attachment || slot.getColor().a == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        const DrawableAttachment drawable = drawableAttachment(attachment);
        if (!drawable.region && !drawable.mesh) {
            if (isInstanceOf<ClippingAttachment>(attachment))
                clipper.clipStart(slot, static_cast<ClippingAttachment*>(attachment));
            else
                clipper.clipEnd(slot);
            continue;
        }
        AttachmentVertices* vertices = drawable.vertices;
        if (!vertices || drawable.color->a == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        int vertexCount = vertices->triangles.vertexCount;
        int indexCount = vertices->triangles.indexCount;
        reserve(vb, static_cast<uint32_t>(vertexCount) * stride);
        reserve(ib, static_cast<uint32_t>(indexCount) * 2);
        writeAttachmentVertices(slot, drawable, reinterpret_cast<float*>(vb.getCurPos()), strideFloats, false);
        std::memcpy(ib.getCurPos(), vertices->triangles.indices, static_cast<size_t>(indexCount) * 2);

        const Color& slotColor = slot.getColor();
        const Color& attachmentColor = *drawable.color;
        const float alpha = skeletonColor.a * slotColor.a * attachmentColor.a * 255;
        if (alpha == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        const float cr = skeletonColor.r * attachmentColor.r * 255, cg = skeletonColor.g * attachmentColor.g * 255,
                    cb = skeletonColor.b * attachmentColor.b * 255;
        const float color[4] = {slotColor.r * cr, slotColor.g * cg, slotColor.b * cb, alpha};
        float dark[4] = {0, 0, 0, 0};
        if (slot.hasDarkColor()) {
            const Color& darkColor = slot.getDarkColor();
            dark[0] = darkColor.r * cr, dark[1] = darkColor.g * cg, dark[2] = darkColor.b * cb;
        }
        if (std::memcmp(color, previousColor, sizeof color) != 0 || std::memcmp(dark, previousDark, sizeof dark) != 0) {
            std::memcpy(previousColor, color, sizeof color);
            std::memcpy(previousDark, dark, sizeof dark);
            if (!frame.colors.empty()) frame.colors.back().vertexFloatOffset = static_cast<int>(vb.getCurPosition() / 4);
            ColorData& record = *frame.buildColorData(frame.colors.size());
            std::memcpy(record.finalColor, color, sizeof color);
            std::memcpy(record.darkColor, dark, sizeof dark);
        }

        if (clipper.isClipping()) {
            auto* written = reinterpret_cast<float*>(vb.getCurPos());
            clipper.clipTriangles(written, reinterpret_cast<unsigned short*>(ib.getCurPos()), static_cast<size_t>(indexCount),
                                  written + 2, strideFloats);
            Vector<unsigned short>& clippedTriangles = clipper.getClippedTriangles();
            if (clippedTriangles.size() == 0) {
                clipper.clipEnd(slot);
                continue;
            }
            vertexCount = static_cast<int>(clipper.getClippedVertices().size() / 2);
            indexCount = static_cast<int>(clippedTriangles.size());
            reserve(vb, static_cast<uint32_t>(vertexCount) * stride);
            reserve(ib, static_cast<uint32_t>(indexCount) * 2);
            std::memcpy(ib.getCurPos(), clippedTriangles.buffer(), static_cast<size_t>(indexCount) * 2);
            writeClippedVertices(clipper, reinterpret_cast<float*>(vb.getCurPos()), strideFloats);
        }

        uint8_t light[4], darkBytes[4];
        for (int c = 0; c < 4; ++c) light[c] = static_cast<uint8_t>(color[c]), darkBytes[c] = static_cast<uint8_t>(dark[c]);
        uint8_t* base = vb.getCurPos();
        for (int v = 0; v < vertexCount; ++v) {
            std::memcpy(base + v * stride + 16, light, 4);
            std::memcpy(base + v * stride + 20, darkBytes, 4);
        }

        const int64_t texture = textureHandle(vertices->texture);
        const int blend = static_cast<int>(slot.getData().getBlendMode());
        // A segment's indices are 16-bit from its first vertex: a segment that
        // would pass 65,536 vertices is split.
        const bool segmentFull = segmentVertexFloatCount / 6 + vertexCount > 65536;
        if (texture != previousTexture || blend != previousBlend || segmentFull) {
            closeSegment();
            SegmentData& segment = *frame.buildSegmentData(frame.segments.size());
            segment.setTexture(vertices->texture);
            segment.blendMode = blend;
            segmentOpen = true;
            previousBlend = blend;
            previousTexture = texture;
            segmentIndexCount = segmentVertexFloatCount = 0;
        }

        const uint32_t vertexBytes = static_cast<uint32_t>(vertexCount) * stride;
        const uint32_t indexBytes = static_cast<uint32_t>(indexCount) * 2;
        if (vertexBytes == 0 || indexBytes == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        if (const int first = segmentVertexFloatCount / 6; first > 0) {
            auto* indices = reinterpret_cast<uint16_t*>(ib.getCurPos());
            offsetIndices(indices, indices, static_cast<size_t>(indexCount), static_cast<uint16_t>(first));
        }
        vb.move(vertexBytes);
        ib.move(indexBytes);
        segmentIndexCount += indexCount;
        segmentVertexFloatCount += static_cast<int>(vertexBytes / 4);
        clipper.clipEnd(slot);
    }
    clipper.clipEnd();
    closeSegment();
    if (!frame.colors.empty()) frame.colors.back().vertexFloatOffset = static_cast<int>(vb.getCurPosition() / 4);
}

}  // namespace cache
}  // namespace spine
