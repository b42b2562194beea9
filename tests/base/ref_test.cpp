/*
 * Checks reference counting on single objects and then through RefVector. TrackedRef objects put
 * their id into a shared DestructionLog when they die, so the log shows which objects are gone and
 * in what order, while the counts describe those still alive. A new object carries one creation
 * reference that belongs to the test, and a vector adds its own on top. Tests that want the
 * vectors to be sole owners therefore release the creation reference after filling them.
 */
#include "base/Ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/RefVector.h"
#include "support/RefTracking.h"

namespace {

using korrin::RefVector;
using korrin::testing::DestructionLog;
using korrin::testing::TrackedRef;

TEST(Ref, new_object_holds_one_reference_and_last_release_destroys_it)
{
    auto log = std::make_shared<DestructionLog>();
    auto* object = new TrackedRef(1, log);
    EXPECT_EQ(object->getReferenceCount(), 1u);

    object->retain();
    EXPECT_EQ(object->getReferenceCount(), 2u);

    object->release();
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_TRUE(log->empty()) << "the first of two releases must not destroy";

    object->release();
    // After the last release the object is gone, so the result is read from the log and not from
    // the object.
    EXPECT_EQ(*log, DestructionLog{1});
}

TEST(Ref, copied_object_starts_with_its_own_single_reference)
{
    auto log = std::make_shared<DestructionLog>();
    auto* original = new TrackedRef(1, log);
    original->retain();
    original->retain();

    // The original stands at three references here. If the copy took over that count, the single
    // release below would not destroy it.
    auto* copy = new TrackedRef(*original);
    EXPECT_EQ(copy->getReferenceCount(), 1u) << "a copy must not inherit the source's count";

    copy->release();
    EXPECT_EQ(log->size(), 1u);
    // One creation reference and two retains; the death of the copy must not change them. The
    // three releases that follow bring the log to two entries.
    EXPECT_EQ(original->getReferenceCount(), 3u);
    original->release();
    original->release();
    original->release();
    EXPECT_EQ(log->size(), 2u);
}

// RefVector ------------------------------------------------------------------

struct RefVectorFixture : ::testing::Test {
    // Has to stay above the objects: members are initialised in declaration order, and each object
    // receives the log.
    std::shared_ptr<DestructionLog> log = std::make_shared<DestructionLog>();
    TrackedRef* a = new TrackedRef(1, log);
    TrackedRef* b = new TrackedRef(2, log);
    TrackedRef* c = new TrackedRef(3, log);

    void TearDown() override
    {
        // Drop the creation reference of whatever a test left alive.
        const std::pair<int, TrackedRef*> objects[] = {{1, a}, {2, b}, {3, c}};
        for (const auto& [id, object] : objects) {
            // The log is asked instead of the object, because a pointer whose id is logged must
            // not be touched any more. Vectors local to a test body are already destroyed at this
            // point.
            if (std::find(log->begin(), log->end(), id) == log->end()) {
                object->release();
            }
        }
    }
};

TEST_F(RefVectorFixture, push_back_and_insert_retain_once_per_occurrence_in_index_order)
{
    // The content grows from [a, c] to [a, b, c], [c, a, b, c] and [c, a, b, c, a]. An index equal
    // to the size, as in the last insert, appends. Each occurrence holds its own reference beside
    // the creation one, so a and c reach 3 and b reaches 2.
    RefVector<TrackedRef> vector;
    vector.pushBack(a);
    vector.pushBack(c);
    vector.insert(1, b);     // middle
    vector.insert(0, c);     // front, second occurrence of c
    vector.insert(4, a);     // end

    ASSERT_EQ(vector.size(), 5u);
    EXPECT_EQ(vector[0], c);
    EXPECT_EQ(vector[1], a);
    EXPECT_EQ(vector[2], b);
    EXPECT_EQ(vector[3], c);
    EXPECT_EQ(vector[4], a);
    EXPECT_EQ(a->getReferenceCount(), 3u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(c->getReferenceCount(), 3u);
}

TEST_F(RefVectorFixture, copy_adds_one_reference_per_element_and_clear_drops_them_in_order)
{
    RefVector<TrackedRef> original;
    original.pushBack(a);
    original.pushBack(b);
    original.pushBack(c);
    // Only the vectors hold references from here on.
    a->release();
    b->release();
    c->release();

    {
        RefVector<TrackedRef> copy(original);
        // The copy holds the same pointers; the objects themselves are not duplicated.
        EXPECT_EQ(copy.get(), original.get());
        for (TrackedRef* object : {a, b, c}) {
            EXPECT_EQ(object->getReferenceCount(), 2u);
        }
    }
    for (TrackedRef* object : {a, b, c}) {
        EXPECT_EQ(object->getReferenceCount(), 1u) << "the copy's destructor drops its references";
    }

    original.clear();
    EXPECT_TRUE(original.empty());
    EXPECT_EQ(*log, (DestructionLog{1, 2, 3})) << "clear releases from first to last";
}

TEST_F(RefVectorFixture, assignment_swaps_references_without_destroying_shared_elements)
{
    RefVector<TrackedRef> left;
    left.pushBack(a);
    left.pushBack(b);
    RefVector<TrackedRef> right;
    right.pushBack(b);
    right.pushBack(c);
    a->release();
    b->release();
    c->release();

    // Before this line a and c have one reference and b has two. The assignment drops the last
    // reference to a, exchanges left's reference to b for a new one and adds one to c.
    left = right;
    EXPECT_EQ(*log, DestructionLog{1}) << "a left, b (in both) must survive";
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(c->getReferenceCount(), 2u);

    left = left;
    EXPECT_EQ(b->getReferenceCount(), 2u) << "self-assignment changes nothing";

    // The new vector takes over b and c from left, while right still holds both, so b stays at 2.
    RefVector<TrackedRef> moved(std::move(left));
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(b->getReferenceCount(), 2u) << "a move transfers references, it adds none";
}

} // namespace
