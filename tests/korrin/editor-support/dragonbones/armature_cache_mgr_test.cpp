// The shared armature caches: one cache per key, and removal by a text that
// must stand as a whole word of the key (a uuid inside a longer uuid or name
// is another key's business).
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

TEST_F(ArmatureCacheMgrTest, removal_takes_the_keys_that_hold_the_text_as_a_whole_word) {
    const std::vector<std::string> keys = {"hero#3f2a-77", "3f2a-77", "3f2a-77#atlas", "x3f2a-77", "3f2a-778", "3f2a-77-b", "hero/3f2a-77.json"};
    struct Case {
        std::string text;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"3f2a-77", {"x3f2a-77", "3f2a-778", "3f2a-77-b"}},
        {"hero", {"3f2a-77", "3f2a-77#atlas", "x3f2a-77", "3f2a-778", "3f2a-77-b"}},
        {"2a-7", keys},
        {"", {}},  // every key holds the empty text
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
