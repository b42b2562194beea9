/*
 * Collects vertices and indices in CPU memory and uploads them to numbered pairs of GPU buffers.
 * bufferPos picks the pair for both uploads, so ibList and vbList grow together. A full vertex
 * buffer moves writing on to the next pair from inside ensureSpace, and reset returns to pair 0.
 */
#include "korrin/editor-support/MeshBuffer.h"

#include "renderer/DeviceGraphics.h"
#include "renderer/IndexBuffer.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace middleware {

using renderer::VertexFormat;

renderer::VertexFormat* vertexFormatFor(int formatNumber)
{
    static VertexFormat* const xyuvc = new VertexFormat({
        {renderer::ATTRIB_NAME_POSITION, 2, GL_FLOAT, false},
        {renderer::ATTRIB_NAME_UV0, 2, GL_FLOAT, false},
        {renderer::ATTRIB_NAME_COLOR, 4, GL_UNSIGNED_BYTE, true},
    });
    static VertexFormat* const xyuvcc = new VertexFormat({
        {renderer::ATTRIB_NAME_POSITION, 2, GL_FLOAT, false},
        {renderer::ATTRIB_NAME_UV0, 2, GL_FLOAT, false},
        {renderer::ATTRIB_NAME_COLOR, 4, GL_UNSIGNED_BYTE, true},
        {renderer::ATTRIB_NAME_COLOR0, 4, GL_UNSIGNED_BYTE, true},
    });
    if (formatNumber == VF_XYUVC) return xyuvc;
    if (formatNumber == VF_XYUVCC) return xyuvcc;
    return nullptr;
}

MeshBuffer::MeshBuffer(int format) : MeshBuffer(format, INIT_INDEX_BUFFER_SIZE, MAX_VERTEX_NUM) {}

// The sizes use the parameter because vb is initialised before the vertexFormat member. Format 5
// with 65,535 vertices gives 5 * 65535 * 4 = 1,310,700 bytes.
MeshBuffer::MeshBuffer(int format, uint32_t indexBufferBytes, uint32_t maxVertices)
    : vb(uint32_t(format) * maxVertices * 4), ib(indexBufferBytes), vertexFormat(format)
{
    vb.setMaxSize(uint32_t(format) * MAX_VERTEX_NUM * 4);
    ib.setMaxSize(INIT_INDEX_BUFFER_SIZE);
    vb.setFullCallback([this] { advanceToNextBuffer(); });
    addIndexBuffer();
    addVertexBuffer();
}

MeshBuffer::~MeshBuffer()
{
    for (auto* buffer : ibList) buffer->release();
    for (auto* buffer : vbList) buffer->release();
}

void MeshBuffer::addIndexBuffer()
{
    auto* buffer = new renderer::IndexBuffer();
    // Counts indices, not bytes: two bytes each, so 1,024,000 bytes hold 512,000 indices.
    buffer->init(renderer::DeviceGraphics::getInstance(), GL_UNSIGNED_SHORT, GL_STATIC_DRAW, nullptr, 0,
                 ib.getCapacity() / 2);
    ibList.push_back(buffer);
}

void MeshBuffer::addVertexBuffer()
{
    auto* buffer = new renderer::VertexBuffer();
    if (VertexFormat* format = vertexFormatFor(vertexFormat)) {
        buffer->init(renderer::DeviceGraphics::getInstance(), format, GL_DYNAMIC_DRAW, nullptr, 0,
                     vb.getCapacity() / format->getBytes());
    }
    vbList.push_back(buffer);
}

void MeshBuffer::reset()
{
    bufferPos = 0;
    vb.reset();
    ib.reset();
}

void MeshBuffer::uploadVB()
{
    if (vb.length() > 0) vbList[bufferPos]->update(0, vb.getBuffer(), vb.length());
}

void MeshBuffer::uploadIB()
{
    if (ib.length() > 0) ibList[bufferPos]->update(0, ib.getBuffer(), ib.length());
}

void MeshBuffer::advanceToNextBuffer()
{
    // ensureSpace calls this before it rewinds the write position, so the length still covers the
    // vertices written for this pair. The uploads must come before the resets, which zero the
    // lengths they go by.
    uploadVB();
    uploadIB();
    vb.reset();
    ib.reset();
    ++bufferPos;
    if (ibList.size() <= bufferPos) addIndexBuffer();
    if (vbList.size() <= bufferPos) addVertexBuffer();
}

}  // namespace middleware
}  // namespace korrin
