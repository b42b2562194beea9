// The one walk over a skeleton's slots in draw order that both the
// real-time display (SkeletonRenderer) and the cache's bake
// (SkeletonCacheData) run: the slot range, clipping starts and ends, the
// slots and attachments skipped for alpha 0, the colours, the copy of each
// region's and mesh's vertices and indices (clipped while a clipping
// attachment is open), the colour bytes and the opening of segments by
// texture, blend mode and a full output. The two differ only in where the
// vertices go, which an Output tells the walk:
//
//   bool reserve(uint32_t vertexBytes, uint32_t indexBytes, int segmentVertices)
//       room for that much more at the write positions of the walk's
//       buffers; true when the geometry cannot join the open segment (of
//       segmentVertices vertices) and must start a new one.
//   void written(const DrawableAttachment&, const float* vertices)
//       the attachment's vertices as written, unclipped, in skeleton space.
//   void colored(const float light[4], const float dark[4])
//       the colours of the attachment about to be drawn, 0..255.
//   void closeSegment(int indexCount, int vertexCount)
//   void openSegment(int blendMode, korrin::middleware::Texture2D* texture, uint32_t textureHandle)
//   uint32_t place(uint8_t* vertices, int vertexCount, int segmentVertices)
//       the new vertices are final (the output may move them); answers the
//       number their indices are offset by.
//
// Design decisions:
// - Colours multiply node x skeleton x slot x attachment; the node's alpha
//   is premultiplied into r, g, b when premultipliedAlpha is set. A bake
//   passes a white node and straight alpha, so its bytes are the real-time
//   ones for that node.
// - Vertices of 24 bytes carry the dark colour; those of 20 take the
//   prepared template whole and only their positions and colours change.
// - Every colour byte is the value truncated and held within 0..255 (NaN
//   gives 0): slot colours are open to scripts.
//
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SpineGeometry.h"

namespace spine {

struct SlotWalkStyle {
    // The inclusive range of slot data indices drawn; (-1, -1) draws every
    // slot, a start of -1 with another end draws none.
    int startSlotIndex = -1, endSlotIndex = -1;
    float nodeColor[4] = {1, 1, 1, 1};  // r, g, b, a in 0..1
    bool premultipliedAlpha = false;
    bool darkColor = false;  // 24-byte vertices instead of 20
    VertexEffect* effect = nullptr;  // begun and ended by the caller
};

template <typename Output>
void walkSlots(Skeleton& skeleton, SkeletonClipping& clipper, const SlotWalkStyle& style,
               korrin::middleware::IOBuffer& vb, korrin::middleware::IOBuffer& ib, Output& output) {
    const Color& skeletonColor = skeleton.getColor();
    const float* node = style.nodeColor;
    const uint32_t stride = style.darkColor ? 24 : 20;
    const size_t strideFloats = stride / 4;
    bool inRange = style.startSlotIndex == -1 && style.endSlotIndex == -1;
    int previousBlend = -1;
    int64_t previousTexture = -1;
    bool segmentOpen = false;
    int segmentIndexCount = 0, segmentVertexCount = 0;

    Vector<Slot*>& drawOrder = skeleton.getDrawOrder();
    for (size_t i = 0; i < drawOrder.size(); ++i) {
        Slot& slot = *drawOrder[i];
        const int slotIndex = slot.getData().getIndex();
        if (style.startSlotIndex >= 0 && style.startSlotIndex == slotIndex) inRange = true;
        if (!inRange) {
            clipper.clipEnd(slot);
            continue;
        }
        if (style.endSlotIndex >= 0 && style.endSlotIndex == slotIndex) inRange = false;
        Attachment* attachment = slot.getAttachment();
        if (!attachment || slot.getColor().a == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        const DrawableAttachment drawable = drawableAttachment(attachment);
        if (!drawable.region && !drawable.mesh) {
            if (isInstanceOf<ClippingAttachment>(attachment))
                clipper.clipStart(slot, static_cast<ClippingAttachment*>(attachment));  // open until its end slot
            else
                clipper.clipEnd(slot);
            continue;
        }
        AttachmentVertices* vertices = drawable.vertices;
        const Color& attachmentColor = *drawable.color;
        if (!vertices || attachmentColor.a == 0) {
            clipper.clipEnd(slot);
            continue;
        }

        int vertexCount = vertices->triangles.vertexCount;
        int indexCount = vertices->triangles.indexCount;
        bool full = output.reserve(static_cast<uint32_t>(vertexCount) * stride, static_cast<uint32_t>(indexCount) * 2,
                                   segmentVertexCount);
        auto* written = reinterpret_cast<float*>(vb.getCurPos());
        writeAttachmentVertices(slot, drawable, written, strideFloats, stride == 20);
        std::memcpy(ib.getCurPos(), vertices->triangles.indices, static_cast<size_t>(indexCount) * 2);
        output.written(drawable, written);

        const Color& slotColor = slot.getColor();
        const float alpha = skeletonColor.a * slotColor.a * attachmentColor.a * node[3] * 255;
        if (alpha == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        const float multiplier = style.premultipliedAlpha ? alpha : 255;
        const float channels[3] = {node[0] * skeletonColor.r * attachmentColor.r * multiplier,
                                   node[1] * skeletonColor.g * attachmentColor.g * multiplier,
                                   node[2] * skeletonColor.b * attachmentColor.b * multiplier};
        const float light[4] = {slotColor.r * channels[0], slotColor.g * channels[1], slotColor.b * channels[2], alpha};
        float dark[4] = {0, 0, 0, style.premultipliedAlpha ? 255.0f : 0.0f};
        if (slot.hasDarkColor()) {
            const Color& darkColor = slot.getDarkColor();
            dark[0] = darkColor.r * channels[0];
            dark[1] = darkColor.g * channels[1];
            dark[2] = darkColor.b * channels[2];
        }
        output.colored(light, dark);

        if (clipper.isClipping()) {
            clipper.clipTriangles(written, reinterpret_cast<unsigned short*>(ib.getCurPos()), static_cast<size_t>(indexCount),
                                  written + 2, strideFloats);
            Vector<unsigned short>& clippedTriangles = clipper.getClippedTriangles();
            if (clippedTriangles.size() == 0) {
                clipper.clipEnd(slot);
                continue;
            }
            vertexCount = static_cast<int>(clipper.getClippedVertices().size() / 2);
            indexCount = static_cast<int>(clippedTriangles.size());
            full |= output.reserve(static_cast<uint32_t>(vertexCount) * stride, static_cast<uint32_t>(indexCount) * 2,
                                   segmentVertexCount);
            std::memcpy(ib.getCurPos(), clippedTriangles.buffer(), static_cast<size_t>(indexCount) * 2);
            writeClippedVertices(clipper, reinterpret_cast<float*>(vb.getCurPos()), strideFloats);
        }

        uint8_t* base = vb.getCurPos();
        if (!style.effect) {
            uint8_t bytes[8];
            for (int c = 0; c < 4; ++c) bytes[c] = colorByte(light[c]), bytes[4 + c] = colorByte(dark[c]);
            if (style.darkColor)
                for (int v = 0; v < vertexCount; ++v) std::memcpy(base + v * 24 + 16, bytes, 8);
            else
                for (int v = 0; v < vertexCount; ++v) std::memcpy(base + v * 20 + 16, bytes, 4);
        } else {
            for (int v = 0; v < vertexCount; ++v) {
                uint8_t* vertex = base + v * stride;
                auto* position = reinterpret_cast<float*>(vertex);
                Color lightColor(light[0] / 255, light[1] / 255, light[2] / 255, light[3] / 255);
                Color darkColor =
                    style.darkColor ? Color(dark[0] / 255, dark[1] / 255, dark[2] / 255, dark[3] / 255) : Color(0, 0, 0, 0);
                style.effect->transform(position[0], position[1], position[2], position[3], lightColor, darkColor);
                uint8_t* colour = vertex + 16;
                colour[0] = colorByte(lightColor.r * 255);
                colour[1] = colorByte(lightColor.g * 255);
                colour[2] = colorByte(lightColor.b * 255);
                colour[3] = colorByte(lightColor.a * 255);
                if (style.darkColor) {
                    colour[4] = colorByte(darkColor.r * 255);
                    colour[5] = colorByte(darkColor.g * 255);
                    colour[6] = colorByte(darkColor.b * 255);
                    colour[7] = colorByte(dark[3]);  // the effect does not change the dark alpha
                }
            }
        }

        const int blend = static_cast<int>(slot.getData().getBlendMode());
        const uint32_t texture = textureHandle(vertices->texture);
        if (texture != previousTexture || blend != previousBlend || full) {
            if (segmentOpen) output.closeSegment(segmentIndexCount, segmentVertexCount);
            output.openSegment(blend, vertices->texture, texture);
            segmentOpen = true;
            previousBlend = blend;
            previousTexture = texture;
            segmentIndexCount = segmentVertexCount = 0;
        }

        const uint32_t vertexBytes = static_cast<uint32_t>(vertexCount) * stride;
        const uint32_t indexBytes = static_cast<uint32_t>(indexCount) * 2;
        if (vertexBytes == 0 || indexBytes == 0) {
            clipper.clipEnd(slot);
            continue;
        }
        if (const uint32_t first = output.place(base, vertexCount, segmentVertexCount); first != 0) {
            auto* indices = reinterpret_cast<uint16_t*>(ib.getCurPos());
            offsetIndices(indices, indices, static_cast<size_t>(indexCount), static_cast<uint16_t>(first));
        }
        vb.move(vertexBytes);
        ib.move(indexBytes);
        segmentIndexCount += indexCount;
        segmentVertexCount += vertexCount;
        clipper.clipEnd(slot);
    }
    clipper.clipEnd();
    if (segmentOpen) output.closeSegment(segmentIndexCount, segmentVertexCount);
}

}  // namespace spine
