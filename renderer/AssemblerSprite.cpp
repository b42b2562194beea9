/*
 * Builds sprite vertices from a few local floats and hands them to the batcher. In
 * AssemblerSprite::fillBuffers an outdated sprite goes through updateLocalVerts and then
 * updateWorldVerts, which transforms the script's mesh in place, before copySlot copies it. An
 * up-to-date sprite is only copied, because its mesh still holds the world positions.
 * SimpleSprite2D takes another path and passes a single quad to the batcher.
 */
#include "renderer/AssemblerSprite.h"

#include <algorithm>
#include <cstring>

#include "renderer/MeshBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/NodeMemPool.h"
#include "renderer/NodeProxy.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

namespace {

Mat4 worldOf(NodeProxy* node) { return node ? node->getWorldMatrix() : Mat4(); }

}  // namespace

AssemblerSprite::AssemblerSprite() { spriteAssembler = true; }

AssemblerSprite::~AssemblerSprite() { localData.unbind(); }

void AssemblerSprite::setLocalData(se::Object* jsArray) {
    if (jsArray) localData.bind(jsArray);
}

bool AssemblerSprite::verticesOutdated(NodeProxy* node) const {
    const uint32_t* flags = node ? node->getDirty() : nullptr;
    // One source is enough: the assembler's own bit, or the node's transform or opacity bit.
    return isDirty(VERTICES_DIRTY) || (flags && (*flags & (WORLD_TRANSFORM_CHANGED | OPACITY_CHANGED)));
}

const float* AssemblerSprite::localFloats(size_t count) const {
    if (localData.getLength() / sizeof(float) < count) {
        KR_LOGW(60, "Sprite local data holds %zu floats, %zu needed, skipped\n", localData.getLength() / sizeof(float),
                count);
        return nullptr;
    }
    return reinterpret_cast<const float*>(localData.getData());
}

RenderData* AssemblerSprite::firstMesh(size_t vertexCount, size_t indexCount) const {
    RenderData* mesh = renderDataList ? renderDataList->getRenderData(0) : nullptr;
    if (!mesh || bytesPerVertex == 0) return nullptr;
    size_t vertices = mesh->vertices.getLength() / bytesPerVertex;
    size_t indices = mesh->indices.getLength() / 2;
    if (vertices < vertexCount || indices < indexCount) {
        KR_LOGW(75, "Sprite mesh 0 holds %zu vertices and %zu indices, %zu and %zu needed, skipped\n", vertices,
                indices, vertexCount, indexCount);
        return nullptr;
    }
    return mesh;
}

bool AssemblerSprite::localDataFits() const {
    // Zero means that no requirement has been set, so nothing is checked.
    if (localFloatsNeeded == 0) return true;
    return localFloats(localFloatsNeeded) && firstMesh(localVerticesNeeded, 0);
}

void AssemblerSprite::writeLocalGrid(size_t columns, size_t rows, bool withZ) {
    // Column c reads float 2c and row r reads float 2r + 1, so the longer side decides how many
    // floats are needed: 8 for a 4 by 4 grid.
    const float* local = localFloats(2 * std::max(columns, rows));
    RenderData* mesh = firstMesh(columns * rows, 0);
    if (!local || !mesh) return;
    // With only two position components, position[2] would lie outside the position element.
    const bool z = withZ && positionComponents >= 3;
    uint8_t* bytes = mesh->vertices.getData();
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            float* position = reinterpret_cast<float*>(bytes + (r * columns + c) * (bytesPerVertex & ~3u)) +
                              positionOffset;
            // In a 4 by 4 grid, vertex 6 is row 1, column 2: it takes x from local[4] and y from
            // local[3].
            position[0] = local[2 * c];
            position[1] = local[2 * r + 1];
            // An earlier updateWorldVerts may have left a world z here, which must not be
            // transformed again.
            if (z) position[2] = 0;
        }
    }
}

// Multiplies the positions where they lie, so the local ones must be written again before each
// call; two calls in a row would apply the matrix twice.
void AssemblerSprite::updateWorldVerts(const Mat4& world) {
    if (!renderDataList || !vertexFormat || bytesPerVertex == 0) return;
    for (size_t i = 0; i < slots.size(); ++i) {
        RenderData* mesh = meshOf(i);
        if (!mesh) {
            KR_LOGW(100, "Sprite slot %zu names mesh %d past the %zu meshes, skipped\n", i, slots[i].meshIndex,
                    renderDataList->getMeshCount());
            continue;
        }
        uint32_t start = 0, count = 0;
        if (!slotVertexRange(i, mesh, bytesPerVertex, start, count)) continue;
        float* position = reinterpret_cast<float*>(mesh->vertices.getData() + size_t(start) * bytesPerVertex);
        transformPositions(position + positionOffset, bytesPerVertex / 4, count, positionComponents, world);
    }
    disableDirty(VERTICES_DIRTY);
}

void AssemblerSprite::fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index) {
    if (!renderDataList || !vertexFormat || index >= slots.size()) return;
    if (!localDataFits()) return;
    SlotFill fill;
    // Reserving comes before the update, so a refused slot returns with the dirty bit and the mesh
    // as they were.
    if (!reserveSlot(batcher, index, vertexFormat, bytesPerVertex, fill)) return;
    if (verticesOutdated(node)) {
        updateLocalVerts();
        updateWorldVerts(worldOf(node));
    }
    copySlot(fill, bytesPerVertex);
}

SimpleSprite2D::SimpleSprite2D() {
    localFloatsNeeded = 4;
    localVerticesNeeded = 4;
}

void SimpleSprite2D::fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t) {
    if (!renderDataList || !vertexFormat || bytesPerVertex == 0) return;
    RenderData* mesh = firstMesh(4, 6);
    const float* local = localFloats(4);
    if (!mesh || !local) return;
    SpriteQuad quad;
    // The result can be ignored because the checks above cover the same conditions; unlike those
    // in readyQuad, they log what is too short.
    readyQuad(quad);
    fillQuad(quad, node ? node->getWorldMatrixData() : nullptr, verticesOutdated(node), batcher);
}

// Points quad straight into the bound arrays, so it must be used before they are bound anew or
// released. On false quad is left untouched.
bool SimpleSprite2D::readyQuad(SpriteQuad& quad) const {
    if (!renderDataList || !vertexFormat || bytesPerVertex == 0) return false;
    RenderData* mesh = renderDataList->getRenderData(0);
    if (!mesh || mesh->vertices.getLength() / bytesPerVertex < 4 || mesh->indices.getLength() / 2 < 6 ||
        localData.getLength() / sizeof(float) < 4)
        return false;
    quad.vertices = mesh->vertices.getData();
    quad.indices = reinterpret_cast<const uint16_t*>(mesh->indices.getData());
    quad.local = reinterpret_cast<const float*>(localData.getData());
    quad.dirtyWord = dirtyData();
    quad.format = vertexFormat;
    quad.bytesPerVertex = bytesPerVertex;
    quad.positionOffset = positionOffset;
    return true;
}

void SimpleSprite2D::fillQuad(const SpriteQuad& quad, const float* world, bool outdated, ModelBatcher* batcher) {
    batcher->fillQuad(quad, world, outdated);
}

SimpleSprite3D::SimpleSprite3D() {
    localFloatsNeeded = 4;
    localVerticesNeeded = 4;
}

// The four floats are two x, y pairs for opposite corners; by float number, the vertices come out
// as (0, 1), (2, 1), (0, 3) and (2, 3).
void SimpleSprite3D::updateLocalVerts() { writeLocalGrid(2, 2, true); }

SlicedSprite2D::SlicedSprite2D() {
    // Four x, y pairs supply the four columns and four rows of the 16 vertices.
    localFloatsNeeded = 8;
    localVerticesNeeded = 16;
}

void SlicedSprite2D::updateLocalVerts() { writeLocalGrid(4, 4, false); }

SlicedSprite3D::SlicedSprite3D() {
    localFloatsNeeded = 8;
    localVerticesNeeded = 16;
}

void SlicedSprite3D::updateLocalVerts() { writeLocalGrid(4, 4, true); }

}  // namespace renderer
}  // namespace korrin
