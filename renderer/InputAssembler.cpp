/*
 * Describes a draw range and manages the references it holds on its buffers. The setters and clear
 * go through retainAssign, and copying uses the setters, so a copy owns its own references. Moving
 * takes over the source's references and leaves the source in the cleared state.
 */
#include "renderer/InputAssembler.h"

#include <utility>

#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"

namespace korrin {
namespace renderer {

InputAssembler::InputAssembler(VertexBuffer* vb, IndexBuffer* ib, GLenum primitive) : primitiveType(primitive) {
    setVertexBuffer(vb);
    setIndexBuffer(ib);
}

// Delegating to assignment works because the default member initializers have already set both
// pointers to null.
InputAssembler::InputAssembler(const InputAssembler& other) { *this = other; }

InputAssembler::InputAssembler(InputAssembler&& other) noexcept { *this = std::move(other); }

InputAssembler& InputAssembler::operator=(const InputAssembler& other) {
    if (this == &other) return *this;
    setVertexBuffer(other.vertexBuffer);
    setIndexBuffer(other.indexBuffer);
    primitiveType = other.primitiveType;
    start = other.start;
    count = other.count;
    return *this;
}

InputAssembler& InputAssembler::operator=(InputAssembler&& other) noexcept {
    if (this == &other) return *this;
    clear();
    vertexBuffer = std::exchange(other.vertexBuffer, nullptr);
    indexBuffer = std::exchange(other.indexBuffer, nullptr);
    primitiveType = other.primitiveType;
    start = other.start;
    count = other.count;
    // The pointers are already null here, so this only resets the range and primitive type.
    other.clear();
    return *this;
}

InputAssembler::~InputAssembler() { clear(); }

void InputAssembler::setVertexBuffer(VertexBuffer* vb) { retainAssign(vertexBuffer, vb); }

void InputAssembler::setIndexBuffer(IndexBuffer* ib) { retainAssign(indexBuffer, ib); }

void InputAssembler::clear() {
    setVertexBuffer(nullptr);
    setIndexBuffer(nullptr);
    start = 0;
    count = -1;
    primitiveType = GL_TRIANGLES;
}

uint32_t InputAssembler::getPrimitiveCount() const {
    // Only -1 means unset; an explicit 0 is returned as 0 and does not fall back to the buffers.
    if (count != -1) return uint32_t(count);
    if (indexBuffer) return indexBuffer->getCount();
    if (vertexBuffer) return vertexBuffer->getCount();
    return 0;
}

bool InputAssembler::isContinuedBy(const InputAssembler& other) const {
    // For example, start 6 with count 12 is continued by a range starting at 18.
    return vertexBuffer == other.vertexBuffer && indexBuffer == other.indexBuffer && start + count == other.start;
}

}  // namespace renderer
}  // namespace korrin
