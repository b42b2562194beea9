// The pieces the Spine displays share: the prepared vertices of a region or
// mesh attachment and the writing of its world vertices (and of clipped
// ones) into a vertex buffer of 5 or 6 floats a vertex, used by the slot
// walk of the real-time renderer and the cache's bake (SpineSlotWalk.h);
// colour bytes; and the blend factors, keys and effects of the segments
// that the real-time and cache-mode displays draw.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korrin/editor-support/spine-runtime/spine.h"
#include "korrin/editor-support/spine/SpineResources.h"

namespace korrin::renderer {
class CustomAssembler;
class EffectVariant;
class Texture2D;
}  // namespace korrin::renderer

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

// A colour value as a byte: truncated toward zero and held within 0..255; NaN gives 0.
inline uint8_t colorByte(float value) {
    return value > 0 ? static_cast<uint8_t>(value < 255 ? value : 255) : 0;
}

// The GL blend factors of a slot blend mode; any value out of range blends normally.
void blendFactors(BlendMode mode, bool premultipliedAlpha, uint32_t& source, uint32_t& destination);
// The segment key of an effect variant: blend mode, tint, batch, the
// template's hash (truncated, modulo 2^32; 0 when not finite) and texture
// handle wrap in 32 bits; premultiplied alpha, which changes the blend
// factors too, adds 2^32 to the double.
double segmentKey(int blendMode, bool useTint, bool batch, bool premultipliedAlpha, double effectTemplateHash,
                  uint32_t textureHandle);

// Segment `segment`'s effect on the assembler: a copy of the template made
// on first need, re-keyed (texture and blend set) only when its key changed.
void updateSegmentEffect(korrin::renderer::CustomAssembler& assembler, size_t segment,
                         korrin::renderer::EffectVariant& effectTemplate, int blendMode, bool useTint, bool batch,
                         bool premultipliedAlpha, korrin::renderer::Texture2D* nativeTexture, uint32_t textureHandle);

// out[k] = in[k] + offset for count 16-bit indices (out may be in), eight at a time.
void offsetIndices(uint16_t* out, const uint16_t* in, size_t count, uint16_t offset);

// The GL handle of a middleware texture's native texture; 0 without one.
uint32_t textureHandle(korrin::middleware::Texture2D* texture);

}  // namespace spine
