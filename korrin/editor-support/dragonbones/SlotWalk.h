// The one walk over an armature's slots that the real-time display and the
// cache's bake both take: visible slots in draw order with their world
// matrices brought up to date, child armatures walked in place with their
// alpha scaled by the holding slot's, slots without a texture skipped, a
// render segment opened whenever the texture or the blend mode changes or the
// target asks for one, and each slot's vertices transformed and coloured into
// its world vertices. The target decides where those vertices and indices go
// and what opening and closing a segment means.
//
// A target is a class with these members (the walk is a template over it, so
// the calls inline into the slot loop):
//   void enterArmature(Armature&)
//       each armature, the root first, before its slots;
//   bool makeRoom(const KRSlot&, const SegmentCursor&)
//       room for the slot's vertices; true when they must start a segment of
//       their own (the buffer moved to a new GPU pair, or the open segment
//       would pass what 16-bit indices reach);
//   int openSegment(std::size_t index, const KRSlot&, korrin::middleware::Texture2D&, const SegmentCursor&)
//       segment `index` starts, with the cursor's texture and blend mode;
//       returns where its indices start in the index buffer, in indices;
//   void closeSegment(std::size_t index, const SegmentCursor&)
//       segment `index` (the open one) ends with the cursor's counts;
//   void appendSlot(const KRSlot&, float alpha, const SegmentCursor&)
//       takes the slot's world vertices and indices (alpha is the unrounded
//       vertex alpha, 0..255).
//
// Design decisions:
// - Vertex colour: A = slot alpha x node opacity x parent opacity; with
//   premultiplied alpha the channels are scaled by A / 255; bytes are
//   truncated. The bake paints with a white opaque node and no
//   premultiplying, which gives the slot's own colour bytes, so a baked frame
//   and the real-time display of the same pose hold the same bytes.
// - With a batch matrix the positions are the node's world matrix times the
//   slot's world matrix (the real-time display's batching); without one they
//   stay in the root armature's space.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/math/Mat4.h"
#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/Armature.h"
#include "korrin/editor-support/dragonbones/KRSlot.h"
#include "renderer/Texture2D.h"

namespace dragonBones {

// The segment being filled during one walk.
struct SegmentCursor {
    int blendMode = -1;        // the runtime's BlendMode number of the open segment
    int textureId = -1;        // GL handle of the open segment's texture
    int firstIndex = -1;       // where the open segment's indices start, in indices; -1 = none open
    uint32_t indexCount = 0;   // indices in the open segment
    uint32_t vertexCount = 0;  // vertices in the open segment
    std::size_t count = 0;     // segments opened so far

    bool isOpen() const { return firstIndex != -1; }
};

// How the walk paints the world vertices.
struct SlotPaint {
    const float* nodeColor = kWhite;  // r, g, b in 0..1
    float nodeOpacity = 1.0f;         // 0..1
    bool premultipliedAlpha = false;
    const korrin::Mat4* batchMatrix = nullptr;  // the node's world matrix when batching

    static constexpr float kWhite[3] = {1.0f, 1.0f, 1.0f};
};

// Writes the slot's world vertices from its local vertices and world matrix;
// returns the vertex alpha before truncation.
float paintWorldVertices(KRSlot& slot, float parentOpacity, const SlotPaint& paint);

// Appends the slot's world vertices to `vertices` and its indices plus
// `firstVertex` to `indices` (which is grown to fit first). A write that
// does not fit sets the buffer's out-of-range flag and writes nothing.
void appendSlotGeometry(korrin::middleware::IOBuffer& vertices, korrin::middleware::IOBuffer& indices, const KRSlot& slot,
                        uint32_t firstVertex);

// out[k] = in[k] + offset, wrapping in 16 bits.
void offsetIndices(uint16_t* out, const uint16_t* in, uint32_t count, uint16_t offset);

namespace detail {

template <class Target>
void walkArmature(Armature& armature, float parentOpacity, const SlotPaint& paint, Target& target, SegmentCursor& cursor) {
    target.enterArmature(armature);
    for (Slot* base : armature.getSlots()) {
        auto* slot = static_cast<KRSlot*>(base);
        if (!slot->getVisible()) continue;
        slot->updateWorldMatrix();
        if (Armature* child = slot->getChildArmature()) {
            walkArmature(*child, slot->color.a * parentOpacity / 255.0f, paint, target, cursor);
            continue;
        }
        korrin::middleware::Texture2D* texture = slot->getTexture();
        const korrin::renderer::Texture2D* native = texture ? texture->getNativeTexture() : nullptr;
        if (!native) continue;
        const int textureId = static_cast<int>(native->getHandle());
        const int blendMode = static_cast<int>(slot->_blendMode);

        const bool ownSegment = target.makeRoom(*slot, cursor);
        if (ownSegment || textureId != cursor.textureId || blendMode != cursor.blendMode) {
            if (cursor.isOpen()) target.closeSegment(cursor.count - 1, cursor);
            cursor.blendMode = blendMode;
            cursor.textureId = textureId;
            cursor.indexCount = 0;
            cursor.vertexCount = 0;
            cursor.firstIndex = target.openSegment(cursor.count, *slot, *texture, cursor);
            ++cursor.count;
        }
        const float alpha = paintWorldVertices(*slot, parentOpacity, paint);
        target.appendSlot(*slot, alpha, cursor);
        cursor.indexCount += slot->indexCount;
        cursor.vertexCount += slot->vertexCount;
    }
}

}  // namespace detail

// Walks the root armature and its child armatures into the target, and
// closes the last segment. Returns the number of segments opened.
template <class Target>
std::size_t walkSlots(Armature& root, const SlotPaint& paint, Target& target) {
    SegmentCursor cursor;
    detail::walkArmature(root, 1.0f, paint, target, cursor);
    if (cursor.isOpen()) target.closeSegment(cursor.count - 1, cursor);
    return cursor.count;
}

}  // namespace dragonBones
