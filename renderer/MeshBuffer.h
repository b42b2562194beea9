// The model batcher's buffer set for one vertex format: CPU arrays that the
// assemblers fill during the traversal, and a growing list of GPU vertex and
// index buffer pairs, one for each run of up to 65,535 vertices in a frame
// (16-bit indices). uploadData sends the bytes written since the pair began.
// (The middleware's shared buffers are a different class.)
//
// Design decisions:
// - A single request of more vertices than one pair holds is refused with a
//   log line (result.ok false) instead of wrapping 16-bit indices.
// - The CPU arrays and the GPU pairs keep the size of the busiest frame.
//
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korrin {
namespace renderer {

class IndexBuffer;
class ModelBatcher;
class VertexBuffer;
class VertexFormat;

class MeshBuffer {
public:
    static constexpr uint32_t kMaxVertices = 65535;
    static constexpr uint32_t kInitVertices = 16384;
    static constexpr uint32_t kInitIndices = 24576;

    struct OffsetInfo {
        uint32_t byteOffset = 0;
        uint32_t indexOffset = 0;
        uint32_t vertexOffset = 0;
        bool ok = false;
    };

    MeshBuffer(ModelBatcher* batcher, VertexFormat* format);
    ~MeshBuffer();
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    OffsetInfo request(uint32_t vertexCount, uint32_t indexCount);
    // request's common case, for the batcher's current buffer: room in the
    // pair and in both arrays. False (nothing reserved) when request has more to do.
    bool reserveInPlace(uint32_t vertexCount, uint32_t indexCount, OffsetInfo& info) {
        const size_t neededBytes = size_t(byteOffset) + size_t(vertexCount) * bytesPerVertex;
        if (vertexOffset + vertexCount > kMaxVertices || vertexData.size() * 4 < neededBytes ||
            indexData.size() < size_t(indexOffset) + indexCount)
            return false;
        info.byteOffset = byteOffset;
        info.indexOffset = indexOffset;
        info.vertexOffset = vertexOffset;
        info.ok = true;
        byteOffset += vertexCount * bytesPerVertex;
        indexOffset += indexCount;
        vertexOffset += vertexCount;
        dirty = true;
        return true;
    }
    void uploadData();
    void reset();

    uint8_t* getVertexData() { return reinterpret_cast<uint8_t*>(vertexData.data()); }
    uint16_t* getIndexData() { return indexData.data(); }
    VertexFormat* getVertexFormat() const { return vertexFormat; }
    uint32_t getBytesPerVertex() const { return bytesPerVertex; }
    VertexBuffer* getVertexBuffer() const { return vertexBuffers[current]; }
    IndexBuffer* getIndexBuffer() const { return indexBuffers[current]; }
    size_t getPairCount() const { return vertexBuffers.size(); }
    size_t getVertexCapacityBytes() const { return vertexData.size() * 4; }
    size_t getIndexCapacity() const { return indexData.size(); }

    // Fill state of the current pair.
    uint32_t byteOffset = 0;
    uint32_t indexStart = 0;
    uint32_t indexOffset = 0;
    uint32_t vertexOffset = 0;
    bool dirty = false;

    // Bytes sent to the GPU since the counters were last cleared.
    uint64_t uploadedVertexBytes = 0;
    uint64_t uploadedIndexBytes = 0;

private:
    void moveToNextPair();
    void addPair();

    ModelBatcher* batcher = nullptr;
    VertexFormat* vertexFormat = nullptr;
    uint32_t bytesPerVertex = 0;
    std::vector<uint32_t> vertexData;
    std::vector<uint16_t> indexData;
    std::vector<VertexBuffer*> vertexBuffers;
    std::vector<IndexBuffer*> indexBuffers;
    size_t current = 0;
};

}  // namespace renderer
}  // namespace korrin
