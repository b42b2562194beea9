/*
 * Copies ranges of script meshes into the batcher's shared buffers and moves them into world
 * space. Slots and the cached vertex layout are set up first; handle then commits the node, and a
 * fillBuffers call serves one slot by running reserveSlot, copySlot and transformPositions in that
 * order. The script's positions stay local, as only the copy is transformed. Opacity is different:
 * rewriteOpacity writes it into the script's own arrays. Changes to meshes, slots and format
 * invalidate the render cache.
 */
#include "renderer/Assembler.h"

#include <GL/glew.h>

#include <cstring>

#include "base/math/Vec3.h"
#include "renderer/EffectVariant.h"
#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeProxy.h"
#include "renderer/Pass.h"
#include "renderer/RenderCache.h"
#include "renderer/RendererLog.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

RenderDataList::~RenderDataList() { clear(); }

// Entries are held by pointer, so growing the list does not move a RenderData that was looked up
// earlier; it lives until clear().
void RenderDataList::updateMesh(size_t index, se::Object* vertices, se::Object* indices) {
    invalidateRenderCache();
    while (list.size() < index + 1) list.push_back(new RenderData());
    if (vertices) list[index]->vertices.bind(vertices);
    if (indices) list[index]->indices.bind(indices);
}

void RenderDataList::clear() {
    invalidateRenderCache();
    for (RenderData* data : list) delete data;
    list.clear();
}

Assembler::~Assembler() {
    reset();
    if (renderDataList) renderDataList->release();
    if (vertexFormat) vertexFormat->release();
}

void Assembler::handle(NodeProxy* node, ModelBatcher* batcher, Scene*) {
    const int32_t* mask = node ? node->getCullingMaskData() : nullptr;
    batcher->commit(node, this, mask ? *mask : 1);
}

// Each slot holds a reference to its effect, given back here before the slots go. The mesh list
// and the vertex format stay set.
void Assembler::reset() {
    invalidateRenderCache();
    for (IAData& data : slots)
        if (data.effect) data.effect->release();
    slots.clear();
}

void Assembler::setRenderDataList(RenderDataList* list) {
    invalidateRenderCache();
    retainAssign(renderDataList, list);
}

void Assembler::setVertexFormat(VertexFormat* format) {
    if (vertexFormat == format) return;
    invalidateRenderCache();
    retainAssign(vertexFormat, format);
    // Cleared before the lookups so that a missing element leaves values the other methods treat
    // as nothing to do: with 0 components transformPositions changes nothing, and with an
    // alphaOffset of -1 rewriteOpacity returns at once.
    bytesPerVertex = 0;
    positionOffset = 0;
    positionComponents = 0;
    alphaOffset = -1;
    if (!format) return;
    bytesPerVertex = format->getBytes();
    if (const VertexFormat::Element* position = format->getElement(ATTRIB_NAME_POSITION_HASH)) {
        // Element offsets are in bytes, while positions are addressed as floats: byte 8 becomes
        // float 2.
        positionOffset = position->offset / 4;
        positionComponents = position->num;
    }
    // Alpha is the last of four colour bytes, so a colour at byte 16 puts it at byte 19.
    if (const VertexFormat::Element* color = format->getElement(ATTRIB_NAME_COLOR_HASH))
        alphaOffset = int32_t(color->offset + 3);
}

// Every slot change goes through here.
Assembler::IAData& Assembler::slot(size_t index) {
    invalidateRenderCache();
    // Gaps up to index are filled with default slots. The returned reference lasts only until
    // slots grows again or is cleared.
    if (slots.size() < index + 1) slots.resize(index + 1);
    return slots[index];
}

void Assembler::updateEffect(size_t index, EffectVariant* effect) {
    IAData& data = slot(index);
    retainAssign(data.effect, effect);
}

void Assembler::updateMeshIndex(size_t index, int meshIndex) { slot(index).meshIndex = meshIndex; }

void Assembler::updateIndicesRange(size_t index, int start, int count) {
    IAData& data = slot(index);
    data.indicesStart = start;
    data.indicesCount = count;
}

void Assembler::updateVerticesRange(size_t index, int start, int count) {
    IAData& data = slot(index);
    data.verticesStart = start;
    data.verticesCount = count;
    // The new range asks for the opacity to be written again, through the word shared with the
    // scripts; rewriteOpacity clears the bit.
    enableDirty(VERTICES_OPACITY_CHANGED);
}

RenderData* Assembler::meshOf(size_t index) const {
    if (!renderDataList || index >= slots.size()) return nullptr;
    // A negative meshIndex means the mesh with the slot's own number: slot 2 uses mesh 2 unless
    // told otherwise.
    int meshIndex = slots[index].meshIndex >= 0 ? slots[index].meshIndex : int(index);
    return renderDataList->getRenderData(size_t(meshIndex));
}

// The index must already be valid, as slots is read unchecked. On false, start and count keep
// their old values.
bool Assembler::slotVertexRange(size_t index, RenderData* mesh, uint32_t bytes, uint32_t& start,
                                uint32_t& count) const {
    const IAData& data = slots[index];
    size_t meshVertices = bytes ? mesh->vertices.getLength() / bytes : 0;
    int64_t first = data.verticesStart;
    // A negative count takes the length of the whole mesh, not the rest after start: with 24
    // vertices, start 4 and count -1 reach to 28 and are refused.
    int64_t n = data.verticesCount >= 0 ? data.verticesCount : int64_t(meshVertices);
    if (first < 0 || n < 0 || first + n > int64_t(meshVertices)) {
        KR_LOGW(160, "Assembler slot %zu asks for vertices [%lld, +%lld) of a mesh of %zu vertices, skipped\n", index,
                (long long)first, (long long)n, meshVertices);
        return false;
    }
    start = uint32_t(first);
    count = uint32_t(n);
    return true;
}

bool Assembler::reserveSlot(ModelBatcher* batcher, size_t index, VertexFormat* format, uint32_t bytes,
                            SlotFill& fill) {
    if (!format || bytes == 0 || index >= slots.size()) return false;
    MeshBuffer* buffer = batcher->getBuffer(format);
    RenderData* mesh = meshOf(index);
    if (!mesh) return false;
    const IAData& data = slots[index];

    size_t meshVertices = mesh->vertices.getLength() / bytes;
    size_t meshIndices = mesh->indices.getLength() / 2;
    int64_t vertexStart = data.verticesStart, indexStart = data.indicesStart;
    int64_t vertexCount = data.verticesCount >= 0 ? data.verticesCount : int64_t(meshVertices);
    int64_t indexCount = data.indicesCount >= 0 ? data.indicesCount : int64_t(meshIndices);
    if (vertexStart < 0 || indexStart < 0 || vertexStart + vertexCount > int64_t(meshVertices) ||
        indexStart + indexCount > int64_t(meshIndices)) {
        KR_LOGW(180,
                "Assembler slot %zu asks for vertices [%lld, +%lld) and indices [%lld, +%lld) of a mesh of %zu "
                "vertices and %zu indices, skipped\n",
                index, (long long)vertexStart, (long long)vertexCount, (long long)indexStart,
                (long long)indexCount, meshVertices, meshIndices);
        return false;
    }
    // Space is requested last, after the range checks, because a successful request already claims
    // room in the shared buffer.
    MeshBuffer::OffsetInfo offsets = buffer->request(uint32_t(vertexCount), uint32_t(indexCount));
    if (!offsets.ok) return false;
    fill.mesh = mesh;
    fill.buffer = buffer;
    fill.vertexStart = uint32_t(vertexStart);
    fill.vertexCount = uint32_t(vertexCount);
    fill.indexStart = uint32_t(indexStart);
    fill.indexCount = uint32_t(indexCount);
    fill.byteOffset = offsets.byteOffset;
    fill.indexOffset = offsets.indexOffset;
    fill.vertexOffset = offsets.vertexOffset;
    return true;
}

uint8_t* Assembler::copySlot(const SlotFill& fill, uint32_t bytes) {
    uint8_t* destination = fill.buffer->getVertexData() + (fill.byteOffset & ~3u);
    std::memcpy(destination, fill.mesh->vertices.getData() + size_t(fill.vertexStart) * bytes,
                size_t(fill.vertexCount) * bytes);
    const uint16_t* source = reinterpret_cast<const uint16_t*>(fill.mesh->indices.getData()) + fill.indexStart;
    uint16_t* indices = fill.buffer->getIndexData() + fill.indexOffset;
    // Script indices count from the start of the mesh, but the copy begins at vertexStart. With
    // vertexStart 4 and vertexOffset 100 the shift is 96, so index 5 becomes 101, the second
    // vertex copied.
    const int32_t shift = int32_t(fill.vertexOffset) - int32_t(fill.vertexStart);
    for (uint32_t i = 0; i < fill.indexCount; ++i) indices[i] = uint16_t(source[i] + shift);
    return destination;
}

void Assembler::transformPositions(float* position, uint32_t stride, size_t count, uint32_t components,
                                   const Mat4& matrix) {
    if (components == 2) {
        for (size_t v = 0; v < count; ++v, position += stride) {
            // Both inputs are read before position[0] is overwritten, because the second result
            // still needs the old x.
            float x = position[0], y = position[1];
            position[0] = matrix.m[0] * x + matrix.m[4] * y + matrix.m[12];
            position[1] = matrix.m[1] * x + matrix.m[5] * y + matrix.m[13];
        }
    } else if (components == 3) {
        Vec3 point;
        for (size_t v = 0; v < count; ++v, position += stride) {
            point.transformMat4(Vec3(position[0], position[1], position[2]), matrix);
            position[0] = point.x;
            position[1] = point.y;
            position[2] = point.z;
        }
    }
}

void Assembler::fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index) {
    if (!renderDataList) return;
    SlotFill fill;
    if (!reserveSlot(batcher, index, vertexFormat, bytesPerVertex, fill)) return;
    uint8_t* destination = copySlot(fill, bytesPerVertex);

    const float* world = node ? node->getWorldMatrixData() : nullptr;
    // With useModel set the copied vertices stay local and the batch's matrix moves them instead;
    // transforming them here too would move them twice.
    if (!useModel && !ignoreWorldMatrixFlag && world) {
        Mat4 matrix;
        std::memcpy(matrix.m, world, sizeof(matrix.m));
        transformPositions(reinterpret_cast<float*>(destination) + positionOffset, bytesPerVertex / 4,
                           fill.vertexCount, positionComponents, matrix);
    }
}

void Assembler::updateOpacity(size_t index, uint8_t opacity) {
    if (!vertexFormat) return;
    rewriteOpacity(index, opacity, bytesPerVertex, alphaOffset);
}

void Assembler::rewriteOpacity(size_t index, uint8_t opacity, uint32_t bytesPerVertex, int32_t alphaOffset) {
    if (alphaOffset < 0 || !renderDataList || bytesPerVertex == 0) return;
    RenderData* mesh = meshOf(index);
    if (!mesh) return;
    EffectVariant* effect = slots[index].effect;
    bool premultiplied = false;
    if (effect && !effect->getPasses().empty())
        premultiplied = effect->getPasses()[0]->getState(Pass::BLEND_SRC) == GL_ONE;
    uint8_t* bytes = mesh->vertices.getData();
    size_t vertices = mesh->vertices.getLength() / bytesPerVertex;
    const float factor = float(double(opacity) / 255.0);
    for (size_t v = 0; v < vertices; ++v) {
        uint8_t* alpha = bytes + v * bytesPerVertex + alphaOffset;
        if (premultiplied) {
            // The cast drops the fraction: opacity 128 gives a factor of about 0.502, so a colour
            // byte of 200 becomes 100.
            alpha[-3] = uint8_t(alpha[-3] * factor);
            alpha[-2] = uint8_t(alpha[-2] * factor);
            alpha[-1] = uint8_t(alpha[-1] * factor);
        }
        *alpha = opacity;
    }
    // The early returns above leave the bit set, so the rewrite stays pending.
    disableDirty(VERTICES_OPACITY_CHANGED);
}

}  // namespace renderer
}  // namespace korrin
