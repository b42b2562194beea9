// The shared armature caches: one cache per key, and removal of every key
// that contains a text anywhere, as the factory drops data by uuid.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/AutoreleasePool.h"
#include "korrin/editor-support/dragonbones/ArmatureCache.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"

namespace {

using namespace dragonBones;

class ArmatureCacheMgrTest : public ::testing::Test {
protected:
    void TearDown() override {
        ArmatureCacheMgr::destroyInstance();
        korrin::PoolManager::getInstance()->getCurrentPool()->clear();
        KRFactory::getFactory()->stopSchedule();
        KRFactory::destroyFactory();
    }
};

TEST_F(ArmatureCacheMgrTest, a_key_holds_one_shared_cache) {
    ArmatureCacheMgr* mgr = ArmatureCacheMgr::getInstance();
    ArmatureCache* first = mgr->buildArmatureCache("a", "key", "atlas");
    EXPECT_EQ(mgr->buildArmatureCache("other", "key", "names"), first) << "the other texts are ignored";
    EXPECT_NE(mgr->buildArmatureCache("a", "key2", "atlas"), first);
    EXPECT_EQ(mgr->size(), 2u);
    first->retain();
    mgr->removeArmatureCache("key");
    EXPECT_EQ(first->getReferenceCount(), 2u) << "the manager's reference is gone, the holder's and the pool's stay";
    first->release();
}

TEST_F(ArmatureCacheMgrTest, removal_takes_every_key_that_contains_the_text) {
    const std::vector<std::string> keys = {"hero#3f2a-77", "3f2a-77", "3f2a-77#atlas", "x3f2a-77", "3f2a-778", "3f2a-77-b", "hero/3f2a-77.json"};
    struct Case {
        std::string text;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"3f2a-77", {}},  // at the start, in the middle, at the end, inside longer words
        {"hero", {"3f2a-77", "3f2a-77#atlas", "x3f2a-77", "3f2a-778", "3f2a-77-b"}},
        {"77#", {"hero#3f2a-77", "3f2a-77", "x3f2a-77", "3f2a-778", "3f2a-77-b", "hero/3f2a-77.json"}},
        {"3f2a77", keys},  // its characters with a separator between them are no occurrence
        {"", {}},          // every key contains the empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        ArmatureCacheMgr* mgr = ArmatureCacheMgr::getInstance();
        std::vector<ArmatureCache*> built;
        for (const std::string& key : keys) {
            built.push_back(mgr->buildArmatureCache("a", key, "atlas"));
            built.back()->retain();  // no address is reused while we compare
        }
        mgr->removeArmatureCache(c.text);
        EXPECT_EQ(mgr->size(), c.left.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const bool kept = std::find(c.left.begin(), c.left.end(), keys[i]) != c.left.end();
            EXPECT_EQ(mgr->buildArmatureCache("a", keys[i], "atlas") == built[i], kept) << keys[i];
            built[i]->release();
        }
        ArmatureCacheMgr::destroyInstance();
    }
}

}  // namespace
