// Data sets and atlases that a factory disposes while armatures still read them: a data set an
// armature was built from or given a skin, display or animation of stays whole until the last such
// armature goes back to the pool; one another factory still holds, or one taken up again before
// the runtime's next advance, is not pooled at all; an atlas goes at once, and the displays and
// slots that showed it show nothing. Emptying the pools in between frees nothing in use (the
// sanitizer build catches a read of freed memory).
#include <gtest/gtest.h>

#include <functional>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dbtest;

bool inUse(const BaseObject* object) { return BaseObject::isLive(object) && !object->isInPool(); }

class DataLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { begin(); }
    void TearDown() override { BaseObject::setMaxCount(0, 3000); }
    // Data sets A and B with their atlases, and an armature of A.
    void begin() {
        own = load("anim_basic", "A");
        other = load("anim_kinds", "B");
        ASSERT_TRUE(own && other);
        armature = factory.buildArmature("main", "A");
        ASSERT_NE(armature, nullptr);
    }

    DragonBonesData* load(const char* file, const char* name) {
        const std::string ske = readFile(fixtureDir() + "/" + file + "_ske.json");
        const std::string tex = readFile(fixtureDir() + "/" + file + "_tex.json");
        DragonBonesData* data = factory.parseDragonBonesData(ske.c_str(), name);
        factory.parseTextureAtlasData(tex.c_str(), nullptr, name);
        return data;
    }
    // The runtime's next step, the pools emptied for good, then frames of the armature.
    void playOn() {
        factory.flush();
        BaseObject::setMaxCount(0, 0);
        for (int frame = 0; frame < 30; ++frame) armature->advanceTime(1.0f / 30.0f);
    }

    TestFactory factory;
    DragonBonesData* own = nullptr;
    DragonBonesData* other = nullptr;
    Armature* armature = nullptr;
};

// Each way an armature comes to read another data set than its own.
TEST_F(DataLifetimeTest, a_disposed_data_set_stays_while_an_armature_reads_it) {
    const struct {
        const char* way;
        bool own;  // the armature's own data set is disposed, else B
        std::function<void(TestFactory&, Armature*&, DragonBonesData& own, DragonBonesData& other)> give;
    } ways[] = {
        {"its own", true, [](TestFactory&, Armature*&, DragonBonesData&, DragonBonesData&) {}},
        {"its own, its armature data taken out of it before the build", true,
         [](TestFactory& f, Armature*& a, DragonBonesData& own, DragonBonesData&) {
             a->dispose();
             own.getArmature("main")->setParent(nullptr);
             a = f.buildArmature("main", "A");
             own.getArmature("main")->setParent(&own);
         }},
        {"a skin of it", false,
         [](TestFactory& f, Armature*& a, DragonBonesData&, DragonBonesData& other) {
             EXPECT_TRUE(f.replaceSkin(a, other.getArmature("main")->defaultSkin, true));
         }},
        {"its animations", false,
         [](TestFactory& f, Armature*& a, DragonBonesData&, DragonBonesData& other) {
             EXPECT_TRUE(f.replaceAnimation(a, other.getArmature("main")));
             a->getAnimation()->play("b");
         }},
        {"a display of it", false,
         [](TestFactory& f, Armature*& a, DragonBonesData&, DragonBonesData&) {
             EXPECT_TRUE(f.replaceSlotDisplay("B", "main", "m", "mesh1", a->getSlot("s1"), 0));
         }},
    };
    bool first = true;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        if (!first) begin();
        first = false;
        DragonBonesData* disposed = way.own ? own : other;
        way.give(factory, armature, *own, *other);
        ASSERT_NE(armature, nullptr);
        factory.removeDragonBonesData(way.own ? "A" : "B");
        playOn();
        ASSERT_TRUE(inUse(disposed)) << "the armature still reads it";
        EXPECT_EQ(factory.getDragonBonesData(way.own ? "A" : "B"), nullptr);
        EXPECT_EQ(disposed->getArmature("main")->name, "main");
        armature->dispose();
        factory.flush();
        EXPECT_FALSE(inUse(disposed)) << "the last armature took it back to the pool";
        BaseObject::setMaxCount(0, 3000);
        factory.clear();
        factory.flush();
    }
}

TEST_F(DataLifetimeTest, a_data_set_another_factory_holds_or_taken_up_again_is_not_pooled) {
    TestFactory second;
    second.addDragonBonesData(other, "shared");
    factory.removeDragonBonesData("B");
    playOn();
    EXPECT_TRUE(inUse(other)) << "the second factory holds it";
    EXPECT_EQ(second.getDragonBonesData("shared"), other);
    second.clear(false);

    // Taken up again before the runtime's next step (nothing else uses it), and while it waits
    // for its last armature.
    factory.addDragonBonesData(other, "B");
    factory.removeDragonBonesData("B");
    factory.addDragonBonesData(other, "again");
    factory.flush();
    EXPECT_TRUE(inUse(other)) << "taken up before the runtime's next step";
    factory.removeDragonBonesData("A");
    factory.flush();
    factory.addDragonBonesData(own, "back");
    armature->dispose();
    factory.flush();
    EXPECT_TRUE(inUse(own)) << "the factory holds it again after its last armature went";
    EXPECT_EQ(factory.getDragonBonesData("back"), own);
}

TEST_F(DataLifetimeTest, a_disposed_atlas_goes_at_once_and_what_showed_it_shows_nothing) {
    Slot* slot = armature->getSlot("s1");
    ASSERT_NE(slot->_textureData, nullptr);
    auto* image = static_cast<ImageDisplayData*>(own->getArmature("main")->defaultSkin->getDisplay("s1", "img"));
    ASSERT_NE(image->texture, nullptr);
    const std::vector<TextureAtlasData*> atlases = *factory.getTextureAtlasData("A");
    factory.removeTextureAtlasData("A");
    playOn();
    for (TextureAtlasData* atlas : atlases) EXPECT_FALSE(inUse(atlas));
    EXPECT_EQ(slot->_textureData, nullptr);
    EXPECT_EQ(image->texture, nullptr) << "the data set's display no longer names the region";
    slot->setDisplayIndex(1);
    slot->setDisplayIndex(0);
    EXPECT_EQ(slot->_textureData, nullptr);
}

}  // namespace
