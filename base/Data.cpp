/*
 * Holds one malloc block and its length, and copies or moves them between objects. Copy and move
 * construction and assignment go through copy() and move(), which clear the old contents first; an
 * emptied object has a null pointer and size 0.
 */
#include "base/Data.h"

#include <cstdlib>
#include <cstring>

namespace korrin {

Data::Data(const Data& other) { copy(other._bytes, other._size); }

Data::Data(Data&& other) noexcept { move(other); }

Data::~Data() { clear(); }

Data& Data::operator=(const Data& other) {
    if (this != &other) {
        copy(other._bytes, other._size);
    }
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    if (this != &other) {
        move(other);
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, int32_t size) {
    // The old buffer is freed before `bytes` is read, so `bytes` must not point into it; copy
    // assignment tests for itself for this reason.
    clear();
    if (size <= 0 || bytes == nullptr) {
        return;
    }
    _bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (_bytes == nullptr) {
        return;
    }
    memcpy(_bytes, bytes, static_cast<size_t>(size));
    _size = size;
}

void Data::adoptBuffer(unsigned char* bytes, int32_t size) {
    // Taking the held block again only updates the size; freeing it would leave _bytes dangling.
    if (bytes != _bytes) {
        free(_bytes);
    }
    _bytes = bytes;
    _size = size;
}

unsigned char* Data::takeBuffer(int32_t* outSize) {
    unsigned char* bytes = _bytes;
    if (outSize != nullptr) {
        *outSize = _size;
    }
    _bytes = nullptr;
    _size = 0;
    return bytes;
}

void Data::move(Data& other) {
    if (this == &other) {
        return;
    }
    clear();
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

void Data::clear() {
    free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

}  // namespace korrin
