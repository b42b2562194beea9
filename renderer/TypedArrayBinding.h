// How native code holds a script typed array whose bytes it reads and writes
// in place: the script object (rooted and referenced while bound), the
// address of its first data byte and its length in bytes.
//
// Design decisions:
// - The address comes from the array's backing store plus the view's byte
//   offset, which moves a small on-heap array off V8's moving heap for good,
//   so it stays valid while the object is bound.
// - Binding an object that is not a typed array leaves the record empty.
//
// Threading: script engine (main) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace se {
class Object;
}

namespace korrin {
namespace renderer {

class TypedArrayBinding {
public:
    TypedArrayBinding() = default;
    ~TypedArrayBinding() { unbind(); }
    TypedArrayBinding(const TypedArrayBinding&) = delete;
    TypedArrayBinding& operator=(const TypedArrayBinding&) = delete;

    // Binds `object` (null unbinds); binding the bound object again does nothing.
    void bind(se::Object* object);
    void unbind();

    se::Object* getObject() const { return object; }
    uint8_t* getData() const { return data; }
    size_t getLength() const { return length; }
    // Entry `index` of `bytesPerEntry` bytes, or null when it lies past the end.
    uint8_t* entry(size_t index, size_t bytesPerEntry) const;

private:
    se::Object* object = nullptr;
    uint8_t* data = nullptr;
    size_t length = 0;
};

}  // namespace renderer
}  // namespace korrin
