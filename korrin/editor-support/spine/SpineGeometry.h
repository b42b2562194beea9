// What the real-time renderer and the cache's bake share: the prepared
// vertices of a region or mesh attachment and the writing of its world
// vertices (and of clipped ones) into a vertex buffer of 5 or 6 floats a
// vertex. Both then add colours and segments in their own way; because the
// positions come from here, a baked frame holds the same vertex bytes the
// renderer writes for the same pose.
//
// Threading: main thread only.
#pragma once

#include <cstddef>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SpineResources.h"

namespace spine {

// A region's or mesh's prepared vertices and colour; vertices null for any other attachment.
struct DrawableAttachment {
    AttachmentVertices* vertices = nullptr;
    const Color* color = nullptr;
    RegionAttachment* region = nullptr;
    MeshAttachment* mesh = nullptr;
};
DrawableAttachment drawableAttachment(Attachment* attachment);

// Writes the attachment's vertices at out, strideFloats floats apart: the
// whole 20-byte template (wholeTemplate) or only its u, v, then the world
// positions over x, y.
void writeAttachmentVertices(Slot& slot, const DrawableAttachment& drawable, float* out, size_t strideFloats,
                             bool wholeTemplate);

// Writes the clipper's clipped positions and UVs at out; the vertex count.
int writeClippedVertices(SkeletonClipping& clipper, float* out, size_t strideFloats);

}  // namespace spine
