/*
 * Routes the runtime's memory and file access through one process-wide extension and builds the
 * string, colour and random helpers on top of it. Objects and string buffers reach the heap
 * through SpineExtension::getInstance(), which creates the malloc-based default on first use. A
 * block is freed by whichever extension is installed at that moment, so swapping extensions while
 * blocks are alive is only valid if the new one can free the old one's blocks. String keeps a
 * single owned, zero-terminated buffer, and its members replace it through assign() and release().
 */
#include "korrin/editor-support/spine-runtime/SpineCore.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace spine {

namespace {
SpineExtension* installedExtension = nullptr;
}

SpineExtension::~SpineExtension() = default;

SpineExtension* SpineExtension::getInstance() {
    if (!installedExtension) installedExtension = getDefaultExtension();
    return installedExtension;
}

// The previous extension is not deleted. Passing null makes the next getInstance() create a fresh
// default.
void SpineExtension::setInstance(SpineExtension* extension) { installedExtension = extension; }

char* SpineExtension::readFile(const String& path, int* length) { return getInstance()->_readFile(path, length); }

DefaultSpineExtension::~DefaultSpineExtension() = default;

// Size 0 gives null here, since malloc(0) may return either null or a unique pointer depending on
// the platform.
void* DefaultSpineExtension::_alloc(size_t size, const char*, int) { return size == 0 ? nullptr : std::malloc(size); }

void* DefaultSpineExtension::_calloc(size_t size, const char*, int) { return size == 0 ? nullptr : std::calloc(1, size); }

void* DefaultSpineExtension::_realloc(void* block, size_t size, const char*, int) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void DefaultSpineExtension::_free(void* block, const char*, int) { std::free(block); }

// Seeks to the end to learn the size, then reads everything in one call. An empty file, a failed
// seek or a short read all give null with *length left at 0.
char* DefaultSpineExtension::_readFile(const String& path, int* length) {
    *length = 0;
    if (!path.buffer()) return nullptr;
    FILE* file = std::fopen(path.buffer(), "rb");
    if (!file) return nullptr;
    char* data = nullptr;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // The upper bound keeps the size representable in the int that *length points to.
        if (size > 0 && size < 0x7fffffff && std::fseek(file, 0, SEEK_SET) == 0) {
            // Taken from the installed extension, not from this object's _alloc, so that it pairs
            // with the caller's SpineExtension::free.
            data = SpineExtension::alloc<char>(static_cast<size_t>(size), __FILE__, __LINE__);
            if (data && std::fread(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size)) {
                *length = static_cast<int>(size);
            } else {
                SpineExtension::free(data, __FILE__, __LINE__);
                data = nullptr;
            }
        }
    }
    std::fclose(file);
    return data;
}

SpineExtension* getDefaultExtension() { return new DefaultSpineExtension(); }

// Memory comes zeroed from _calloc, before any constructor runs.
void* SpineObject::operator new(size_t size) { return SpineExtension::getInstance()->_calloc(size, __FILE__, __LINE__); }

void* SpineObject::operator new(size_t size, const char* file, int line) {
    return SpineExtension::getInstance()->_calloc(size, file, line);
}

void SpineObject::operator delete(void* block) { SpineExtension::getInstance()->_free(block, __FILE__, __LINE__); }

void SpineObject::operator delete(void* block, const char* file, int line) {
    SpineExtension::getInstance()->_free(block, file, line);
}

SpineObject::~SpineObject() = default;

// ---- String ----

String::String(const char* text, bool own) {
    if (!text) return;
    if (own) {
        _buffer = const_cast<char*>(text);
        _length = std::strlen(text);
    } else {
        assign(text, std::strlen(text));
    }
}

String::String(const String& other) {
    if (other._buffer) assign(other._buffer, other._length);
}

// Emptying the source leaves its destructor nothing to free.
String::String(String&& other) noexcept : _length(other._length), _buffer(other._buffer) {
    other._buffer = nullptr;
    other._length = 0;
}

String::~String() { release(); }

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    if (other._buffer)
        assign(other._buffer, other._length);
    else
        release();
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this == &other) return *this;
    release();
    _buffer = other._buffer;
    _length = other._length;
    other._buffer = nullptr;
    other._length = 0;
    return *this;
}

String& String::operator=(const char* text) {
    if (text == _buffer) return *this;
    if (text)
        assign(text, std::strlen(text));
    else
        release();
    return *this;
}

// The copy is complete before the old buffer is released, so text may point into this string's own
// buffer.
void String::assign(const char* text, size_t length) {
    char* copy = SpineExtension::alloc<char>(length + 1, __FILE__, __LINE__);
    std::memcpy(copy, text, length);
    copy[length] = 0;
    release();
    _buffer = copy;
    _length = length;
}

void String::release() {
    if (_buffer) SpineExtension::free(_buffer, __FILE__, __LINE__);
    _buffer = nullptr;
    _length = 0;
}

// Shares the block without copying, and other still points at it. One of the two must be unown()ed
// before both are destroyed, or the block is freed twice.
void String::own(const String& other) {
    if (this == &other) return;
    release();
    _buffer = other._buffer;
    _length = other._length;
}

void String::own(const char* text) {
    if (_buffer == text) return;
    release();
    _buffer = const_cast<char*>(text);
    _length = text ? std::strlen(text) : 0;
}

// Forgets the buffer without freeing it; whoever else holds the pointer is then responsible for
// it.
void String::unown() {
    _buffer = nullptr;
    _length = 0;
}

String& String::append(const char* text) {
    if (!text) return *this;
    const size_t extra = std::strlen(text);
    char* joined = SpineExtension::alloc<char>(_length + extra + 1, __FILE__, __LINE__);
    if (_buffer) std::memcpy(joined, _buffer, _length);
    std::memcpy(joined + _length, text, extra);
    joined[_length + extra] = 0;
    const size_t length = _length + extra;
    // Released only after both copies, so appending a string to itself works.
    release();
    _buffer = joined;
    _length = length;
    return *this;
}

String& String::append(const String& other) { return append(other._buffer); }

String& String::append(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return append(text);
}

String& String::append(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return append(text);
}

// A prefix without a buffer never matches, while an empty text matches any string that has a
// buffer.
bool String::startsWith(const String& prefix) const {
    if (!_buffer || !prefix._buffer || prefix._length > _length) return false;
    return std::memcmp(_buffer, prefix._buffer, prefix._length) == 0;
}

int String::lastIndexOf(char c) const {
    // Counting from _length down to 1 and testing i - 1 keeps the unsigned index from wrapping
    // below zero; a string without a buffer has length 0 and skips the loop.
    for (size_t i = _length; i > 0; --i)
        if (_buffer[i - 1] == c) return static_cast<int>(i - 1);
    return -1;
}

bool operator==(const String& a, const String& b) {
    // Also covers two strings without buffers, which are equal; one without a buffer differs from
    // an empty text.
    if (a._buffer == b._buffer) return true;
    if (!a._buffer || !b._buffer || a._length != b._length) return false;
    return std::memcmp(a._buffer, b._buffer, a._length) == 0;
}

// ---- Color ----

Color& Color::clamp() {
    r = MathUtil::clamp(r, 0, 1);
    g = MathUtil::clamp(g, 0, 1);
    b = MathUtil::clamp(b, 0, 1);
    a = MathUtil::clamp(a, 0, 1);
    return *this;
}

// Red sits in the top byte: 0xff800000 gives r = 1, g = 128/255 (about 0.502), b = 0 and a = 0.
Color& Color::setFromRGBA8888(uint32_t rgba) {
    return set(((rgba >> 24) & 0xff) / 255.0f, ((rgba >> 16) & 0xff) / 255.0f, ((rgba >> 8) & 0xff) / 255.0f,
               (rgba & 0xff) / 255.0f);
}

SPINE_RTTI_IMPL_NOPARENT(Updatable)

float MathUtil::random() {
    // The fixed seed repeats the same sequence on every run, and all callers draw from this one
    // generator.
    static std::mt19937 generator(5489u);
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}

float MathUtil::randomTriangular(float min, float max) { return randomTriangular(min, max, (min + max) * 0.5f); }

float MathUtil::randomTriangular(float min, float max, float mode) {
    const float u = random();
    const float d = max - min;
    // An empty range would divide by zero below; a random number has been consumed even so.
    if (d == 0) return min;
    if (u <= (mode - min) / d) return min + std::sqrt(u * d * (mode - min));
    return max - std::sqrt((1 - u) * d * (max - mode));
}

}  // namespace spine
