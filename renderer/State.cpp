/*
 * Holds the settings of one draw together with a reference to each buffer, texture and program
 * stored in it. Pointer changes here go through replaceHeld, which gives up the old object's
 * reference and takes one on the new. The slot vectors grow when a setter goes past their end,
 * while the getters answer null or 0 there. The constructor sizes the vectors first and then takes
 * its defaults from reset, which also serves to empty a State already in use.
 */
#include "renderer/State.h"

#include "renderer/IndexBuffer.h"
#include "renderer/Program.h"
#include "renderer/Texture.h"
#include "renderer/VertexBuffer.h"

namespace korrin {
namespace renderer {

namespace {

template <typename T>
void replaceHeld(T*& slot, T* value) {
    // Storing the held object again must change nothing: releasing it first could drop its last
    // reference and destroy the object about to be kept.
    if (slot == value) return;
    if (slot) slot->release();
    if (value) value->retain();
    slot = value;
}

// Entries become null but stay in the vector, so a second call finds nothing left to release.
template <typename T>
void releaseAll(std::vector<T*>& held) {
    for (T*& entry : held) replaceHeld(entry, static_cast<T*>(nullptr));
}

// Only grows. Index 12 on 10 slots resizes to 13, with slots 10 and 11 filled by T(), which is
// null or 0.
template <typename T>
void growTo(std::vector<T>& values, size_t index) {
    if (index >= values.size()) values.resize(index + 1, T());
}

}  // namespace

State::State() {
    vertexBuffers.resize(10, nullptr);
    vertexBufferOffsets.resize(10, 0);
    textureUnits.resize(10, nullptr);
    reset();
}

State::~State() {
    releaseAll(vertexBuffers);
    releaseAll(textureUnits);
    replaceHeld(indexBuffer, static_cast<IndexBuffer*>(nullptr));
    replaceHeld(program, static_cast<Program*>(nullptr));
}

void State::reset() {
    blend = false;
    blendSeparation = false;
    blendColor = 0xFFFFFFFF;
    blendEq = GL_FUNC_ADD;
    blendAlphaEq = GL_FUNC_ADD;
    blendSrc = GL_ONE;
    blendDst = GL_ZERO;
    blendSrcAlpha = GL_ONE;
    blendDstAlpha = GL_ZERO;

    depthTest = false;
    depthWrite = false;
    depthFunc = GL_LESS;

    stencilTest = false;
    stencilSeparation = false;
    stencilFuncFront = stencilFuncBack = GL_ALWAYS;
    stencilRefFront = stencilRefBack = 0;
    stencilMaskFront = stencilMaskBack = 0xFF;
    stencilFailOpFront = stencilFailOpBack = GL_KEEP;
    stencilZFailOpFront = stencilZFailOpBack = GL_KEEP;
    stencilZPassOpFront = stencilZPassOpBack = GL_KEEP;
    stencilWriteMaskFront = stencilWriteMaskBack = 0xFF;

    cullMode = GL_BACK;
    primitiveType = GL_TRIANGLES;

    // -1 stands for no stream in use. setVertexBuffer does not touch this field, so code that
    // binds streams has to keep it up to date.
    maxStream = -1;
    releaseAll(vertexBuffers);
    replaceHeld(indexBuffer, static_cast<IndexBuffer*>(nullptr));
    releaseAll(textureUnits);
    replaceHeld(program, static_cast<Program*>(nullptr));
}

void State::setVertexBuffer(size_t index, VertexBuffer* vertexBuffer) {
    growTo(vertexBuffers, index);
    replaceHeld(vertexBuffers[index], vertexBuffer);
}

void State::setVertexBufferOffset(size_t index, int32_t offset) {
    growTo(vertexBufferOffsets, index);
    vertexBufferOffsets[index] = offset;
}

void State::setTexture(size_t index, Texture* texture) {
    growTo(textureUnits, index);
    replaceHeld(textureUnits[index], texture);
}

void State::setIndexBuffer(IndexBuffer* value) { replaceHeld(indexBuffer, value); }
void State::setProgram(Program* value) { replaceHeld(program, value); }

// A slot past the end reads like an empty one, so States whose vectors have grown to different
// lengths still compare equal there.
VertexBuffer* State::getVertexBuffer(size_t index) const {
    return index < vertexBuffers.size() ? vertexBuffers[index] : nullptr;
}

int32_t State::getVertexBufferOffset(size_t index) const {
    return index < vertexBufferOffsets.size() ? vertexBufferOffsets[index] : 0;
}

Texture* State::getTexture(size_t index) const { return index < textureUnits.size() ? textureUnits[index] : nullptr; }

}  // namespace renderer
}  // namespace korrin
