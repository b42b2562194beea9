#include "korrin/editor-support/spine/SpineGeometry.h"

#include <cstring>

namespace spine {

DrawableAttachment drawableAttachment(Attachment* attachment) {
    DrawableAttachment drawable;
    if (isInstanceOf<RegionAttachment>(attachment)) {
        drawable.region = static_cast<RegionAttachment*>(attachment);
        drawable.vertices = static_cast<AttachmentVertices*>(drawable.region->getRendererObject());
        drawable.color = &drawable.region->getColor();
    } else if (isInstanceOf<MeshAttachment>(attachment)) {
        drawable.mesh = static_cast<MeshAttachment*>(attachment);
        drawable.vertices = static_cast<AttachmentVertices*>(drawable.mesh->getRendererObject());
        drawable.color = &drawable.mesh->getColor();
    }
    return drawable;
}

void writeAttachmentVertices(Slot& slot, const DrawableAttachment& drawable, float* out, size_t strideFloats,
                             bool wholeTemplate) {
    const AttachmentVertices::Triangles& triangles = drawable.vertices->triangles;
    for (int v = 0; v < triangles.vertexCount; ++v) {
        const V2F_T2F_C4B& source = triangles.vertices[v];
        if (wholeTemplate) {
            std::memcpy(out + v * strideFloats, &source, sizeof source);
        } else {
            out[v * strideFloats + 2] = source.u;
            out[v * strideFloats + 3] = source.v;
        }
    }
    if (drawable.region)
        drawable.region->computeWorldVertices(slot.getBone(), out, 0, strideFloats);
    else
        drawable.mesh->computeWorldVertices(slot, 0, drawable.mesh->getWorldVerticesLength(), out, 0, strideFloats);
}

int writeClippedVertices(SkeletonClipping& clipper, float* out, size_t strideFloats) {
    Vector<float>& clippedVertices = clipper.getClippedVertices();
    Vector<float>& clippedUVs = clipper.getClippedUVs();
    const int vertexCount = static_cast<int>(clippedVertices.size() / 2);
    for (int v = 0; v < vertexCount; ++v) {
        out[v * strideFloats] = clippedVertices[v * 2];
        out[v * strideFloats + 1] = clippedVertices[v * 2 + 1];
        out[v * strideFloats + 2] = clippedUVs[v * 2];
        out[v * strideFloats + 3] = clippedUVs[v * 2 + 1];
    }
    return vertexCount;
}

}  // namespace spine
