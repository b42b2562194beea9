/*
 * Checks two growable pointer arrays: ObjectArray, which holds a reference to each element, and
 * ValueArray, which stores bare pointers. The object tests mostly run on a fixture that creates
 * tracked objects by id, fills the array and reads the ids back. Ownership is checked in two ways:
 * through reference counts while the fixture keeps its creation references, and through a
 * destruction log once those are dropped. The value tests compare addresses and pin down a
 * different growth rule, under which a slot stays free after each append or insert.
 */
#include "base/ObjectArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/RefTracking.h"

namespace {

using namespace korrin;
using korrin::testing::DestructionLog;
using korrin::testing::TrackedRef;

// Objects whose only reference, after setUp, is the one the array under test
// takes; the fixture's own creation references are dropped at the end.
struct ObjectArrayFixture : ::testing::Test {
    // Shared with each tracked object, which adds its id when destroyed, so the order of releases
    // can be read after the objects are gone.
    std::shared_ptr<DestructionLog> log = std::make_shared<DestructionLog>();
    // Each entry stands for one creation reference still to be released.
    std::vector<TrackedRef*> objects;
    // Stays null until fill runs; TearDown may still free it, as freeing null is allowed.
    ObjectArray* array = nullptr;

    TrackedRef* make(int id)
    {
        objects.push_back(new TrackedRef(id, log));
        return objects.back();
    }
    // Builds the array with one element per id (ids repeat to repeat an
    // object), each new object created once.
    void fill(std::initializer_list<int> ids, int32_t capacity = 0)
    {
        // An array already held here is not freed, so a test that fills in a loop has to free it
        // at the end of each pass.
        array = objectArrayNew(capacity);
        for (int id : ids) {
            objectArrayAppendObjectWithResize(array, object(id));
        }
    }
    // Finds the object by id or creates it. After dropCreationReferences the list is empty, so
    // asking for an id that is still in the array would create a second object with that id.
    TrackedRef* object(int id)
    {
        for (TrackedRef* existing : objects) {
            if (existing->id == id) {
                return existing;
            }
        }
        return make(id);
    }
    // Hands the array sole ownership: afterwards a release in the array is
    // visible in the destruction log.
    void dropCreationReferences()
    {
        // A release may destroy the object, so the list is cleared afterwards. That also makes the
        // later call from TearDown harmless when a test has already dropped the references.
        for (TrackedRef* created : objects) {
            created->release();
        }
        objects.clear();
    }
    std::vector<int> ids() const
    {
        std::vector<int> result;
        // Dereferences each counted item, so the array must hold live objects and not just zeroed
        // slots.
        for (int32_t i = 0; i < array->count; ++i) {
            result.push_back(static_cast<TrackedRef*>(array->items[i])->id);
        }
        return result;
    }
    void TearDown() override
    {
        // Frees whatever array the test left. Tests that already freed theirs arrive with a null
        // pointer, so nothing is released twice.
        objectArrayFree(array);
        dropCreationReferences();
    }
};

TEST(ObjectArrayNew, zero_capacity_means_seven_and_slots_start_zeroed)
{
    ObjectArray* defaulted = objectArrayNew(0);
    EXPECT_EQ(defaulted->count, 0);
    EXPECT_EQ(defaulted->capacity, 7);
    // Looks past count on purpose: the capacity tests below raise count by hand and depend on
    // unused slots being null.
    for (int32_t i = 0; i < defaulted->capacity; ++i) {
        EXPECT_EQ(defaulted->items[i], nullptr);
    }
    objectArrayFree(defaulted);
    EXPECT_EQ(defaulted, nullptr) << "free nulls the caller's pointer";
    objectArrayFree(defaulted); // a null array is ignored

    ObjectArray* sized = objectArrayNew(10);
    EXPECT_EQ(sized->capacity, 10);
    objectArrayFree(sized);
}

TEST(ObjectArrayCapacity, reserve_doubles_until_the_extra_room_fits)
{
    struct Case {
        int32_t capacity;
        int32_t count;
        int32_t extra;
        int32_t expected;
    };
    // The room needed is count + extra. For 7 + 10 = 17, the first doubling to 14 is still too
    // small, so the capacity ends at 28 and not at 17.
    const Case cases[] = {
        {7, 0, 7, 7},   // already fits
        {7, 7, 1, 14},  // one doubling
        {7, 7, 10, 28}, // two doublings
        {1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        ObjectArray* array = objectArrayNew(c.capacity);
        array->count = c.count; // slots are zeroed; nothing is released below
        objectArrayEnsureExtraCapacity(array, c.extra);
        EXPECT_EQ(array->capacity, c.expected) << "capacity " << c.capacity << " count " << c.count
                                               << " extra " << c.extra;
        // Freeing releases the counted items, but these slots hold null, so count has to return to
        // 0 first.
        array->count = 0;
        objectArrayFree(array);
    }
}

// Reserve grows by doubling, and twice zero is still zero, so an empty array has to keep a slot to
// be able to grow again.
TEST(ObjectArrayCapacity, shrink_fits_count_but_keeps_at_least_one_slot)
{
    struct Case {
        int32_t capacity;
        int32_t count;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 0, 1}, // empty with one slot: unchanged
        {8, 0, 1}, // empty: one slot left
        {8, 3, 3},
        {3, 3, 3},
    };
    for (const Case& c : cases) {
        ObjectArray* array = objectArrayNew(c.capacity);
        array->count = c.count;
        objectArrayShrink(array);
        EXPECT_EQ(array->capacity, c.expected) << "capacity " << c.capacity << " count " << c.count;
        array->count = 0;
        objectArrayFree(array);
    }
}

TEST_F(ObjectArrayFixture, append_retains_and_with_resize_grows_past_capacity)
{
    fill({1, 2, 3}, 2);
    // The third append finds both slots taken and doubles 2 to 4.
    EXPECT_EQ(array->capacity, 4);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    // One creation reference plus the one the array took.
    EXPECT_EQ(object(2)->getReferenceCount(), 2u);
    EXPECT_EQ(objectArrayGetIndexOfObject(array, object(3)), 2);
    // make registers object 9 in the fixture without appending it, so the next line looks up the
    // same absent object.
    EXPECT_EQ(objectArrayGetIndexOfObject(array, make(9)), -1);
    EXPECT_FALSE(objectArrayContainsObject(array, object(9)));

    // Source and target are one array, which must outgrow its 4 slots to hold 6 items. The number
    // to copy has to be settled before count moves, or the loop would chase its own end.
    objectArrayAppendArrayWithResize(array, array);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 1, 2, 3})) << "appending an array to itself doubles it once";
    EXPECT_EQ(object(1)->getReferenceCount(), 3u);
}

TEST_F(ObjectArrayFixture, insert_at_index_shifts_the_rest_up_and_retains)
{
    struct Case {
        int32_t index;
        std::vector<int> expected;
    };
    // Index 3 equals count, so inserting just past the last element is allowed.
    const Case cases[] = {
        {0, {9, 1, 2, 3}},
        {1, {1, 9, 2, 3}},
        {3, {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        fill({1, 2, 3}, 3); // full: the insert has to grow
        objectArrayInsertObjectAtIndex(array, object(9), c.index);
        EXPECT_EQ(ids(), c.expected) << "index " << c.index;
        EXPECT_EQ(array->capacity, 6);
        // Holds on each pass because the free below gives back the array's reference, leaving
        // object 9 with its creation reference only.
        EXPECT_EQ(object(9)->getReferenceCount(), 2u);
        objectArrayFree(array);
    }
}

TEST_F(ObjectArrayFixture, remove_all_releases_from_last_to_first)
{
    fill({1, 2, 3});
    // Without this the objects would survive the removal and the log would stay empty.
    dropCreationReferences();
    objectArrayRemoveAllObjects(array);
    EXPECT_EQ(array->count, 0);
    EXPECT_EQ(*log, (DestructionLog{3, 2, 1}));
}

TEST_F(ObjectArrayFixture, removals_by_index_and_by_object)
{
    struct Case {
        const char* name;
        // Removals by index ignore the target; those by object search for it.
        std::function<void(ObjectArray*, Ref* target)> remove;
        std::vector<int> remaining;
        // Tells whether the removal gave up the array's reference or left it for the caller to
        // release.
        bool released;
    };
    // Every case starts from {1, 2, 3, 4, 2} and removes object 2.
    const std::vector<Case> cases = {
        {"at index, keeping order", [](ObjectArray* a, Ref*) { objectArrayRemoveObjectAtIndex(a, 1, true); },
         {1, 3, 4, 2}, true},
        {"at index without release", [](ObjectArray* a, Ref*) { objectArrayRemoveObjectAtIndex(a, 1, false); },
         {1, 3, 4, 2}, false},
        {"fast at index: last moves in", [](ObjectArray* a, Ref*) { objectArrayFastRemoveObjectAtIndex(a, 1); },
         {1, 2, 3, 4}, true},
        {"first occurrence, keeping order", [](ObjectArray* a, Ref* t) { objectArrayRemoveObject(a, t, true); },
         {1, 3, 4, 2}, true},
        {"first occurrence, fast", [](ObjectArray* a, Ref* t) { objectArrayFastRemoveObject(a, t); },
         {1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill({1, 2, 3, 4, 2});
        TrackedRef* target = object(2);
        // One creation reference plus one for each of the two slots. Freeing the array at the end
        // of a pass brings object 2 back to 1, so the next case starts from the same count.
        ASSERT_EQ(target->getReferenceCount(), 3u);
        c.remove(array, target);
        // In the fast cases the last element, itself object 2, moves into slot 1. The result {1,
        // 2, 3, 4} therefore still shows a 2 there, but it is the former last entry.
        EXPECT_EQ(ids(), c.remaining);
        EXPECT_EQ(target->getReferenceCount(), c.released ? 2u : 3u);
        if (!c.released) {
            target->release(); // the caller took the array's reference over
        }
        objectArrayFree(array);
    }
}

TEST_F(ObjectArrayFixture, removing_an_absent_object_changes_nothing)
{
    fill({1, 2});
    TrackedRef* stranger = make(9);
    objectArrayRemoveObject(array, stranger, true);
    objectArrayFastRemoveObject(array, stranger);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
    // Still only the creation reference: a search that finds nothing must not release its
    // argument.
    EXPECT_EQ(stranger->getReferenceCount(), 1u);
}

TEST_F(ObjectArrayFixture, remove_array_takes_first_occurrences_full_remove_takes_all)
{
    fill({1, 2, 3, 2, 4});
    // The plain append below does not resize, so the capacity has to cover both objects from the
    // start.
    ObjectArray* other = objectArrayNew(2);
    objectArrayAppendObject(other, object(2));
    objectArrayAppendObject(other, object(4));
    // From here on only the two arrays hold references: object 2 has three, object 4 has two, and
    // 1 and 3 have one each.
    dropCreationReferences();

    // Each entry of other removes one match: the first 2 and the only 4 go, and the later 2 stays.
    objectArrayRemoveArray(array, other);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 2}));

    // Goes through other's items because the fixture's list is now empty and object(2) would
    // create a new object.
    objectArrayAppendObjectWithResize(array, other->items[0]);
    objectArrayAppendObjectWithResize(array, other->items[1]);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3, 2, 2, 4}));
    objectArrayFullRemoveArray(array, other);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3})) << "both occurrences of 2 go, the rest keeps its order";
    EXPECT_TRUE(log->empty()) << "other still holds 2 and 4";

    objectArrayFree(other);
    // Had a removal kept a reference, its object would be missing here; had one released too
    // often, the log would not have been empty above.
    EXPECT_EQ(*log, (DestructionLog{4, 2})) << "one reference per removed occurrence was dropped";
}

TEST_F(ObjectArrayFixture, swap_exchanges_two_slots)
{
    fill({1, 2, 3});
    objectArraySwapObjectsAtIndexes(array, 0, 2);
    EXPECT_EQ(ids(), (std::vector<int>{3, 2, 1}));
}

// ValueArray -----------------------------------------------------------------

struct Values {
    // Only the addresses matter: eight distinct pointers to store, whose ints are not read. The
    // arrays do not own them.
    int storage[8] = {};
    void* operator[](int i) { return &storage[i]; }
};

std::vector<void*> contents(const ValueArray* array)
{
    // Copies just the counted slots, so spare capacity does not affect comparisons.
    return std::vector<void*>(array->items, array->items + array->count);
}

TEST(ValueArray, appends_grow_eagerly_so_a_slot_is_always_free)
{
    Values v;
    ValueArray* array = valueArrayNew(0);
    EXPECT_EQ(array->capacity, 7);
    EXPECT_EQ(valueArrayGetIndexOfValue(array, v[0]), -1) << "an empty array holds nothing";
    // Six values leave one of the seven slots free, so nothing grows yet. ObjectArray differs: it
    // may stay exactly full until the next append.
    for (int i = 0; i < 6; ++i) {
        valueArrayAppendValueWithResize(array, v[i]);
    }
    EXPECT_EQ(array->capacity, 7);
    valueArrayAppendValueWithResize(array, v[6]);
    EXPECT_EQ(array->count, 7);
    EXPECT_EQ(array->capacity, 14) << "the append that fills the last slot doubles";
    EXPECT_EQ(valueArrayGetIndexOfValue(array, v[6]), 6);
    EXPECT_FALSE(valueArrayContainsValue(array, v[7]));

    // 7 + 7 = 14 would exactly fill the current capacity, so the self-append has to grow as well
    // to keep a slot free.
    valueArrayAppendArrayWithResize(array, array);
    EXPECT_EQ(array->count, 14);
    EXPECT_GT(array->capacity, array->count);
    valueArrayFree(array);
    // Accepts a literal null, so unlike objectArrayFree it cannot reset the caller's pointer;
    // array still holds its old address after the call above.
    valueArrayFree(nullptr);
}

TEST(ValueArray, insert_grows_before_filling_the_last_slot)
{
    Values v;
    ValueArray* array = valueArrayNew(3);
    valueArrayAppendValueWithResize(array, v[0]);
    valueArrayAppendValueWithResize(array, v[1]);
    EXPECT_EQ(array->capacity, 3);
    // Count would go from 2 to 3 and fill the array, so the capacity doubles to 6 first.
    valueArrayInsertValueAtIndex(array, v[2], 1);
    EXPECT_EQ(array->capacity, 6);
    EXPECT_EQ(contents(array), (std::vector<void*>{v[0], v[2], v[1]}));
    valueArrayInsertValueAtIndex(array, v[3], 0);
    // Index 4 equals count at this point, making this an insert at the end.
    valueArrayInsertValueAtIndex(array, v[4], 4);
    EXPECT_EQ(contents(array), (std::vector<void*>{v[3], v[0], v[2], v[1], v[4]}));
    EXPECT_GT(array->capacity, array->count);
    valueArrayFree(array);
}

TEST(ValueArray, removals_keep_or_break_order_as_named)
{
    // Declared before the cases because some lambdas capture it by reference.
    Values v;
    struct Case {
        const char* name;
        std::function<void(ValueArray*, ValueArray* other)> remove;
        std::vector<int> remaining;
    };
    // Every case starts from {0, 1, 2, 3, 1}; other holds {1, 3}.
    const std::vector<Case> cases = {
        {"at index", [](ValueArray* a, ValueArray*) { valueArrayRemoveValueAtIndex(a, 1); }, {0, 2, 3, 1}},
        {"fast at index", [](ValueArray* a, ValueArray*) { valueArrayFastRemoveValueAtIndex(a, 1); }, {0, 1, 2, 3}},
        {"first occurrence", [&](ValueArray* a, ValueArray*) { valueArrayRemoveValue(a, v[1]); }, {0, 2, 3, 1}},
        {"absent value", [&](ValueArray* a, ValueArray*) { valueArrayRemoveValue(a, v[7]); }, {0, 1, 2, 3, 1}},
        {"first occurrences of other", [](ValueArray* a, ValueArray* o) { valueArrayRemoveArray(a, o); }, {0, 2, 1}},
        {"all occurrences of other", [](ValueArray* a, ValueArray* o) { valueArrayFullRemoveArray(a, o); }, {0, 2}},
        {"all", [](ValueArray* a, ValueArray*) { valueArrayRemoveAllValues(a); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueArray* array = valueArrayNew(0);
        for (int i : {0, 1, 2, 3, 1}) {
            // Fills by the reserving append, while other below uses the resizing one.
            valueArrayReserveAndAppendValue(array, v[i]);
        }
        ValueArray* other = valueArrayNew(2);
        valueArrayAppendValueWithResize(other, v[1]);
        valueArrayAppendValueWithResize(other, v[3]);

        // With other holding {1, 3}, removing first occurrences from {0, 1, 2, 3, 1} leaves {0, 2,
        // 1}; removing all occurrences also takes the last 1.
        c.remove(array, other);
        std::vector<void*> expected;
        // Turns the case's indices into addresses, since the arrays store pointers.
        for (int i : c.remaining) {
            expected.push_back(v[i]);
        }
        EXPECT_EQ(contents(array), expected);
        valueArrayFree(other);
        valueArrayFree(array);
    }
}

} // namespace
