/*
 * Hands out ranges in shared CPU arrays and sends the filled part to the current GPU pair. Callers
 * write their data at the offsets a request returns, and uploadData must run before those offsets
 * are reset, since the next pair reuses the same arrays from the start.
 */
#include "renderer/MeshBuffer.h"

#include <GL/glew.h>

#include "renderer/IndexBuffer.h"
#include "renderer/ModelBatcher.h"
#include "renderer/RendererLog.h"
#include "renderer/VertexBuffer.h"
#include "renderer/VertexFormat.h"

namespace korrin {
namespace renderer {

MeshBuffer::MeshBuffer(ModelBatcher* owner, VertexFormat* format) : batcher(owner), vertexFormat(format) {
    bytesPerVertex = format ? format->getBytes() : 0;
    // Storage is in 4-byte words, hence the division; byte sizes are compared with size() * 4.
    vertexData.resize(size_t(kInitVertices) * bytesPerVertex / 4);
    indexData.resize(kInitIndices);
    addPair();
}

MeshBuffer::~MeshBuffer() {
    for (VertexBuffer* vb : vertexBuffers) vb->release();
    for (IndexBuffer* ib : indexBuffers) ib->release();
}

void MeshBuffer::addPair() {
    auto* vb = new VertexBuffer();
    vb->init(batcher->getDevice(), vertexFormat, GL_DYNAMIC_DRAW, nullptr, 0, 0);
    auto* ib = new IndexBuffer();
    ib->init(batcher->getDevice(), GL_UNSIGNED_SHORT, GL_STATIC_DRAW, nullptr, 0, 0);
    vertexBuffers.push_back(vb);
    indexBuffers.push_back(ib);
}

void MeshBuffer::moveToNextPair() {
    ++current;
    if (current >= vertexBuffers.size()) addPair();
    byteOffset = indexStart = indexOffset = vertexOffset = 0;
}

MeshBuffer::OffsetInfo MeshBuffer::request(uint32_t vertexCount, uint32_t indexCount) {
    OffsetInfo info;
    if (vertexCount > kMaxVertices) {
        KR_LOGW(120, "Mesh buffer request of %u vertices exceeds the %u a 16-bit index reaches, refused\n",
                vertexCount, kMaxVertices);
        return info;
    }
    // The flush runs while the batcher still has its previous buffer set, so it must come before
    // the switch.
    if (batcher->getCurrentBuffer() != this) {
        batcher->flush();
        batcher->setCurrentBuffer(this);
    }
    // With 65,000 vertices used, a request for 600 would reach 65,600, so the pair is closed.
    // Upload and flush come first because moving on zeroes the offsets they depend on.
    if (vertexOffset + vertexCount > kMaxVertices) {
        uploadData();
        batcher->flush();
        moveToNextPair();
    }
    size_t neededBytes = size_t(byteOffset) + size_t(vertexCount) * bytesPerVertex;
    if (vertexData.size() * 4 < neededBytes) {
        // Starts from 1 when empty, as doubling 0 would never end.
        size_t words = vertexData.empty() ? 1 : vertexData.size();
        while (words * 4 < neededBytes) words *= 2;
        vertexData.resize(words);
    }
    size_t neededIndices = size_t(indexOffset) + indexCount;
    if (indexData.size() < neededIndices) {
        size_t count = indexData.empty() ? 1 : indexData.size();
        while (count < neededIndices) count *= 2;
        indexData.resize(count);
    }
    reserveInPlace(vertexCount, indexCount, info);
    return info;
}

void MeshBuffer::uploadData() {
    // Each call sends from byte 0: uploading at 1,000 bytes and again at 1,500 adds 2,500 to the
    // counter.
    if (byteOffset > 0) {
        vertexBuffers[current]->update(0, vertexData.data(), byteOffset);
        uploadedVertexBytes += byteOffset;
    }
    if (indexOffset > 0) {
        indexBuffers[current]->update(0, indexData.data(), size_t(indexOffset) * 2);
        uploadedIndexBytes += size_t(indexOffset) * 2;
    }
    dirty = false;
}

void MeshBuffer::reset() {
    // Rewinds to the first pair; the pairs and arrays are kept for reuse.
    current = 0;
    byteOffset = indexStart = indexOffset = vertexOffset = 0;
    dirty = false;
}

}  // namespace renderer
}  // namespace korrin
