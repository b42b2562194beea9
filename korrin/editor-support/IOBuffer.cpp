#include "korrin/editor-support/IOBuffer.h"

namespace korrin {
namespace middleware {

IOBuffer::IOBuffer(uint32_t size) : buffer(new uint8_t[size ? size : 1]()), bufferSize(size) {}

IOBuffer::~IOBuffer() { delete[] buffer; }

bool IOBuffer::ensureSpace(uint32_t size, bool needCopy)
{
    const uint64_t need = uint64_t(writePos) + size;
    bool full = false;
    if (maxSize > 0 && need > maxSize) {
        if (fullCallback) fullCallback();
        writePos = 0;
        full = true;
    }
    // The capacity test uses the figure from before the rewind.
    if (bufferSize < need) {
        // Bytes before the write position belong to writers earlier in this
        // frame: they are kept whatever the caller asked for.
        resize(roundUpToKilobyte(need), needCopy || writePos > 0);
        if (resizeCallback) resizeCallback();
    }
    return full;
}

void IOBuffer::resize(uint32_t newSize, bool needCopy)
{
    if (newSize <= bufferSize) return;
    auto* grown = new uint8_t[newSize]();
    if (needCopy && buffer) std::memcpy(grown, buffer, bufferSize);
    delete[] buffer;
    buffer = grown;
    bufferSize = newSize;
    outRange = false;
}

void IOBuffer::writeRaw(const void* data, uint32_t n)
{
    if (uint64_t(writePos) + n > bufferSize) {
        outRange = true;
        return;
    }
    std::memcpy(buffer + writePos, data, n);
    writePos += n;
}

void IOBuffer::move(uint32_t n)
{
    if (uint64_t(writePos) + n > bufferSize) {
        outRange = true;
        return;
    }
    writePos += n;
}

void IOBuffer::setCurPosition(uint32_t position)
{
    if (position > bufferSize) {
        outRange = true;
        return;
    }
    writePos = position;
}

}  // namespace middleware
}  // namespace korrin
