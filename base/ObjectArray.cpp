/*
 * Builds two kinds of growable pointer array on one set of templates, so allocation, growth,
 * search and gap moves are written once and the public functions mostly forward to them.
 * ObjectArray functions pair storing with retain() and removal with release(), while ValueArray
 * functions only move pointers. The gap moves measure their length from count, so the order
 * matters: a removal lowers count before closing the gap, an insertion raises it after opening
 * one. Indexes are used as given and must be in range.
 */
#include "base/ObjectArray.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Ref.h"

namespace korrin {

namespace {

constexpr int32_t kDefaultCapacity = 7;

[[noreturn]] void outOfMemory()
{
    std::fputs("ObjectArray: out of memory\n", stderr);
    std::abort();
}

// Serves growing and shrinking alike. realloc may move the block, so callers must store the result
// back into items. Slots gained by growing are not zeroed, even in an ObjectArray.
template <class Slot>
Slot* reallocateSlots(Slot* items, int32_t capacity)
{
    void* block = std::realloc(items, sizeof(Slot) * static_cast<std::size_t>(capacity));
    if (block == nullptr) {
        outOfMemory();
    }
    return static_cast<Slot*>(block);
}

// Both array kinds share one layout; doubling and reserving are written once.
template <class Array>
void doubleCapacity(Array* array)
{
    array->capacity *= 2;
    array->items = reallocateSlots(array->items, array->capacity);
}

// Needs a capacity of at least 1, since doubling 0 would loop for ever. With capacity 7, count 6
// and extra 10 the target is 16, so the capacity goes 7, 14, 28.
template <class Array>
void ensureExtraCapacity(Array* array, int32_t extra)
{
    while (array->capacity < array->count + extra) {
        doubleCapacity(array);
    }
}

// The struct is raw malloc memory with no constructor run, so each field has to be set here.
template <class Array>
Array* newArray(int32_t capacity, bool zeroed)
{
    auto* array = static_cast<Array*>(std::malloc(sizeof(Array)));
    if (array == nullptr) {
        outOfMemory();
    }
    array->count = 0;
    array->capacity = capacity == 0 ? kDefaultCapacity : capacity;
    const std::size_t bytes = sizeof(*array->items) * static_cast<std::size_t>(array->capacity);
    void* block = zeroed ? std::calloc(static_cast<std::size_t>(array->capacity), sizeof(*array->items))
                         : std::malloc(bytes);
    if (block == nullptr) {
        outOfMemory();
    }
    array->items = static_cast<decltype(array->items)>(block);
    return array;
}

// Compares addresses, not contents, from the front: a duplicate yields its lowest index, and -1
// means absent.
template <class Array, class Value>
int32_t indexOf(const Array* array, const Value* value)
{
    for (int32_t i = 0; i < array->count; ++i) {
        if (array->items[i] == value) {
            return i;
        }
    }
    return -1;
}

// Expects count to be lowered already. Removing index 1 of 5 elements arrives here with count 4,
// so the 3 elements behind the hole move down; for the last element nothing moves. The ranges
// overlap, hence memmove.
template <class Array>
void closeGap(Array* array, int32_t index)
{
    std::memmove(&array->items[index], &array->items[index + 1],
                 sizeof(*array->items) * static_cast<std::size_t>(array->count - index));
}

// Expects a free slot at the end and a count not yet raised. Inserting at index 1 of 4 elements
// moves 3 up; an index equal to count moves nothing, which makes the insertion an append.
template <class Array>
void openGap(Array* array, int32_t index)
{
    std::memmove(&array->items[index + 1], &array->items[index],
                 sizeof(*array->items) * static_cast<std::size_t>(array->count - index));
}

// Applies each(value) to every element of other. The count is read once, so
// an array may be passed as its own other (appending it to itself doubles it).
template <class Array, class Each>
void forEachOf(const Array* other, Each each)
{
    const int32_t count = other->count;
    for (int32_t i = 0; i < count; ++i) {
        // items is read afresh each round, because appending an array to itself can reallocate the
        // block during the loop.
        each(other->items[i]);
    }
}

// Calls removeAt(index) for the first occurrence of value, if any.
template <class Array, class Value, class RemoveAt>
void removeFirst(Array* array, const Value* value, RemoveAt removeAt)
{
    const int32_t index = indexOf(array, value);
    if (index != -1) {
        removeAt(index);
    }
}

// Keeps the elements not found in other, in order; calls drop on the others.
template <class Array, class Drop>
void removeAllOccurrences(Array* array, const Array* other, Drop drop)
{
    // kept never passes i, so a write only lands on a slot already read. For [a, b, a, c] and
    // other [a], b goes to slot 0, c to slot 1, and count ends at 2.
    int32_t kept = 0;
    const int32_t count = array->count;
    for (int32_t i = 0; i < count; ++i) {
        auto item = array->items[i];
        if (indexOf(other, item) != -1) {
            drop(item);
        } else {
            array->items[kept++] = item;
        }
    }
    array->count = kept;
}

} // namespace

// ObjectArray ----------------------------------------------------------------

ObjectArray* objectArrayNew(int32_t capacity)
{
    return newArray<ObjectArray>(capacity, true);
}

void objectArrayFree(ObjectArray*& array)
{
    if (array == nullptr) {
        return;
    }
    // The elements go first, while the struct is still whole, because a release can run a
    // destructor.
    objectArrayRemoveAllObjects(array);
    std::free(array->items);
    std::free(array);
    array = nullptr;
}

void objectArrayDoubleCapacity(ObjectArray* array)
{
    doubleCapacity(array);
}

void objectArrayEnsureExtraCapacity(ObjectArray* array, int32_t extra)
{
    ensureExtraCapacity(array, extra);
}

void objectArrayShrink(ObjectArray* array)
{
    // Capacity stops at 1, not 0: a zero-sized realloc may return null, which would count as out
    // of memory, and doubling could never grow from 0. An empty array already at 1 is left alone.
    if (array->capacity > array->count && !(array->count == 0 && array->capacity == 1)) {
        array->capacity = array->count == 0 ? 1 : array->count;
        array->items = reallocateSlots(array->items, array->capacity);
    }
}

int32_t objectArrayGetIndexOfObject(const ObjectArray* array, const Ref* object)
{
    return indexOf(array, object);
}

bool objectArrayContainsObject(const ObjectArray* array, const Ref* object)
{
    return indexOf(array, object) != -1;
}

void objectArrayAppendObject(ObjectArray* array, Ref* object)
{
    object->retain();
    array->items[array->count++] = object;
}

void objectArrayAppendObjectWithResize(ObjectArray* array, Ref* object)
{
    ensureExtraCapacity(array, 1);
    objectArrayAppendObject(array, object);
}

void objectArrayAppendArray(ObjectArray* array, const ObjectArray* other)
{
    forEachOf(other, [array](Ref* object) { objectArrayAppendObject(array, object); });
}

void objectArrayAppendArrayWithResize(ObjectArray* array, const ObjectArray* other)
{
    // All the room is made in one go, because the plain appends that follow do not check capacity.
    ensureExtraCapacity(array, other->count);
    objectArrayAppendArray(array, other);
}

void objectArrayInsertObjectAtIndex(ObjectArray* array, Ref* object, int32_t index)
{
    ensureExtraCapacity(array, 1);
    openGap(array, index);
    object->retain();
    array->items[index] = object;
    ++array->count;
}

// Both pointers stay in the array, so no reference count changes.
void objectArraySwapObjectsAtIndexes(ObjectArray* array, int32_t first, int32_t second)
{
    Ref* kept = array->items[first];
    array->items[first] = array->items[second];
    array->items[second] = kept;
}

void objectArrayRemoveAllObjects(ObjectArray* array)
{
    while (array->count > 0) {
        // Lowering count before the release means a destructor run by it no longer sees the
        // element as part of the array.
        --array->count;
        array->items[array->count]->release();
    }
}

// The removals take the element out before releasing it, so a destructor that
// reaches back into the array finds it consistent.
void objectArrayRemoveObjectAtIndex(ObjectArray* array, int32_t index, bool releaseObject)
{
    Ref* removed = array->items[index];
    --array->count;
    closeGap(array, index);
    // Without the release, the reference the array held stays on the object and becomes the
    // caller's to drop.
    if (releaseObject) {
        removed->release();
    }
}

void objectArrayFastRemoveObjectAtIndex(ObjectArray* array, int32_t index)
{
    Ref* removed = array->items[index];
    --array->count;
    // When index is the last element, this copies the slot onto itself and changes nothing.
    array->items[index] = array->items[array->count];
    removed->release();
}

void objectArrayFastRemoveObject(ObjectArray* array, Ref* object)
{
    removeFirst(array, object, [array](int32_t index) { objectArrayFastRemoveObjectAtIndex(array, index); });
}

void objectArrayRemoveObject(ObjectArray* array, Ref* object, bool releaseObject)
{
    removeFirst(array, object,
                [array, releaseObject](int32_t index) { objectArrayRemoveObjectAtIndex(array, index, releaseObject); });
}

void objectArrayRemoveArray(ObjectArray* array, const ObjectArray* other)
{
    // Each element of other takes out one occurrence: [a, a, b] without [a] leaves [a, b], where
    // objectArrayFullRemoveArray leaves [b].
    forEachOf(other, [array](Ref* object) { objectArrayRemoveObject(array, object, true); });
}

void objectArrayFullRemoveArray(ObjectArray* array, const ObjectArray* other)
{
    removeAllOccurrences(array, other, [](Ref* object) { object->release(); });
}

// ValueArray -----------------------------------------------------------------

ValueArray* valueArrayNew(int32_t capacity)
{
    return newArray<ValueArray>(capacity, false);
}

// The pointer comes by value, so the caller's copy is not nulled and must not be used afterwards.
void valueArrayFree(ValueArray* array)
{
    if (array == nullptr) {
        return;
    }
    array->count = 0;
    std::free(array->items);
    std::free(array);
}

void valueArrayDoubleCapacity(ValueArray* array)
{
    doubleCapacity(array);
}

void valueArrayEnsureExtraCapacity(ValueArray* array, int32_t extra)
{
    ensureExtraCapacity(array, extra);
}

int32_t valueArrayGetIndexOfValue(const ValueArray* array, const void* value)
{
    return indexOf(array, value);
}

bool valueArrayContainsValue(const ValueArray* array, const void* value)
{
    return indexOf(array, value) != -1;
}

void valueArrayAppendValueWithResize(ValueArray* array, void* value)
{
    // Storing comes before growing, which relies on count being below capacity on entry. With
    // capacity 7, the seventh value fills the array and it doubles to 14 at once, ready for the
    // next append.
    array->items[array->count++] = value;
    if (array->count >= array->capacity) {
        doubleCapacity(array);
    }
}

void valueArrayReserveAndAppendValue(ValueArray* array, void* value)
{
    ensureExtraCapacity(array, 1);
    valueArrayAppendValueWithResize(array, value);
}

void valueArrayAppendArray(ValueArray* array, const ValueArray* other)
{
    forEachOf(other, [array](void* value) { valueArrayAppendValueWithResize(array, value); });
}

void valueArrayAppendArrayWithResize(ValueArray* array, const ValueArray* other)
{
    // Reserving first leaves at most one further doubling, when the last append fills the array
    // exactly.
    ensureExtraCapacity(array, other->count);
    valueArrayAppendArray(array, other);
}

void valueArrayInsertValueAtIndex(ValueArray* array, void* value, int32_t index)
{
    // Tests count + 1 so that a slot is still free after the insertion, as
    // valueArrayAppendValueWithResize needs: at count 6 and capacity 7 it doubles first.
    if (array->count + 1 >= array->capacity) {
        doubleCapacity(array);
    }
    openGap(array, index);
    array->items[index] = value;
    ++array->count;
}

void valueArrayRemoveAllValues(ValueArray* array)
{
    array->count = 0;
}

void valueArrayRemoveValueAtIndex(ValueArray* array, int32_t index)
{
    --array->count;
    closeGap(array, index);
}

void valueArrayFastRemoveValueAtIndex(ValueArray* array, int32_t index)
{
    --array->count;
    array->items[index] = array->items[array->count];
}

void valueArrayRemoveValue(ValueArray* array, const void* value)
{
    removeFirst(array, value, [array](int32_t index) { valueArrayRemoveValueAtIndex(array, index); });
}

void valueArrayRemoveArray(ValueArray* array, const ValueArray* other)
{
    forEachOf(other, [array](void* value) { valueArrayRemoveValue(array, value); });
}

void valueArrayFullRemoveArray(ValueArray* array, const ValueArray* other)
{
    // The array owns nothing, so dropping a value needs no action beyond leaving it out of the
    // compacted result.
    removeAllOccurrences(array, other, [](void*) {});
}

} // namespace korrin
