// Core types of the Spine runtime: the allocation and file hooks
// (SpineExtension), the base of every runtime object (SpineObject), the
// runtime's own string and vector, colours, the small RTTI that tells
// attachment and constraint kinds apart, renderer objects and the updatable
// interface of bones and constraints.
//
// Design decisions:
// - Every block the runtime allocates goes through SpineExtension, so the
//   engine can count or announce frees; the engine installs its own
//   extension with SpineExtension::setInstance before loading any data.
// - A String tells "no buffer" (never assigned, buffer() is null) from the
//   empty text (a buffer holding only the terminating zero).
// - Vector<T> constructs and destroys its elements in place; its memory
//   comes from the extension too.
// - Angles are degrees in the data and the pose, floats throughout.
//
// Threading: one skeleton, its data and its atlas on one thread at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace spine {

class String;

class SpineExtension {
public:
    virtual ~SpineExtension();

    template <typename T>
    static T* alloc(size_t count, const char* file, int line) {
        return static_cast<T*>(getInstance()->_alloc(sizeof(T) * count, file, line));
    }
    template <typename T>
    static T* calloc(size_t count, const char* file, int line) {
        return static_cast<T*>(getInstance()->_calloc(sizeof(T) * count, file, line));
    }
    template <typename T>
    static T* realloc(T* block, size_t count, const char* file, int line) {
        return static_cast<T*>(getInstance()->_realloc(block, sizeof(T) * count, file, line));
    }
    template <typename T>
    static void free(T* block, const char* file, int line) {
        getInstance()->_free(const_cast<void*>(static_cast<const void*>(block)), file, line);
    }
    // The whole file in a block the caller frees with free(); null and 0 when
    // it cannot be read.
    static char* readFile(const String& path, int* length);

    // The extension every allocation goes through; a DefaultSpineExtension
    // until setInstance installs another (the caller keeps ownership).
    static SpineExtension* getInstance();
    static void setInstance(SpineExtension* extension);

    virtual void* _alloc(size_t size, const char* file, int line) = 0;
    virtual void* _calloc(size_t size, const char* file, int line) = 0;
    virtual void* _realloc(void* block, size_t size, const char* file, int line) = 0;
    virtual void _free(void* block, const char* file, int line) = 0;
    virtual char* _readFile(const String& path, int* length) = 0;

protected:
    SpineExtension() = default;
};

// malloc, calloc, realloc, free and stdio.
class DefaultSpineExtension : public SpineExtension {
public:
    DefaultSpineExtension() = default;
    ~DefaultSpineExtension() override;
    void* _alloc(size_t size, const char* file, int line) override;
    void* _calloc(size_t size, const char* file, int line) override;
    void* _realloc(void* block, size_t size, const char* file, int line) override;
    void _free(void* block, const char* file, int line) override;
    char* _readFile(const String& path, int* length) override;
};

// A new DefaultSpineExtension, owned by the caller.
SpineExtension* getDefaultExtension();

// Base of every runtime object: allocated through the extension.
class SpineObject {
public:
    void* operator new(size_t size);
    void* operator new(size_t size, const char* file, int line);
    void* operator new(size_t size, void* place) { return place; }
    void operator delete(void* block);
    void operator delete(void* block, const char*, int);
    void operator delete(void*, void*) {}
    virtual ~SpineObject();
};

class String : public SpineObject {
public:
    String() = default;
    // Copies the text, or with own=true takes the block (allocated through
    // the extension) as it is.
    String(const char* text, bool own = false);
    // The first `length` bytes of text.
    template <typename Length,
              typename = typename std::enable_if<std::is_integral<Length>::value && !std::is_same<Length, bool>::value>::type>
    String(const char* text, Length length) {
        if (text) assign(text, static_cast<size_t>(length));
    }
    String(const String& other);
    String(String&& other) noexcept;
    ~String() override;

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    size_t length() const { return _length; }
    bool isEmpty() const { return _length == 0; }
    // Null while the string holds no buffer.
    const char* buffer() const { return _buffer; }

    void own(const String& other);
    void own(const char* text);
    void unown();

    String& append(const char* text);
    String& append(const String& other);
    String& append(int value);
    String& append(float value);

    bool startsWith(const String& prefix) const;
    int lastIndexOf(char c) const;

    friend bool operator==(const String& a, const String& b);
    friend bool operator!=(const String& a, const String& b) { return !(a == b); }

private:
    void assign(const char* text, size_t length);
    void release();

    size_t _length = 0;
    char* _buffer = nullptr;
};

template <typename T>
class Vector : public SpineObject {
public:
    Vector() = default;
    Vector(const Vector& other) { addAll(other); }
    ~Vector() override {
        clear();
        release();
    }
    Vector& operator=(const Vector& other) {
        if (this != &other) clearAndAddAll(other);
        return *this;
    }

    size_t size() const { return _size; }
    size_t getCapacity() const { return _capacity; }
    T* buffer() { return _buffer; }
    const T* buffer() const { return _buffer; }
    T& operator[](size_t index) { return _buffer[index]; }
    const T& operator[](size_t index) const { return _buffer[index]; }

    void ensureCapacity(size_t capacity) {
        if (capacity <= _capacity) return;
        T* grown = SpineExtension::alloc<T>(capacity, __FILE__, __LINE__);
        for (size_t i = 0; i < _size; ++i) {
            new (grown + i) T(static_cast<T&&>(_buffer[i]));
            _buffer[i].~T();
        }
        release();
        _buffer = grown;
        _capacity = capacity;
        _owned = true;
    }
    void setSize(size_t newSize, const T& defaultValue) {
        if (newSize > _capacity) ensureCapacity(newSize < 8 ? 8 : newSize + newSize / 2);
        while (_size > newSize) _buffer[--_size].~T();
        while (_size < newSize) new (_buffer + _size++) T(defaultValue);
    }
    void add(const T& value) {
        if (_size == _capacity) {
            T copy(value);  // value may live in this vector
            ensureCapacity(_capacity < 8 ? 8 : _capacity * 2);
            new (_buffer + _size++) T(static_cast<T&&>(copy));
            return;
        }
        new (_buffer + _size++) T(value);
    }
    void addAll(const Vector& other) {
        ensureCapacity(_size + other._size);
        for (size_t i = 0; i < other._size; ++i) new (_buffer + _size++) T(other._buffer[i]);
    }
    void clearAndAddAll(const Vector& other) {
        clear();
        addAll(other);
    }
    void removeAt(size_t index) {
        if (index >= _size) return;
        for (size_t i = index; i + 1 < _size; ++i) _buffer[i] = static_cast<T&&>(_buffer[i + 1]);
        _buffer[--_size].~T();
    }
    bool contains(const T& value) const { return indexOf(value) >= 0; }
    int indexOf(const T& value) const {
        for (size_t i = 0; i < _size; ++i)
            if (_buffer[i] == value) return static_cast<int>(i);
        return -1;
    }
    void clear() {
        while (_size > 0) _buffer[--_size].~T();
    }
    T& last() { return _buffer[_size - 1]; }

    // Makes the vector a view of `size` elements of storage it does not own (its owner keeps it
    // alive as long as the vector): they are read and written in place, and growing past them
    // moves them into a buffer of the vector's own. For plain values only.
    void view(T* storage, size_t size) {
        static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                      "a view holds plain values");
        clear();
        release();
        _buffer = storage;
        _size = _capacity = size;
        _owned = false;
    }

private:
    void release() {
        if (_buffer && _owned) SpineExtension::free(_buffer, __FILE__, __LINE__);
    }

    size_t _size = 0;
    size_t _capacity = 0;
    T* _buffer = nullptr;
    bool _owned = true;  // false while the vector views storage of another
};

// Deletes every element of a vector of owned pointers, then clears it.
template <typename T>
void deleteAll(Vector<T*>& items) {
    for (size_t i = 0; i < items.size(); ++i) delete items[i];
    items.clear();
}

class Color : public SpineObject {
public:
    Color() = default;
    Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    Color& set(float red, float green, float blue, float alpha) {
        r = red, g = green, b = blue, a = alpha;
        return *this;
    }
    Color& set(const Color& other) { return set(other.r, other.g, other.b, other.a); }
    Color& add(float red, float green, float blue, float alpha) { return set(r + red, g + green, b + blue, a + alpha).clamp(); }
    // Each channel into [0, 1].
    Color& clamp();
    // From 0xRRGGBBAA.
    Color& setFromRGBA8888(uint32_t rgba);

    float r = 0, g = 0, b = 0, a = 0;
};

class RTTI : public SpineObject {
public:
    explicit RTTI(const char* className) : _className(className), _parent(nullptr) {}
    RTTI(const char* className, const RTTI& parent) : _className(className), _parent(&parent) {}
    const char* getClassName() const { return _className; }
    bool isExactly(const RTTI& rtti) const { return this == &rtti; }
    bool instanceOf(const RTTI& rtti) const {
        for (const RTTI* type = this; type; type = type->_parent)
            if (type == &rtti) return true;
        return false;
    }

private:
    const char* _className;
    const RTTI* _parent;
};

// SPINE_RTTI_ROOT_DECL opens a family (its IMPL is SPINE_RTTI_IMPL_NOPARENT);
// its members declare SPINE_RTTI_DECL.
#define SPINE_RTTI_ROOT_DECL              \
public:                                   \
    static const spine::RTTI rtti;        \
    virtual const spine::RTTI& getRTTI() const;

#define SPINE_RTTI_DECL                   \
public:                                   \
    static const spine::RTTI rtti;        \
    const spine::RTTI& getRTTI() const override;

#define SPINE_RTTI_IMPL_NOPARENT(name)                \
    const spine::RTTI name::rtti(#name);              \
    const spine::RTTI& name::getRTTI() const { return rtti; }

#define SPINE_RTTI_IMPL(name, parent)                       \
    const spine::RTTI name::rtti(#name, parent::rtti);      \
    const spine::RTTI& name::getRTTI() const { return rtti; }

template <typename T, typename U>
bool isInstanceOf(const U* object) {
    return object && object->getRTTI().instanceOf(T::rtti);
}

using DisposeRendererObject = void (*)(void* rendererObject);
// A renderer object of the copy's own, made from the original's.
using CopyRendererObject = void* (*)(void* rendererObject);

// An object the engine may hang one renderer object on (a texture, prepared
// vertices); its dispose function runs when the object goes or is replaced.
// A copy of the object (an attachment's copy) gets a renderer object of its
// own when the engine gave a copy function, else the same pointer without
// owning it.
class HasRendererObject {
public:
    HasRendererObject() = default;
    virtual ~HasRendererObject() { disposeRendererObject(); }
    void* getRendererObject() const { return _rendererObject; }
    void setRendererObject(void* rendererObject, DisposeRendererObject dispose = nullptr,
                           CopyRendererObject copy = nullptr) {
        disposeRendererObject();
        _rendererObject = rendererObject;
        _dispose = dispose;
        _copy = copy;
    }
    void copyRendererObjectTo(HasRendererObject& to) const {
        if (_copy && _rendererObject)
            to.setRendererObject(_copy(_rendererObject), _dispose, _copy);
        else
            to.setRendererObject(_rendererObject);
    }

private:
    void disposeRendererObject() {
        if (_dispose && _rendererObject) _dispose(_rendererObject);
        _dispose = nullptr;
        _copy = nullptr;
        _rendererObject = nullptr;
    }
    void* _rendererObject = nullptr;
    DisposeRendererObject _dispose = nullptr;
    CopyRendererObject _copy = nullptr;
};

// Bones and constraints, in the order a world-transform update visits them.
class Updatable : public SpineObject {
    SPINE_RTTI_ROOT_DECL
public:
    virtual void update() = 0;
    virtual bool isActive() = 0;
    virtual void setActive(bool active) = 0;
};

class MathUtil {
public:
    static constexpr float Pi = 3.1415926535897932385f;
    static constexpr float Pi_2 = Pi * 2;
    static constexpr float Deg_Rad = Pi / 180;
    static constexpr float Rad_Deg = 180 / Pi;

    static float sinDeg(float degrees) { return std::sin(degrees * Deg_Rad); }
    static float cosDeg(float degrees) { return std::cos(degrees * Deg_Rad); }
    static float clamp(float x, float low, float high) { return x < low ? low : (x > high ? high : x); }
    static float random();
    static float randomTriangular(float min, float max);
    static float randomTriangular(float min, float max, float mode);
    // Wraps an angle in radians into [-pi, pi].
    static float wrapRadians(float r) {
        if (r > Pi) return r - Pi_2;
        if (r < -Pi) return r + Pi_2;
        return r;
    }
    static float wrapDegrees(float d) {
        if (d > 180) return d - 360;
        if (d < -180) return d + 360;
        return d;
    }
    // Degrees brought into [-180, 180) by whole turns, as the 3.8 runtimes count them (so 180
    // gives -180), for angles of any size. The turn count gives the wrapped angle exactly below
    // 5,898,420 degrees (every float there was checked); from there on it would not, and further
    // on it would overflow its integer, so the angle is first reduced by fmod, which is exact.
    // Angles in [-180, 180) come back as they are, with no division; NaN and infinities too.
    static float wrapTurns(float degrees) {
        if (degrees >= -180 && degrees < 180) return degrees;
        if (!(std::fabs(degrees) < 5898420.0f)) {
            if (!std::isfinite(degrees)) return degrees;
            degrees = std::fmod(degrees, 360.0f);
        }
        return degrees - static_cast<float>((16384 - static_cast<int>(16384.499999999996 - degrees / 360)) * 360);
    }
};

}  // namespace spine
