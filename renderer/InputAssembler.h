// One draw range over a vertex buffer and an optional index buffer: what a
// model hands the renderer and what custom assemblers fill every frame.
//
// Design decisions:
// - A plain value type that holds a reference on each buffer; copies take
//   their own references.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>

namespace korrin {
namespace renderer {

class IndexBuffer;
class VertexBuffer;

class InputAssembler {
public:
    InputAssembler() = default;
    InputAssembler(VertexBuffer* vb, IndexBuffer* ib, GLenum primitive = GL_TRIANGLES);
    InputAssembler(const InputAssembler& other);
    InputAssembler(InputAssembler&& other) noexcept;
    InputAssembler& operator=(const InputAssembler& other);
    InputAssembler& operator=(InputAssembler&& other) noexcept;
    ~InputAssembler();

    void setVertexBuffer(VertexBuffer* vb);
    void setIndexBuffer(IndexBuffer* ib);
    VertexBuffer* getVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return indexBuffer; }
    void setPrimitiveType(GLenum type) { primitiveType = type; }
    GLenum getPrimitiveType() const { return primitiveType; }
    void setStart(int32_t value) { start = value; }
    int32_t getStart() const { return start; }
    void setCount(int32_t value) { count = value; }
    int32_t getCount() const { return count; }

    // Both buffers released, start 0, count -1, triangles.
    void clear();
    // count when set, else the index buffer's indices, else the vertex buffer's vertices.
    uint32_t getPrimitiveCount() const;
    // Same buffers, and `other` starts where this range ends.
    bool isContinuedBy(const InputAssembler& other) const;

private:
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    GLenum primitiveType = GL_TRIANGLES;
    int32_t start = 0;
    int32_t count = -1;
};

}  // namespace renderer
}  // namespace korrin
