// The retained-state front of the GL device. Callers describe the next draw
// (blend, depth, stencil, cull, primitive, buffers, program, textures) and
// set uniform values, then call draw(), which sends GL only what differs from
// the previous draw and starts the next draw from the defaults again.
//
// Design decisions:
// - One instance per process (getInstance / destroy), made once a GL context
//   is current. What drives the device frame after frame (renderers, their
//   program libraries, render flows) holds a reference to it, and destroy is
//   refused with a log line while anything but the instance holds one: those
//   users would otherwise go on calling a freed device.
// - Buffers, textures, programs, render and frame buffers are GL objects of the
//   context, which outlives the device: they keep the device given to their
//   init as a record and never call it. What an upload gives back (the index
//   buffer binding) goes to the device of the moment, if there is one, so a
//   resource stays usable after destroy.
// - Uniform values are kept by name hash across draws and uploaded when they
//   changed or the program changed (setting the same bytes again is no
//   change); at most as many elements are sent as the stored bytes hold.
// - A draw that writes depth without testing runs with the depth test on and
//   GL_ALWAYS; that substitution is GL state only, never part of the recorded
//   state, so every such draw gets it.
// - The blend colour last sent to GL is remembered; it is sent again whenever
//   the wanted colour differs and a constant blend factor is in use.
// - A draw without a program draws nothing (with a log line); the rest of its
//   state is committed as usual.
// - GL_MAX_VERTEX_ATTRIBS is clamped to the GL state cache's 16 records.
//
// Threading: main thread only; no locks.
#pragma once

#include <GL/glew.h>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"
#include "base/math/Color.h"
#include "base/math/Mat4.h"
#include "renderer/Program.h"
#include "renderer/State.h"

namespace korrin {
namespace renderer {

class FrameBuffer;
class IndexBuffer;
class RenderTarget;
class Texture;
class VertexBuffer;

class DeviceGraphics : public Ref {
public:
    struct Capacity {
        int32_t maxVertexTextures = 0;
        int32_t maxFragUniforms = 0;
        int32_t maxTextureUnits = 0;
        int32_t maxVertexAttributes = 0;
        int32_t maxDrawBuffers = 0;
        int32_t maxColorAttachments = 0;
    };

    struct Uniform {
        std::vector<uint8_t> value;
        size_t bytes = 0;
        size_t count = 0;
        bool dirty = true;
        UniformElementType elementType = UniformElementType::FLOAT;
    };

    enum ClearFlags : uint8_t { CLEAR_COLOR = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4 };

    static DeviceGraphics* getInstance();
    // The device if one exists; never makes one.
    static DeviceGraphics* getExistingInstance();
    // Frees the device; false (after a log line) while another holds it.
    static bool destroy();

    void setFrameBuffer(FrameBuffer* frameBuffer);
    void setViewport(int x, int y, int width, int height);
    void setScissor(int x, int y, int width, int height);
    void clear(uint8_t flags, const Color4F* color, double depth, int32_t stencil);

    void enableBlend();
    void enableDepthTest();
    void enableDepthWrite();
    void enableStencilTest();
    void setBlendColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void setBlendColor(uint32_t rgba);
    void setBlendEquation(GLenum eq);
    void setBlendEquationSeparate(GLenum eq, GLenum alphaEq);
    void setBlendFunc(GLenum src, GLenum dst);
    void setBlendFuncSeparate(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void setDepthFunc(GLenum func);
    void setCullMode(GLenum mode);
    void setPrimitiveType(GLenum type);
    void setStencilFunc(GLenum func, int32_t ref, uint32_t mask);
    void setStencilFuncFront(GLenum func, int32_t ref, uint32_t mask);
    void setStencilFuncBack(GLenum func, int32_t ref, uint32_t mask);
    void setStencilOp(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setStencilOpFront(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setStencilOpBack(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setIndexBuffer(IndexBuffer* indexBuffer);
    void setProgram(Program* program);
    void setVertexBuffer(int stream, VertexBuffer* vertexBuffer, int32_t start = 0);
    void setTexture(size_t hashName, Texture* texture, int slot);
    void setTextureArray(size_t hashName, const std::vector<Texture*>& textures, const std::vector<int>& slots);

    void setUniform(size_t hashName, const void* value, size_t bytes, UniformElementType elementType,
                    size_t count = 1);
    void setUniformf(size_t hashName, float x);
    void setUniformf(size_t hashName, float x, float y);
    void setUniformf(size_t hashName, float x, float y, float z);
    void setUniformf(size_t hashName, float x, float y, float z, float w);
    void setUniformVec2(size_t hashName, const float* value);
    void setUniformVec3(size_t hashName, const float* value);
    void setUniformVec4(size_t hashName, const float* value);
    void setUniformMat2(size_t hashName, const float* value);
    void setUniformMat3(size_t hashName, const float* value);
    void setUniformMat4(size_t hashName, const float* value);
    void setUniformMat4(size_t hashName, const Mat4& value);
    void setUniformfv(size_t hashName, size_t n, const float* values, size_t count);
    void setUniformi(size_t hashName, int x);
    void setUniformi(size_t hashName, int x, int y);
    void setUniformi(size_t hashName, int x, int y, int z);
    void setUniformi(size_t hashName, int x, int y, int z, int w);
    void setUniformiv(size_t hashName, size_t n, const int* values, size_t count);

    void draw(size_t base, GLsizei count);

    uint32_t getDrawCalls() const { return drawCalls; }
    void resetDrawCalls() { drawCalls = 0; }
    const Capacity& getCapacity() const { return caps; }
    // Uses at most `units` texture units (never more than GL offers): how a
    // smaller GPU is reproduced on this one.
    void limitTextureUnits(int32_t units) {
        if (units >= 0 && units < caps.maxTextureUnits) caps.maxTextureUnits = units;
    }
    FrameBuffer* getFrameBuffer() const { return frameBuffer; }
    const State& getCurrentState() const { return *currentState; }
    const Uniform* getUniform(size_t hashName) const;

    void restoreIndexBuffer();

private:
    DeviceGraphics();
    ~DeviceGraphics() override;

    void initStates();
    void commitBlendStates();
    void commitDepthStates();
    void commitStencilStates();
    void commitCullMode();
    void commitVertexBuffer();
    void commitTextures();
    void commitUniforms(bool programChanged);
    void sendBlendColorWhenUsed();
    void sendBlendFactors(bool separate);
    void sendStencilSet();
    void attach(GLenum point, RenderTarget* target);

    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t scissor[4] = {0, 0, 0, 0};
    uint32_t drawCalls = 0;
    GLint defaultFramebuffer = 0;
    Capacity caps;
    FrameBuffer* frameBuffer = nullptr;
    std::vector<int32_t> enabledAttributes;
    std::vector<int32_t> newAttributes;
    std::unordered_map<size_t, Uniform> uniforms;
    State* nextState = nullptr;
    State* currentState = nullptr;
    uint32_t sentBlendColor = 0xFFFFFFFF;
};

}  // namespace renderer
}  // namespace korrin
