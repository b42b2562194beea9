// An IOBuffer whose storage is a script typed array, so that the scripts can
// read what native code wrote without a copy (the skeletons' debug data).
//
// Design decisions:
// - The bytes belong to the typed array, never to the base; the array is
//   rooted while this object holds it and goes back to the pool (or is
//   released) when it is replaced or this object dies.
// - A pooled array's size is the pool's rounded size, so the capacity may be
//   larger than asked for.
//
// Threading: script engine thread only (the engine must be alive).
#pragma once

#include "korrin/editor-support/IOBuffer.h"

namespace se {
class Object;
}

namespace korrin {
namespace middleware {

class IOTypedArray : public IOBuffer {
public:
    IOTypedArray(int arrayType, uint32_t size, bool usePool = false);
    ~IOTypedArray() override;

    void resize(uint32_t newSize, bool needCopy) override;
    se::Object* getTypeArray() const { return typedArray; }
    int getArrayType() const { return arrayType; }

private:
    se::Object* obtain(uint32_t size) const;
    void giveBack(se::Object* object, uint32_t size) const;
    // Points the base at the array's bytes; false when it has none.
    bool adopt(se::Object* object);

    int arrayType = 0;
    se::Object* typedArray = nullptr;
    bool usePool = false;
};

}  // namespace middleware
}  // namespace korrin
