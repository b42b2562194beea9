// Sprite assemblers: script vertex data whose positions are kept in world
// space inside the render data itself. The scripts hand over the sprite's
// local corner data (a Float32Array); when the node moved, its opacity
// changed or the scripts marked the vertices dirty, the assembler rewrites
// the local positions of mesh 0 from that data, transforms them by the
// node's world matrix in place, and then copies them into the batcher's
// buffer unchanged. A still sprite costs one copy per frame.
//
// The family, by what each writes into mesh 0 (vertex r * 4 + c of the
// sliced grids takes column c and row r of the local data):
//   SimpleSprite2D  4 local floats (l, b, r, t); the four world corners
//                   (l,b) (r,b) (l,t) (r,t), x and y only, on its own path.
//   SimpleSprite3D  the same corners as (x, y, 0), then transformed.
//   SlicedSprite2D  8 local floats (x0, y0 .. x3, y3); a 4 x 4 grid, x and y.
//   SlicedSprite3D  the same grid as (x, y, 0).
//
// Design decisions:
// - Counts are checked before any write: local data shorter than the
//   sprite's table, or a mesh 0 with fewer vertices or indices than the
//   sprite writes and draws, skips the sprite with a log line; a slot range
//   past its mesh is skipped as in Assembler.
// - A z is written only into a position of three components.
//
// Threading: main thread only.
#pragma once

#include "renderer/Assembler.h"

namespace korrin {
namespace renderer {

class AssemblerSprite : public Assembler {
public:
    AssemblerSprite();
    ~AssemblerSprite() override;

    void fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index) override;
    // Binds the local corner data; a null array is ignored.
    virtual void setLocalData(se::Object* jsArray);
    // Transforms the positions of every slot's vertex range in place, then
    // clears VERTICES_DIRTY.
    virtual void updateWorldVerts(const Mat4& world);
    // Writes the local positions into mesh 0; nothing in this class.
    virtual void updateLocalVerts() {}

    const TypedArrayBinding& getLocalData() const { return localData; }

protected:
    // Whether the world-space vertices must be regenerated this frame.
    bool verticesOutdated(NodeProxy* node) const;
    // The first `count` local floats, or null (with a log line) when the
    // bound data holds fewer.
    const float* localFloats(size_t count) const;
    // Mesh 0 when it holds at least `vertexCount` vertices and `indexCount`
    // indices, else null (with a log line).
    RenderData* firstMesh(size_t vertexCount, size_t indexCount) const;
    // Whether the local data and mesh 0 hold what updateLocalVerts needs
    // (logged when not).
    bool localDataFits() const;
    // Writes a grid of `columns` x `rows` local points into mesh 0: vertex
    // r * columns + c gets x = local[2c] and y = local[2r + 1], and z 0 when
    // `withZ` and the position has three components.
    void writeLocalGrid(size_t columns, size_t rows, bool withZ);

    TypedArrayBinding localData;
    // What updateLocalVerts reads and writes: local floats, mesh 0 vertices.
    size_t localFloatsNeeded = 0;
    size_t localVerticesNeeded = 0;
};

// Everything SimpleSprite2D::fillBuffers reads of its sprite, checked:
// mesh 0's vertices (at least four) and indices (at least six), the four
// local floats, the dirty word (null when unbound) and the vertex layout.
// Valid until the render cache's count moves (RenderCache.h).
struct SpriteQuad {
    uint8_t* vertices = nullptr;
    const uint16_t* indices = nullptr;
    const float* local = nullptr;
    uint32_t* dirtyWord = nullptr;
    VertexFormat* format = nullptr;
    uint32_t bytesPerVertex = 0;
    uint32_t positionOffset = 0;
};

class SimpleSprite2D : public AssemblerSprite {
public:
    SimpleSprite2D();
    void fillBuffers(NodeProxy* node, ModelBatcher* batcher, size_t index) override;
    // The sprite's quad when fillBuffers would draw it (no log line when not).
    bool readyQuad(SpriteQuad& quad) const;
    // fillBuffers' work on a checked quad: the corners of mesh 0 are
    // rewritten from `world` (null: identity) when `outdated`, then the quad
    // is copied into the batcher's buffer.
    static void fillQuad(const SpriteQuad& quad, const float* world, bool outdated, ModelBatcher* batcher);
};

class SimpleSprite3D : public AssemblerSprite {
public:
    SimpleSprite3D();
    void updateLocalVerts() override;
};

class SlicedSprite2D : public AssemblerSprite {
public:
    SlicedSprite2D();
    void updateLocalVerts() override;
};

class SlicedSprite3D : public AssemblerSprite {
public:
    SlicedSprite3D();
    void updateLocalVerts() override;
};

}  // namespace renderer
}  // namespace korrin
