/*
 * Fills the buffers of a particle system and rewrites their opacity, choosing the vertex layout by
 * slot: index 0 uses the base assembler's format, higher ones the trail format.
 * setTrailVertexFormat keeps the trail's vertex size and alpha offset in step with that format.
 */
#include "renderer/Particle3DAssembler.h"

#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

Particle3DAssembler::~Particle3DAssembler() { setTrailVertexFormat(nullptr); }

void Particle3DAssembler::setTrailVertexFormat(VertexFormat* format) {
    if (trailFormat == format) return;
    retainAssign(trailFormat, format);
    trailBytesPerVertex = format ? format->getBytes() : 0;
    trailAlphaOffset = -1;
    // Alpha is the fourth byte of the colour, so a colour at offset 12 gives 15; without a colour
    // the offset stays -1.
    if (format)
        if (const VertexFormat::Element* color = format->getElement(ATTRIB_NAME_COLOR_HASH))
            trailAlphaOffset = int32_t(color->offset + 3);
}

void Particle3DAssembler::fillBuffers(NodeProxy*, ModelBatcher* batcher, size_t index) {
    if (!renderDataList) return;
    VertexFormat* format = index == 0 ? vertexFormat : trailFormat;
    uint32_t bytes = index == 0 ? bytesPerVertex : trailBytesPerVertex;
    SlotFill fill;
    if (!reserveSlot(batcher, index, format, bytes, fill)) return;
    copySlot(fill, bytes);
}

void Particle3DAssembler::updateOpacity(size_t index, uint8_t opacity) {
    if (index == 0) {
        Assembler::updateOpacity(index, opacity);
        return;
    }
    if (trailFormat) rewriteOpacity(index, opacity, trailBytesPerVertex, trailAlphaOffset);
}

}  // namespace renderer
}  // namespace korrin
