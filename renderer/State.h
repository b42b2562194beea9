// Everything one draw of the device wants: blend, depth, stencil, cull,
// primitive, vertex and index buffers, textures and program. The device keeps
// two of them (what the next draw wants, what the last draw committed) and
// compares them field by field. Objects held in a State are retained.
//
// Threading: main thread only.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <vector>

namespace korrin {
namespace renderer {

class IndexBuffer;
class Program;
class Texture;
class VertexBuffer;

struct State {
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Back to the defaults, releasing what the State holds; vector sizes stay.
    void reset();

    void setVertexBuffer(size_t index, VertexBuffer* vertexBuffer);
    void setVertexBufferOffset(size_t index, int32_t offset);
    void setTexture(size_t index, Texture* texture);
    void setIndexBuffer(IndexBuffer* indexBuffer);
    void setProgram(Program* program);

    VertexBuffer* getVertexBuffer(size_t index) const;
    int32_t getVertexBufferOffset(size_t index) const;
    Texture* getTexture(size_t index) const;
    IndexBuffer* getIndexBuffer() const { return indexBuffer; }
    Program* getProgram() const { return program; }

    bool blend = false;
    bool blendSeparation = false;
    uint32_t blendColor = 0xFFFFFFFF;
    uint16_t blendEq = GL_FUNC_ADD;
    uint16_t blendAlphaEq = GL_FUNC_ADD;
    uint16_t blendSrc = GL_ONE;
    uint16_t blendDst = GL_ZERO;
    uint16_t blendSrcAlpha = GL_ONE;
    uint16_t blendDstAlpha = GL_ZERO;

    bool depthTest = false;
    bool depthWrite = false;
    uint16_t depthFunc = GL_LESS;

    bool stencilTest = false;
    bool stencilSeparation = false;
    uint16_t stencilFuncFront = GL_ALWAYS;
    int32_t stencilRefFront = 0;
    uint32_t stencilMaskFront = 0xFF;
    uint16_t stencilFailOpFront = GL_KEEP;
    uint16_t stencilZFailOpFront = GL_KEEP;
    uint16_t stencilZPassOpFront = GL_KEEP;
    uint32_t stencilWriteMaskFront = 0xFF;
    uint16_t stencilFuncBack = GL_ALWAYS;
    int32_t stencilRefBack = 0;
    uint32_t stencilMaskBack = 0xFF;
    uint16_t stencilFailOpBack = GL_KEEP;
    uint16_t stencilZFailOpBack = GL_KEEP;
    uint16_t stencilZPassOpBack = GL_KEEP;
    uint32_t stencilWriteMaskBack = 0xFF;

    uint16_t cullMode = GL_BACK;
    uint16_t primitiveType = GL_TRIANGLES;

    int32_t maxStream = -1;
    std::vector<VertexBuffer*> vertexBuffers;
    std::vector<int32_t> vertexBufferOffsets;
    IndexBuffer* indexBuffer = nullptr;
    std::vector<Texture*> textureUnits;
    Program* program = nullptr;
};

}  // namespace renderer
}  // namespace korrin
