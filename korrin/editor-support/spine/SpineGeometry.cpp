/*
 * Turns attachments into vertices and blend settings into segment effects, keeping no state of its
 * own. For one slot, drawableAttachment sorts out the attachment's kind and its result feeds
 * writeAttachmentVertices, while writeClippedVertices takes the clipper's result instead. For a
 * segment, updateSegmentEffect packs the settings with segmentKey and stores that key as the
 * effect's hash, so an unchanged segment is recognised next time.
 */
#include "korrin/editor-support/spine/SpineGeometry.h"

#include <GL/glew.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korrin/editor-support/Texture2D.h"
#include "renderer/CustomAssembler.h"
#include "renderer/EffectVariant.h"
#include "renderer/Texture2D.h"

namespace spine {

// Straight-alpha colours still need multiplying by their alpha, hence GL_SRC_ALPHA; premultiplied
// ones have it in them and use GL_ONE. Multiply and screen use the same factors for both.
void blendFactors(BlendMode mode, bool premultipliedAlpha, uint32_t& source, uint32_t& destination) {
    switch (blendModeOf(mode)) {
        case BlendMode_Additive:
            source = premultipliedAlpha ? GL_ONE : GL_SRC_ALPHA;
            destination = GL_ONE;
            return;
        case BlendMode_Multiply:
            source = GL_DST_COLOR;
            destination = GL_ONE_MINUS_SRC_ALPHA;
            return;
        case BlendMode_Screen:
            source = GL_ONE;
            destination = GL_ONE_MINUS_SRC_COLOR;
            return;
        default:
            source = premultipliedAlpha ? GL_ONE : GL_SRC_ALPHA;
            destination = GL_ONE_MINUS_SRC_ALPHA;
            return;
    }
}

namespace {
// trunc(hash) modulo 2^32, exactly (fmod of doubles is exact); 0 for NaN and infinities.
uint32_t lowWordOf(double hash) {
    // Casting a double outside the target's range is undefined, so the value is reduced first:
    // 4294967301 gives 5.
    if (!std::isfinite(hash)) return 0;
    double word = std::fmod(std::trunc(hash), 4294967296.0);
    // fmod keeps the sign of its operand: -1 becomes 4294967295, as unsigned wrapping would give.
    if (word < 0) word += 4294967296.0;
    return static_cast<uint32_t>(word);
}
}  // namespace

double segmentKey(int blendMode, bool useTint, bool batch, bool premultipliedAlpha, double effectTemplateHash,
                  uint32_t textureHandle) {
    // The handle is added at the bottom, the blend mode from bit 16, tint at bit 24, batch at bit
    // 25 and the template's hash from bit 26, where overflow wraps. Blend mode 1 with tint, hash 0
    // and handle 7 gives 257 * 65536 + 7 = 16842759.
    const uint32_t key = (static_cast<uint32_t>(blendMode) + (useTint ? 256u : 0u) + (batch ? 512u : 0u) +
                          lowWordOf(effectTemplateHash) * 1024u) *
                             65536u +
                         textureHandle;
    // This flag is worth 2^32 and no longer fits the 32-bit key, but a double holds the sum
    // exactly.
    return static_cast<double>(key) + (premultipliedAlpha ? 4294967296.0 : 0.0);
}

void updateSegmentEffect(korrin::renderer::CustomAssembler& assembler, size_t segment,
                         korrin::renderer::EffectVariant& effectTemplate, int blendMode, bool useTint, bool batch,
                         bool premultipliedAlpha, korrin::renderer::Texture2D* nativeTexture, uint32_t textureHandle) {
    uint32_t source, destination;
    blendFactors(static_cast<BlendMode>(blendMode), premultipliedAlpha, source, destination);
    const double key = segmentKey(blendMode, useTint, batch, premultipliedAlpha, effectTemplate.getHash(), textureHandle);
    korrin::renderer::EffectVariant* variant = assembler.getEffect(segment);
    bool update = true;
    if (!variant) {
        variant = new korrin::renderer::EffectVariant();
        variant->copy(&effectTemplate);
        assembler.updateEffect(segment, variant);
        variant->release();  // the assembler holds it
    } else if (std::fabs(variant->getHash() - key) < 0.01) {
        // Keys are whole numbers, so a difference below 0.01 means equal, and the texture and
        // blend state are already set.
        update = false;
    }
    if (update) {
        variant->setProperty("texture", nativeTexture);
        variant->setBlend(true, GL_FUNC_ADD, source, destination, GL_FUNC_ADD, source, destination, 0xFFFFFFFFu);
    }
    // Stored last, as the value the next call compares with.
    variant->updateHash(key);
}

// Eight indices at a time without alignment needs, then the rest singly: 20 indices take two
// rounds and four single steps. Both paths wrap at 16 bits, so index plus offset must stay within
// 65535.
void offsetIndices(uint16_t* out, const uint16_t* in, size_t count, uint16_t offset) {
    const __m128i add = _mm_set1_epi16(static_cast<short>(offset));
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi16(indices, add));
    }
    for (; k < count; ++k) out[k] = static_cast<uint16_t>(in[k] + offset);
}

uint32_t textureHandle(korrin::middleware::Texture2D* texture) {
    korrin::renderer::Texture2D* nativeTexture = texture ? texture->getNativeTexture() : nullptr;
    return nativeTexture ? nativeTexture->getHandle() : 0;
}


// The colour is a pointer into the attachment, which must outlive the result. Other kinds leave
// the struct as constructed. vertices is whatever renderer object the attachment has, and
// writeAttachmentVertices reads it unchecked.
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

// out needs room for vertexCount * strideFloats floats. Without wholeTemplate only texture
// coordinates and positions are written, and the colour bytes stay as they were.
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
    // Must follow the loop: copying whole vertices also copies the template's x and y, which the
    // world positions overwrite here.
    if (drawable.region)
        drawable.region->computeWorldVertices(slot.getBone(), out, 0, strideFloats);
    else  // No more than the template holds: scripts may relink or resize the mesh after load.
        drawable.mesh->computeWorldVertices(
            slot, 0, std::min(drawable.mesh->getWorldVerticesLength(), static_cast<size_t>(triangles.vertexCount) * 2),
            out, 0, strideFloats);
}

// The clipper keeps positions and texture coordinates as flat pairs, so 12 floats make 6 vertices.
// Colours are left to the caller, and out must have room for the clipped count, which can exceed
// the attachment's own.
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
