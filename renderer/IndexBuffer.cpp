/*
 * Owns a GL buffer of indices and keeps its byte size and index count in step with uploads. init
 * creates only the name and sizes; the store is made by the first update that brings data, which
 * init attempts at once. An accepted update binds through the state cache, uploads, then lets the
 * current device restore its own index buffer.
 */
#include "renderer/IndexBuffer.h"

#include "renderer/DeviceGraphics.h"
#include "renderer/GLStateCache.h"
#include "renderer/RendererLog.h"

namespace korrin {
namespace renderer {

namespace {

uint32_t bytesOfIndexFormat(GLenum format) {
    switch (format) {
        case GL_UNSIGNED_BYTE: return 1;
        case GL_UNSIGNED_SHORT: return 2;
        case GL_UNSIGNED_INT: return 4;
        default: return 0;
    }
}

}  // namespace

IndexBuffer::~IndexBuffer() { destroy(); }

bool IndexBuffer::init(DeviceGraphics* device, GLenum format, GLenum usage, const void* data, size_t dataByteLength,
                       uint32_t numIndices) {
    this->device = device;
    this->format = uint16_t(format);
    this->usage = uint16_t(usage);
    this->numIndices = numIndices;
    bytesPerIndex = bytesOfIndexFormat(format);
    bytes = numIndices * bytesPerIndex;
    needExpandDataStore = true;
    glGenBuffers(1, &glID);
    update(0, data, dataByteLength);
    return true;
}

void IndexBuffer::update(uint32_t offset, const void* data, size_t byteLength) {
    if (glID == 0) {
        KR_LOGE(85, "The buffer is destroyed\n");
        return;
    }
    if (!data || byteLength == 0) return;
    if (uint64_t(offset) + byteLength > bytes) {
        // Growth is limited to offset 0 because remaking the store discards its old contents. With
        // 2-byte indices, 300 bytes sent to a 200-byte store make it 300 bytes and 150 indices.
        if (offset != 0 || byteLength > UINT32_MAX) {
            KR_LOGE(97, "Failed to update index buffer data, bytes exceed.\n");
            return;
        }
        needExpandDataStore = true;
        bytes = uint32_t(byteLength);
        numIndices = bytesPerIndex ? bytes / bytesPerIndex : 0;
    }
    glcache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, glID);
    uploadBufferData(GL_ELEMENT_ARRAY_BUFFER, needExpandDataStore, bytes, usage, offset, data, byteLength);
    needExpandDataStore = false;
    if (DeviceGraphics* current = DeviceGraphics::getExistingInstance()) current->restoreIndexBuffer();
}

void IndexBuffer::destroy() {
    // The zero name makes a repeated destroy, such as the destructor's, a no-op.
    if (glID == 0) return;
    glcache::deleteBuffers(1, &glID);
    glID = 0;
}

}  // namespace renderer
}  // namespace korrin
