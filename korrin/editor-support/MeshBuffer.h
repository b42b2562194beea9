// One vertex IOBuffer and one index IOBuffer for one middleware vertex
// format, backed by a list of GPU vertex/index buffer pairs that only grows.
// The middleware manager resets and uploads its mesh buffers around each
// render pass; the label renderer keeps mesh buffers of its own.
//
// Design decisions:
// - When a vertex write would pass 65,535 vertices the current pair is
//   uploaded and writing starts over in the next pair (made when needed, and
//   reused on later frames). The writer learns it from ensureSpace's result.
// - Uploads always write from offset 0 of the pair's buffers.
//
// Threading: main thread only (GL).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korrin/editor-support/IOBuffer.h"
#include "korrin/editor-support/MiddlewareMacro.h"

namespace korrin {
namespace renderer {
class IndexBuffer;
class VertexBuffer;
}

namespace middleware {

class MeshBuffer {
public:
    explicit MeshBuffer(int vertexFormat);
    MeshBuffer(int vertexFormat, uint32_t indexBufferBytes, uint32_t maxVertices);
    virtual ~MeshBuffer();
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    void reset();
    void uploadVB();
    void uploadIB();

    IOBuffer& getVB() { return vb; }
    IOBuffer& getIB() { return ib; }
    uint32_t getBufferPos() const { return bufferPos; }
    renderer::VertexBuffer* getGLVB() const { return vbList[bufferPos]; }
    renderer::IndexBuffer* getGLIB() const { return ibList[bufferPos]; }
    const std::vector<renderer::VertexBuffer*>& getVBList() const { return vbList; }
    const std::vector<renderer::IndexBuffer*>& getIBList() const { return ibList; }
    int getVertexFormat() const { return vertexFormat; }

private:
    void advanceToNextBuffer();
    void addIndexBuffer();
    void addVertexBuffer();

    std::vector<renderer::IndexBuffer*> ibList;
    std::vector<renderer::VertexBuffer*> vbList;
    uint32_t bufferPos = 0;
    IOBuffer vb;
    IOBuffer ib;
    int vertexFormat = VF_XYUVC;
};

}  // namespace middleware
}  // namespace korrin
