/*
 * Watches tracked objects die to learn when autorelease pools let go of them. Tests create objects
 * that enter their number in a shared DestructionLog on destruction, pass them to the current pool
 * with autorelease, then clear or destroy pools and compare the log. The pools form a stack kept
 * by one PoolManager, so creating a pool changes what currentPool returns, and destroying it gives
 * the place back.
 */
#include "base/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/Ref.h"
#include "support/RefTracking.h"

namespace {

using korrin::AutoreleasePool;
using korrin::PoolManager;
using korrin::testing::DestructionLog;
using korrin::testing::TrackedRef;

AutoreleasePool* currentPool()
{
    // Asked afresh on each call, because a pool pointer held from earlier may no longer be the
    // current one.
    return PoolManager::getInstance()->getCurrentPool();
}

// Every test case runs in its own process, so each starts with a fresh manager.
TEST(PoolManager, first_instance_has_one_pool_named_autorelease_pool)
{
    AutoreleasePool* first = currentPool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "autorelease pool");
    EXPECT_EQ(PoolManager::getInstance(), PoolManager::getInstance());
    EXPECT_EQ(currentPool(), first);
}

TEST(AutoreleasePool, autorelease_keeps_the_count_and_clear_destroys_only_unretained_objects)
{
    auto log = std::make_shared<DestructionLog>();
    auto* dropped = new TrackedRef(1, log);
    auto* kept = new TrackedRef(2, log);

    EXPECT_EQ(dropped->autorelease(), dropped);
    kept->autorelease();
    EXPECT_EQ(dropped->getReferenceCount(), 1u);
    EXPECT_TRUE(currentPool()->contains(dropped));
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(kept));

    // The extra reference takes kept to two, so clear brings it down to one, while dropped goes
    // from one to zero and dies.
    kept->retain();
    currentPool()->clear();

    EXPECT_EQ(*log, DestructionLog{1});
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_FALSE(PoolManager::getInstance()->isObjectInPools(kept));
    kept->release();
}

TEST(AutoreleasePool, clear_releases_once_per_entry_in_order_of_addition)
{
    auto log = std::make_shared<DestructionLog>();
    auto* first = new TrackedRef(1, log);
    auto* twice = new TrackedRef(2, log);
    auto* last = new TrackedRef(3, log);
    twice->retain(); // a second reference for the second entry

    // Clear walks the entries in this order: object 2 drops from two to one, 1 dies, 2 drops to
    // zero and dies, then 3 dies.
    twice->autorelease();
    first->autorelease();
    twice->autorelease();
    last->autorelease();
    currentPool()->clear();

    EXPECT_EQ(*log, (DestructionLog{1, 2, 3}))
        << "the doubly added object goes at its second entry, after 1 and before 3";
}

TEST(AutoreleasePool, object_autoreleased_during_clear_waits_for_the_next_clear)
{
    auto log = std::make_shared<DestructionLog>();
    TrackedRef* lateComer = nullptr;
    // The callback runs while object 1 is being destroyed, so its autorelease call reaches the
    // pool in the middle of clear. It captures by reference, so lateComer must outlive that clear.
    auto* releasedFirst = new TrackedRef(1, log, [&] {
        lateComer = new TrackedRef(2, log);
        lateComer->autorelease();
    });
    releasedFirst->autorelease();

    currentPool()->clear();
    EXPECT_EQ(*log, DestructionLog{1});
    ASSERT_NE(lateComer, nullptr);
    EXPECT_TRUE(currentPool()->contains(lateComer));

    currentPool()->clear();
    EXPECT_EQ(*log, (DestructionLog{1, 2}));
}

TEST(AutoreleasePool, nested_pool_is_current_until_destroyed_and_releases_its_own_objects)
{
    auto log = std::make_shared<DestructionLog>();
    AutoreleasePool* outer = currentPool();
    auto* outerObject = new TrackedRef(1, log);
    outerObject->autorelease();
    {
        // The enclosing braces matter: the pool leaves the stack when this local goes out of
        // scope.
        AutoreleasePool inner("inner");
        EXPECT_EQ(currentPool(), &inner);
        auto* innerObject = new TrackedRef(2, log);
        innerObject->autorelease();
        EXPECT_FALSE(outer->contains(innerObject));
        EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(outerObject))
            << "lookup spans every pool of the stack";
    }
    EXPECT_EQ(*log, DestructionLog{2}) << "destroying a pool clears it";
    EXPECT_EQ(currentPool(), outer);

    // Object 1 was added before the inner pool existed, so it stayed in the outer pool and dies
    // only now.
    outer->clear();
    EXPECT_EQ(*log, (DestructionLog{2, 1}));
}

TEST(AutoreleasePool, pool_destroyed_out_of_order_leaves_the_newer_pool_current)
{
    auto* older = new AutoreleasePool("older");
    auto* newer = new AutoreleasePool("newer");
    // The older pool is not on top here, so its removal has to find it deeper in the stack.
    delete older;
    EXPECT_EQ(currentPool(), newer);
    delete newer;
    EXPECT_EQ(currentPool()->getName(), "autorelease pool")
        << "the destroyed pools must both be gone from the stack";
    auto* object = new TrackedRef(1, std::make_shared<DestructionLog>());
    object->autorelease();
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(object));
    currentPool()->clear();
}

TEST(PoolManager, destroy_instance_clears_every_pool_and_next_instance_starts_fresh)
{
    auto log = std::make_shared<DestructionLog>();
    (new TrackedRef(1, log))->autorelease();
    new AutoreleasePool("extra"); // owned by the manager's stack from here on
    (new TrackedRef(2, log))->autorelease();

    PoolManager::destroyInstance();
    EXPECT_EQ(*log, (DestructionLog{2, 1})) << "pools go from the top of the stack down";

    EXPECT_EQ(currentPool()->getName(), "autorelease pool");
    // The currentPool call above created a second manager, which is taken down here too.
    PoolManager::destroyInstance();
}

} // namespace
