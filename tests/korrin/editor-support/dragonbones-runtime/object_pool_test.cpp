// The runtime's object pools: reuse, per-type limits and the limit switch,
// the live list, the recycle-or-destroy callback and stale handles.
#include <gtest/gtest.h>

#include <algorithm>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dragonBones;

// Drives BaseObject's static pool calls and checks the outcome through pooled counts, the live
// list, generations and handles. The pools, limits, limit switch and callback are static state
// that outlives a test, so the fixture empties the pools first and puts the settings back
// afterwards. A test borrows objects, returns them and looks at whether they were pooled or
// destroyed, which the limit set beforehand decides. The tests without the fixture follow raw
// pointers held by events and slots after their armature has gone; the one that lowers limits
// restores them by hand.
class ObjectPoolTest : public ::testing::Test {
protected:
    // With the pools empty the next borrow has to construct an object, which the tests of reuse
    // and of construction order depend on.
    void SetUp() override { BaseObject::clearPool(0); }
    void TearDown() override {
        // The callback goes first because its lambda holds this fixture's address: left set, it
        // would record the clearing below and then be called in later tests, after the fixture is
        // gone.
        BaseObject::setObjectRecycleOrDestroyCallback(nullptr);
        BaseObject::enablePoolLimit(true);
        BaseObject::setMaxCount(0, 3000);
        BaseObject::clearPool(0);
    }
    // Object and kind, in call order: the tests below see kind 0 for a pooled object and 1 for a
    // destroyed one. A destroyed object's pointer is good for comparing addresses and must not be
    // followed.
    std::vector<std::pair<BaseObject*, int>> calls;
    void listen() {
        BaseObject::setObjectRecycleOrDestroyCallback([this](BaseObject* o, int kind) { calls.emplace_back(o, kind); });
    }
};

TEST_F(ObjectPoolTest, returned_object_is_reset_and_handed_out_again) {
    UserData* user = BaseObject::borrowObject<UserData>();
    user->addInt(7);
    const uint64_t firstGeneration = user->generation();
    user->returnToPool();
    EXPECT_TRUE(user->isInPool());
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 1u);
    // The pool holds exactly this one object, so the borrow must give back the same address.
    UserData* again = BaseObject::borrowObject<UserData>();
    EXPECT_EQ(again, user) << "the pooled object is reused";
    EXPECT_FALSE(again->isInPool());
    EXPECT_TRUE(again->ints.empty()) << "reset before pooling";
    // The address is the same for both uses, so the generation is what tells the second use from
    // the first; the stale-handle test below relies on that difference.
    EXPECT_NE(again->generation(), firstGeneration);
    again->returnToPool();
    again->returnToPool();  // a second return must not pool it twice
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 1u);
}

// The index picks the pool in setMaxCount, clearPool and pooledCount, so two classes with one
// index would share a limit and a count. An instance must report the index of its class, or it
// would be counted under another type.
TEST_F(ObjectPoolTest, type_indexes_differ_per_class_and_are_stable) {
    EXPECT_NE(UserData::getTypeIndex(), ActionData::getTypeIndex());
    EXPECT_EQ(Bone::getTypeIndex(), BaseObject::typeIndexOf<Bone>());
    Bone* bone = BaseObject::borrowObject<Bone>();
    EXPECT_EQ(bone->getClassTypeIndex(), Bone::getTypeIndex());
    bone->returnToPool();
}

TEST_F(ObjectPoolTest, full_pool_destroys_unless_the_limit_is_off) {
    listen();
    BaseObject::setMaxCount(UserData::getTypeIndex(), 1);
    UserData* a = BaseObject::borrowObject<UserData>();
    UserData* b = BaseObject::borrowObject<UserData>();
    // Counted while both objects are out: pooling a leaves the number alone and destroying b
    // lowers it by one.
    const std::size_t live = BaseObject::liveObjectCount();
    a->returnToPool();
    b->returnToPool();
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 1u);
    EXPECT_EQ(BaseObject::liveObjectCount(), live - 1) << "the second one was destroyed";
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(static_cast<BaseObject*>(a), 0));
    EXPECT_EQ(calls[1], std::make_pair(static_cast<BaseObject*>(b), 1));

    // The maximum of 1 stays set. Borrowing c takes the pooled object and d needs another, so the
    // two returns would again leave one in the pool if the switch had no effect.
    BaseObject::enablePoolLimit(false);
    UserData* c = BaseObject::borrowObject<UserData>();
    UserData* d = BaseObject::borrowObject<UserData>();
    c->returnToPool();
    d->returnToPool();
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 2u) << "no limit while switched off";
}

TEST_F(ObjectPoolTest, set_max_count_trims_pools_and_zero_means_every_type) {
    BaseObject::enablePoolLimit(false);
    std::vector<BaseObject*> objects;
    // The objects are borrowed together and returned afterwards; returning each one at once would
    // let the next borrow reuse it, and the pools would never reach 3 and 2.
    for (int i = 0; i < 3; ++i) objects.push_back(BaseObject::borrowObject<UserData>());
    for (int i = 0; i < 2; ++i) objects.push_back(BaseObject::borrowObject<ActionData>());
    for (BaseObject* o : objects) o->returnToPool();
    BaseObject::enablePoolLimit(true);
    BaseObject::setMaxCount(UserData::getTypeIndex(), 1);
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 1u);
    EXPECT_EQ(BaseObject::pooledCount(ActionData::getTypeIndex()), 2u);
    // The first 0 selects every type and the second is the new maximum, so both pools are trimmed
    // from 1 and 2 to nothing.
    BaseObject::setMaxCount(0, 0);
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 0u);
    EXPECT_EQ(BaseObject::pooledCount(ActionData::getTypeIndex()), 0u);
    ActionData* kept = BaseObject::borrowObject<ActionData>();
    kept->returnToPool();
    EXPECT_EQ(BaseObject::pooledCount(ActionData::getTypeIndex()), 0u) << "a maximum of 0 keeps none";
}

TEST_F(ObjectPoolTest, clear_pool_of_one_type_or_of_all) {
    listen();
    UserData* user = BaseObject::borrowObject<UserData>();
    ActionData* action = BaseObject::borrowObject<ActionData>();
    user->returnToPool();
    action->returnToPool();
    // Drops the two calls made by the returns, so that the single entry expected below comes from
    // the clearing.
    calls.clear();
    BaseObject::clearPool(UserData::getTypeIndex());
    EXPECT_EQ(BaseObject::pooledCount(UserData::getTypeIndex()), 0u);
    EXPECT_EQ(BaseObject::pooledCount(ActionData::getTypeIndex()), 1u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, 1) << "clearing destroys";
    BaseObject::clearPool();
    EXPECT_EQ(BaseObject::pooledCount(ActionData::getTypeIndex()), 0u);
}

TEST_F(ObjectPoolTest, live_list_keeps_construction_order_until_destruction) {
    // Both are newly constructed because SetUp emptied the pools; a reused object would stand at
    // the place of its first construction and could break the order checked here.
    BaseObject* a = BaseObject::borrowObject<UserData>();
    BaseObject* b = BaseObject::borrowObject<ActionData>();
    std::vector<BaseObject*> all = BaseObject::getAllObjects();
    auto ia = std::find(all.begin(), all.end(), a), ib = std::find(all.begin(), all.end(), b);
    ASSERT_NE(ia, all.end());
    ASSERT_NE(ib, all.end());
    EXPECT_LT(ia - all.begin(), ib - all.begin());
    BaseObject::setMaxCount(UserData::getTypeIndex(), 0);
    // From here a is just an address to look up, as its memory has been freed.
    a->returnToPool();  // destroyed
    all = BaseObject::getAllObjects();
    EXPECT_EQ(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_FALSE(BaseObject::isLive(a));
    b->returnToPool();
    EXPECT_TRUE(BaseObject::isLive(b)) << "a pooled object is still alive";
}

TEST_F(ObjectPoolTest, stale_handles_answer_null_without_touching_the_object) {
    UserData* user = BaseObject::borrowObject<UserData>();
    ObjectHandle<UserData> handle(user);
    EXPECT_EQ(handle.get(), user);
    user->returnToPool();
    EXPECT_EQ(handle.get(), nullptr) << "pooled";
    // The object is live again at the same address, so neither a null check nor a test for being
    // pooled would unmask the old handle; it has to compare generations.
    UserData* reused = BaseObject::borrowObject<UserData>();
    ASSERT_EQ(reused, user);
    EXPECT_EQ(handle.get(), nullptr) << "handed out again to someone else";
    ObjectHandle<UserData> second(reused);
    BaseObject::setMaxCount(UserData::getTypeIndex(), 0);
    reused->returnToPool();  // destroyed: the handle must not read freed memory
    EXPECT_EQ(second.get(), nullptr);
}

}  // namespace

namespace {

using namespace dbtest;

// Claims a listener for every event type, so that no event is held back for want of one, and
// counts what is dispatched. The other members do nothing or return null, zero or nothing.
struct CountingProxy : IArmatureProxy {
    int events = 0;
    bool hasDBEventListener(const std::string&) const override { return true; }
    void dispatchDBEvent(const std::string&, EventObject*) override { ++events; }
    void addDBEventListener(const std::string&, const std::function<void(EventObject*)>&) override {}
    void removeDBEventListener(const std::string&, const std::function<void(EventObject*)>&) override {}
    void dbInit(Armature*) override {}
    void dbClear() override {}
    void dbUpdate() override {}
    void dbRender() override {}
    void dispose(bool) override {}
    Armature* getArmature() const override { return nullptr; }
    Animation* getAnimation() const override { return nullptr; }
    unsigned getRenderOrder() const override { return 0; }
};

TEST(StalePointers, events_of_a_destroyed_armature_are_not_dispatched) {
    TestFactory factory;
    const std::string ske = readFile(fixtureDir() + "/nested_ske.json");
    DragonBonesData* data = factory.parseDragonBonesData(ske.c_str());
    ASSERT_NE(data, nullptr);
    // Borrowed and initialised by hand instead of through buildArmature, so that the counting
    // proxy is the one its events go to.
    Armature* armature = BaseObject::borrowObject<Armature>();
    CountingProxy proxy;
    armature->init(data->getArmature("main"), &proxy, armature, factory.runtime());
    Bone* bone = BaseObject::borrowObject<Bone>();
    bone->init(data->getArmature("main")->getBone("root"), armature);

    // One event while the armature lives: dispatched.
    EventObject* live = BaseObject::borrowObject<EventObject>();
    live->type = EventObject::COMPLETE;
    live->armature = armature;
    factory.runtime()->bufferEvent(live);
    factory.flush();
    EXPECT_EQ(proxy.events, 1);

    // Then the armature is destroyed (its pool holds none) before its event goes out.
    EventObject* stale = BaseObject::borrowObject<EventObject>();
    stale->type = EventObject::COMPLETE;
    stale->armature = armature;
    stale->bone = bone;
    factory.runtime()->bufferEvent(stale);
    // With a maximum of 0 the return below frees the armature. A pooled armature would keep
    // readable memory, and a late read through the event would go unnoticed.
    BaseObject::setMaxCount(Armature::getTypeIndex(), 0);
    BaseObject::setMaxCount(Bone::getTypeIndex(), 0);
    armature->returnToPool();
    EXPECT_FALSE(BaseObject::isLive(armature));
    factory.flush();  // ASan would see a read of the freed armature
    EXPECT_EQ(proxy.events, 1) << "the event of the destroyed armature reaches nobody";
    // This test has no fixture to restore the limits; left at 0, they would make later tests in
    // the process destroy objects they expect to be pooled.
    BaseObject::setMaxCount(0, 3000);
}

TEST(StalePointers, a_pooled_holding_slot_lets_go_of_its_child_armature) {
    TestFactory factory;
    const std::string ske = readFile(fixtureDir() + "/nested_ske.json");
    const std::string tex = readFile(fixtureDir() + "/nested_tex.json");
    DragonBonesData* data = factory.parseDragonBonesData(ske.c_str());
    factory.parseTextureAtlasData(tex.c_str(), nullptr, data->name);
    Armature* armature = factory.buildArmature("main", data->name);
    ASSERT_NE(armature, nullptr);
    Armature* child = armature->getSlot("inner")->getChildArmature();
    ASSERT_NE(child, nullptr);
    // The handle can be asked about the child after it has been returned, when the raw pointer may
    // no longer be followed.
    ObjectHandle<Armature> childHandle(child);
    armature->returnToPool();
    ASSERT_NE(childHandle.get(), nullptr) << "the child waits for the runtime's next advance";
    EXPECT_EQ(child->getParent(), nullptr) << "no pointer back to the pooled slot";
    // The child is returned in the runtime's advance and not together with its parent, so its
    // handle turns null here and not before.
    factory.flush();
    EXPECT_EQ(childHandle.get(), nullptr);
}

}  // namespace
