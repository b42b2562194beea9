/*
 * Creates a GL vertex buffer and fills or grows its store. init sets the format and planned size,
 * then passes the first data to update; without data the store waits for a later update that
 * brings some, since needExpandDataStore stays set until then.
 */
#include "renderer/VertexBuffer.h"

#include "renderer/GLStateCache.h"
#include "renderer/RendererLog.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

VertexBuffer::~VertexBuffer() { destroy(); }

bool VertexBuffer::init(DeviceGraphics* device, VertexFormat* format, GLenum usage, const void* data,
                        size_t dataByteLength, uint32_t numVertices) {
    if (!format) {
        KR_LOGE(39, "A vertex buffer needs a vertex format\n");
        return false;
    }
    this->device = device;
    setFormat(format);
    this->usage = uint16_t(usage);
    this->numVertices = numVertices;
    needExpandDataStore = true;
    bytes = numVertices * format->getBytes();
    glGenBuffers(1, &glID);
    update(0, data, dataByteLength);
    return true;
}

void VertexBuffer::setFormat(VertexFormat* value) {
    retainAssign(format, value);
}

void VertexBuffer::update(uint32_t offset, const void* data, size_t byteLength) {
    if (!data || byteLength == 0) return;
    if (glID == 0) {
        KR_LOGE(86, "The buffer is destroyed\n");
        return;
    }
    // The sum is taken in 64 bits so that it does not wrap at 32. Growing also recounts the
    // vertices: 160 bytes written at offset 0 of a 100-byte store make 8 vertices of 20 bytes.
    if (uint64_t(offset) + byteLength > bytes) {
        if (offset != 0 || byteLength > UINT32_MAX) {
            KR_LOGE(98, "Failed to update vertex buffer data, bytes exceed.\n");
            return;
        }
        bytes = uint32_t(byteLength);
        needExpandDataStore = true;
        uint32_t vertexBytes = format ? format->getBytes() : 0;
        numVertices = vertexBytes ? bytes / vertexBytes : 0;
    }
    glcache::bindBuffer(GL_ARRAY_BUFFER, glID);
    uploadBufferData(GL_ARRAY_BUFFER, needExpandDataStore, bytes, usage, offset, data, byteLength);
    needExpandDataStore = false;
    glcache::bindBuffer(GL_ARRAY_BUFFER, 0);
}

// A zero glID marks a destroyed buffer, so a second call, such as the destructor's, does nothing.
void VertexBuffer::destroy() {
    if (glID == 0) return;
    setFormat(nullptr);
    glcache::deleteBuffers(1, &glID);
    glID = 0;
}

}  // namespace renderer
}  // namespace korrin
