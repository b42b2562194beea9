// A GL array buffer holding vertices of one vertex format (retained). Uploads
// bind it through the GL state cache and leave GL_ARRAY_BUFFER unbound.
//
// Design decisions:
// - An upload at offset 0 larger than the store grows it; any other upload
//   past the end is refused and changes nothing.
// - A (re)created store gets the full `bytes`; data shorter than that is
//   copied as far as it goes and the rest of the store stays undefined.
//
// Threading: main thread only.
#pragma once

#include <functional>

#include "renderer/GraphicsHandle.h"

namespace korrin {
namespace renderer {

class DeviceGraphics;
class VertexFormat;

class VertexBuffer : public GraphicsHandle {
public:
    using FetchDataCallback = std::function<uint8_t*(size_t* length)>;

    VertexBuffer() = default;
    ~VertexBuffer() override;

    // A format is required; init refuses a null one.
    bool init(DeviceGraphics* device, VertexFormat* format, GLenum usage, const void* data, size_t dataByteLength,
              uint32_t numVertices);
    void update(uint32_t offset, const void* data, size_t byteLength);
    void destroy();

    void setFormat(VertexFormat* format);
    VertexFormat* getFormat() const { return format; }
    GLenum getUsage() const { return usage; }
    void setUsage(GLenum value) { usage = uint16_t(value); }
    uint32_t getCount() const { return numVertices; }
    void setCount(uint32_t value) { numVertices = value; }
    uint32_t getBytes() const { return bytes; }
    void setBytes(uint32_t value) { bytes = value; }
    void setFetchDataCallback(FetchDataCallback callback) { fetchDataCallback = std::move(callback); }
    const FetchDataCallback& getFetchDataCallback() const { return fetchDataCallback; }

private:
    DeviceGraphics* device = nullptr;
    VertexFormat* format = nullptr;
    uint16_t usage = GL_STATIC_DRAW;
    uint32_t numVertices = 0;
    uint32_t bytes = 0;
    bool needExpandDataStore = true;
    FetchDataCallback fetchDataCallback;
};

}  // namespace renderer
}  // namespace korrin
