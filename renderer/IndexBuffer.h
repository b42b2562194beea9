// A GL element-array buffer with its index format and count. Uploads bind it
// through the GL state cache and then let the device re-bind its committed
// index buffer, so that an upload never changes what the next draw uses. The
// device is the one of the moment, not the one given to init: a buffer
// outlives a destroyed device (and after one, there is nothing to re-bind).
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

class IndexBuffer : public GraphicsHandle {
public:
    // Returns a pointer to the current data and writes its length; the script
    // binding installs it. Nothing in the device layer calls it.
    using FetchDataCallback = std::function<uint8_t*(size_t* length)>;

    IndexBuffer() = default;
    ~IndexBuffer() override;

    bool init(DeviceGraphics* device, GLenum format, GLenum usage, const void* data, size_t dataByteLength,
              uint32_t numIndices);
    void update(uint32_t offset, const void* data, size_t byteLength);
    void destroy();

    GLenum getFormat() const { return format; }
    void setFormat(GLenum value) { format = uint16_t(value); }
    GLenum getUsage() const { return usage; }
    void setUsage(GLenum value) { usage = uint16_t(value); }
    uint32_t getCount() const { return numIndices; }
    void setCount(uint32_t value) { numIndices = value; }
    uint32_t getBytesPerIndex() const { return bytesPerIndex; }
    void setBytesPerIndex(uint32_t value) { bytesPerIndex = value; }
    uint32_t getBytes() const { return bytes; }
    void setBytes(uint32_t value) { bytes = value; }
    void setFetchDataCallback(FetchDataCallback callback) { fetchDataCallback = std::move(callback); }
    const FetchDataCallback& getFetchDataCallback() const { return fetchDataCallback; }

private:
    DeviceGraphics* device = nullptr;
    uint16_t format = GL_UNSIGNED_SHORT;
    uint16_t usage = GL_STATIC_DRAW;
    uint32_t numIndices = 0;
    uint32_t bytesPerIndex = 0;
    uint32_t bytes = 0;
    bool needExpandDataStore = true;
    FetchDataCallback fetchDataCallback;
};

}  // namespace renderer
}  // namespace korrin
