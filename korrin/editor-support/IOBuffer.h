// A growable byte buffer with a write position, a read position, an optional
// maximum size and two callbacks. Every middleware display writes its vertices
// and indices into one of these each frame; the mesh buffer uploads them.
//
// Design decisions:
// - A write that would pass the end sets the out-of-range flag and leaves the
//   write position where it was; a growing resize clears the flag.
// - Growth is rounded up to 1 KB steps and never shrinks.
// - Growth during a frame keeps what was written before the write position
//   even when the caller does not ask for a copy: earlier writers of the same
//   frame still point into those bytes.
//
// Threading: main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

namespace korrin {
namespace middleware {

// Sizes grow in 1 KB steps (buffers and pooled typed arrays alike). Integer
// arithmetic: the figure never rounds below `bytes`; past 4 GiB it saturates
// at the largest step, which the buffer then reports as out of range.
inline uint32_t roundUpToKilobyte(uint64_t bytes)
{
    const uint64_t rounded = (bytes + 1023) / 1024 * 1024;
    return rounded > 0xFFFFFC00u ? 0xFFFFFC00u : static_cast<uint32_t>(rounded);
}

class IOBuffer {
public:
    using Callback = std::function<void()>;

    explicit IOBuffer(uint32_t size);
    virtual ~IOBuffer();
    IOBuffer(const IOBuffer&) = delete;
    IOBuffer& operator=(const IOBuffer&) = delete;

    // Makes room for `size` more bytes at the write position. Returns true
    // when the maximum size was hit and the write position was rewound to 0.
    bool ensureSpace(uint32_t size, bool needCopy);
    // Grows the storage to newSize bytes; a smaller or equal size does nothing.
    virtual void resize(uint32_t newSize, bool needCopy);

    void writeUint32(uint32_t value) { writeRaw(&value, sizeof value); }
    void writeFloat32(float value) { writeRaw(&value, sizeof value); }
    void writeUint16(uint16_t value) { writeRaw(&value, sizeof value); }
    // After the caller copied n bytes to getCurPos().
    void move(uint32_t n);

    uint8_t* getBuffer() const { return buffer; }
    uint8_t* getCurPos() const { return buffer + writePos; }
    uint32_t getCapacity() const { return bufferSize; }
    uint32_t length() const { return writePos; }
    uint32_t getCurPosition() const { return writePos; }
    void setCurPosition(uint32_t position);
    uint32_t getReadPos() const { return readPos; }
    bool isOutRange() const { return outRange; }
    uint32_t getMaxSize() const { return maxSize; }
    void setMaxSize(uint32_t value) { maxSize = value; }
    void setFullCallback(Callback callback) { fullCallback = std::move(callback); }
    void setResizeCallback(Callback callback) { resizeCallback = std::move(callback); }
    void reset() { writePos = 0; readPos = 0; }

protected:
    IOBuffer() = default;
    void writeRaw(const void* data, uint32_t n);

    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint32_t writePos = 0;
    uint32_t readPos = 0;
    bool outRange = false;
    uint32_t maxSize = 0;
    Callback fullCallback;
    Callback resizeCallback;
};

}  // namespace middleware
}  // namespace korrin
