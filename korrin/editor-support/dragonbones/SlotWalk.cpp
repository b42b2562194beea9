/*
 * Produces the final vertices and indices of one slot. Painting comes first, since appending
 * copies the world vertices as they stand, and painting in turn needs the slot's world matrix to
 * be current.
 */
#include "korrin/editor-support/dragonbones/SlotWalk.h"

#include <cstring>

#include <emmintrin.h>

namespace dragonBones {

float paintWorldVertices(KRSlot& slot, float parentOpacity, const SlotPaint& paint) {
    // Slot alpha 128 at node opacity 0.5 and parent opacity 1 gives 64; premultiplied, a red of
    // 200 then becomes 200 * 64 / 255, stored as 50.
    const float alpha = slot.color.a * paint.nodeOpacity * parentOpacity;
    const float factor = paint.premultipliedAlpha ? alpha / 255.0f : 1.0f;
    const uint8_t r = static_cast<uint8_t>(static_cast<int>(slot.color.r * paint.nodeColor[0] * factor));
    const uint8_t g = static_cast<uint8_t>(static_cast<int>(slot.color.g * paint.nodeColor[1] * factor));
    const uint8_t b = static_cast<uint8_t>(static_cast<int>(slot.color.b * paint.nodeColor[2] * factor));
    const uint8_t a = static_cast<uint8_t>(static_cast<int>(alpha));

    korrin::Mat4 batched;
    const float* m = slot.worldMatrix.m;
    // The product goes into a local matrix, so the slot's own stays relative to the root armature,
    // as child armatures need it.
    if (paint.batchMatrix) {
        korrin::Mat4::multiply(*paint.batchMatrix, slot.worldMatrix, &batched);
        m = batched.m;
    }
    const KRSlot::Vertex* local = slot.vertices.data();
    KRSlot::Vertex* world = slot.worldVertices.data();
    // Texture coordinates are not written here; they remain as the slot's updateFrame copied them.
    for (unsigned i = 0; i < slot.vertexCount; ++i) {
        world[i].x = m[0] * local[i].x + m[4] * local[i].y + m[12];
        world[i].y = m[1] * local[i].x + m[5] * local[i].y + m[13];
        world[i].r = r;
        world[i].g = g;
        world[i].b = b;
        world[i].a = a;
    }
    return alpha;
}

void appendSlotGeometry(korrin::middleware::IOBuffer& vertices, korrin::middleware::IOBuffer& indices, const KRSlot& slot,
                        uint32_t firstVertex) {
    const uint32_t vertexBytes = slot.vertexCount * static_cast<uint32_t>(sizeof(KRSlot::Vertex));
    // The sum is taken in 64 bits so that it cannot wrap and pass the test. Unlike the index
    // buffer, this one is not grown here, so room must be made beforehand.
    if (uint64_t(vertices.getCurPosition()) + vertexBytes <= vertices.getCapacity())
        std::memcpy(vertices.getCurPos(), slot.worldVertices.data(), vertexBytes);
    vertices.move(vertexBytes);

    const uint32_t indexBytes = slot.indexCount * 2;
    indices.ensureSpace(indexBytes, true);
    // Slot indices count from the slot's own first vertex: with firstVertex 8, a quad's 0 1 2 1 3
    // 2 becomes 8 9 10 9 11 10.
    if (uint64_t(indices.getCurPosition()) + indexBytes <= indices.getCapacity())
        offsetIndices(reinterpret_cast<uint16_t*>(indices.getCurPos()), slot.indices.data(), slot.indexCount,
                      static_cast<uint16_t>(firstVertex));
    indices.move(indexBytes);
}

// Eight at a time (SSE2 is part of x86-64).
void offsetIndices(uint16_t* out, const uint16_t* in, uint32_t count, uint16_t offset) {
    uint32_t k = 0;
    const __m128i add = _mm_set1_epi16(static_cast<short>(offset));
    // Twenty indices take two rounds here and leave four to the loop below; a quad's six go there
    // entirely. Unaligned loads and stores let both pointers start at any index.
    for (; k + 8 <= count; k += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi16(values, add));
    }
    for (; k < count; ++k) out[k] = static_cast<uint16_t>(in[k] + offset);
}

}  // namespace dragonBones
