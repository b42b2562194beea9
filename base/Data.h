// korrin::Data: an owned byte buffer with its length, passed around by value.
//
// File reads, the container and image decoders and the script conversions hand
// bytes around in it. The buffer always comes from the malloc heap and is
// always released with free, so adoptBuffer() takes only malloc/calloc/realloc
// blocks and takeBuffer() hands out a block the receiver frees with free.
//
// Threading: a plain value; one object is used by one thread at a time.
#pragma once

#include <cstdint>

namespace korrin {

class Data {
public:
    Data() = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    // Replaces the contents with a copy of `size` bytes; a size of 0 or less
    // leaves the object empty.
    void copy(const unsigned char* bytes, int32_t size);

    // Frees the held buffer and takes `bytes` (from malloc) without copying.
    void adoptBuffer(unsigned char* bytes, int32_t size);

    // Hands the buffer to the caller (who frees it) and leaves this empty.
    // `outSize` may be null.
    unsigned char* takeBuffer(int32_t* outSize);

    // Frees the held buffer, takes the other's and leaves the other empty.
    void move(Data& other);

    void clear();

    unsigned char* getBytes() const { return _bytes; }
    int32_t getSize() const { return _size; }
    bool isEmpty() const { return _bytes == nullptr || _size == 0; }

private:
    unsigned char* _bytes = nullptr;
    int32_t _size = 0;
};

}  // namespace korrin
