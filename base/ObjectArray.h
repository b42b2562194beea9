// Growable arrays of pointers on plain malloc'd structures, driven by free
// functions. ObjectArray holds Ref-derived objects and one reference on each
// element; ValueArray holds untyped pointers and owns nothing.
//
// Both favour speed over safety: no bounds checks, and ObjectArray's plain
// appends never grow the array (callers reserve room first, or use the
// *WithResize forms). ValueArray appends grow eagerly, so after any append
// there is a free slot. An allocation failure ends the process.
//
// Threading: none; an array belongs to one thread at a time.
#pragma once

#include <cstdint>

namespace korrin {

class Ref;

struct ObjectArray {
    int32_t count;
    int32_t capacity;
    Ref** items;
};

struct ValueArray {
    int32_t count;
    int32_t capacity;
    void** items;
};

// ObjectArray ----------------------------------------------------------------

// capacity 0 gives 7; the slots start zeroed.
ObjectArray* objectArrayNew(int32_t capacity);
// Releases every element, frees the array and nulls the caller's pointer.
void objectArrayFree(ObjectArray*& array);
void objectArrayDoubleCapacity(ObjectArray* array);
// Doubles until capacity >= count + extra.
void objectArrayEnsureExtraCapacity(ObjectArray* array, int32_t extra);
// Cuts capacity down to count (1 for an empty array).
void objectArrayShrink(ObjectArray* array);
int32_t objectArrayGetIndexOfObject(const ObjectArray* array, const Ref* object);
bool objectArrayContainsObject(const ObjectArray* array, const Ref* object);
// Retains and stores at count; the room must already be there.
void objectArrayAppendObject(ObjectArray* array, Ref* object);
void objectArrayAppendObjectWithResize(ObjectArray* array, Ref* object);
void objectArrayAppendArray(ObjectArray* array, const ObjectArray* other);
void objectArrayAppendArrayWithResize(ObjectArray* array, const ObjectArray* other);
void objectArrayInsertObjectAtIndex(ObjectArray* array, Ref* object, int32_t index);
void objectArraySwapObjectsAtIndexes(ObjectArray* array, int32_t first, int32_t second);
// Releases from the last element to the first.
void objectArrayRemoveAllObjects(ObjectArray* array);
// Order-keeping removal; releases the element when releaseObject is set.
void objectArrayRemoveObjectAtIndex(ObjectArray* array, int32_t index, bool releaseObject = true);
// Releases the element and moves the last one into the hole.
void objectArrayFastRemoveObjectAtIndex(ObjectArray* array, int32_t index);
void objectArrayFastRemoveObject(ObjectArray* array, Ref* object);
void objectArrayRemoveObject(ObjectArray* array, Ref* object, bool releaseObject = true);
// Removes (and releases) the first occurrence of each element of other.
void objectArrayRemoveArray(ObjectArray* array, const ObjectArray* other);
// Removes (and releases) every occurrence of every element of other in one
// compacting pass that keeps the order of the rest.
void objectArrayFullRemoveArray(ObjectArray* array, const ObjectArray* other);

// ValueArray -----------------------------------------------------------------

// capacity 0 gives 7; the slots are not initialised.
ValueArray* valueArrayNew(int32_t capacity);
void valueArrayFree(ValueArray* array);
void valueArrayDoubleCapacity(ValueArray* array);
void valueArrayEnsureExtraCapacity(ValueArray* array, int32_t extra);
int32_t valueArrayGetIndexOfValue(const ValueArray* array, const void* value);
bool valueArrayContainsValue(const ValueArray* array, const void* value);
// Stores at count, then doubles when the array has become full.
void valueArrayAppendValueWithResize(ValueArray* array, void* value);
void valueArrayReserveAndAppendValue(ValueArray* array, void* value);
void valueArrayAppendArray(ValueArray* array, const ValueArray* other);
void valueArrayAppendArrayWithResize(ValueArray* array, const ValueArray* other);
void valueArrayInsertValueAtIndex(ValueArray* array, void* value, int32_t index);
void valueArrayRemoveAllValues(ValueArray* array);
void valueArrayRemoveValueAtIndex(ValueArray* array, int32_t index);
void valueArrayFastRemoveValueAtIndex(ValueArray* array, int32_t index);
void valueArrayRemoveValue(ValueArray* array, const void* value);
void valueArrayRemoveArray(ValueArray* array, const ValueArray* other);
void valueArrayFullRemoveArray(ValueArray* array, const ValueArray* other);

} // namespace korrin
