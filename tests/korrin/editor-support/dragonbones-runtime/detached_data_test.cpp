// Animation data that a script has taken out of its armature data (or
// armature data out of its data set) with setParent: a state already playing
// it goes on with the data it started with, masks and all, while a new play
// of it is refused; nothing reads through the missing parent.
#include <gtest/gtest.h>

#include <functional>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

struct DetachCase {
    const char* name;
    // Cuts the chain from the playing animation to its data set.
    std::function<void(AnimationData&, ArmatureData& stranger)> detach;
    // Runs on the detached armature after the cut, each frame.
    std::function<void(Armature&, AnimationState&)> frame;
};

void noParent(AnimationData& animation, ArmatureData&) { animation.setParent(nullptr); }
void noDataSet(AnimationData& animation, ArmatureData&) { animation.parent->setParent(nullptr); }
void anotherParent(AnimationData& animation, ArmatureData& stranger) { animation.setParent(&stranger); }

void stateAlone(Armature&, AnimationState& state) { state.advanceTime(1.0f / 60.0f, 1.0f); }
void armature(Armature& armature, AnimationState&) { armature.advanceTime(1.0f / 60.0f); }
void maskedThenArmature(Armature& armature, AnimationState& state) {
    // A mask change builds the state's timelines again.
    state.addBoneMask("arm", false);
    state.removeAllBoneMask();
    armature.advanceTime(1.0f / 60.0f);
}

const DetachCase kCases[] = {
    {"animation_without_armature_data_advanced_alone", noParent, stateAlone},
    {"animation_without_armature_data_in_its_armature", noParent, armature},
    {"animation_without_armature_data_masked", noParent, maskedThenArmature},
    {"animation_under_another_armature_data_masked", anotherParent, maskedThenArmature},
    {"armature_data_without_data_set_advanced_alone", noDataSet, stateAlone},
    {"armature_data_without_data_set_masked", noDataSet, [](Armature&, AnimationState& state) {
         state.addBoneMask("hand");
         state.advanceTime(1.0f / 60.0f, 0.0f);
     }},
};

class DragonBonesDetachedData : public ::testing::TestWithParam<DetachCase> {};

TEST_P(DragonBonesDetachedData, a_playing_state_goes_on_and_a_new_play_is_refused) {
    const std::string ske = readFile(fixtureDir() + "/states_ske.json");
    const std::string tex = readFile(fixtureDir() + "/states_tex.json");
    RecordingFactory factory;
    factory.listened = {EventObject::FRAME_EVENT, EventObject::SOUND_EVENT, EventObject::LOOP_COMPLETE};
    int heard = 0;
    factory.onEvent = [&](const std::string&, EventObject*) { ++heard; };
    DragonBonesData* detached = factory.parseDragonBonesData(ske.data(), "detached", 1.0f, ske.size());
    DragonBonesData* intact = factory.parseDragonBonesData(ske.data(), "intact", 1.0f, ske.size());
    DragonBonesData* other = factory.parseDragonBonesData(ske.data(), "other", 1.0f, ske.size());
    ASSERT_TRUE(detached && intact && other);
    factory.parseTextureAtlasData(tex.c_str(), nullptr, "detached");
    factory.parseTextureAtlasData(tex.c_str(), nullptr, "intact");
    Armature* cut = factory.buildArmature("main", "detached");
    Armature* twin = factory.buildArmature("main", "intact");
    ASSERT_TRUE(cut && twin);
    AnimationState* state = cut->getAnimation()->play("walk");
    AnimationState* twinState = twin->getAnimation()->play("walk");
    ASSERT_TRUE(state && twinState);
    cut->advanceTime(0.1f);
    twin->advanceTime(0.1f);
    factory.flush();

    ArmatureData* armatureData = detached->getArmature("main");
    AnimationData* walk = armatureData->getAnimation("walk");
    GetParam().detach(*walk, *other->getArmature("main"));
    for (int i = 0; i < 40; ++i) {
        GetParam().frame(*cut, *state);
        GetParam().frame(*twin, *twinState);
        factory.flush();
    }
    EXPECT_GT(heard, 0) << "the states crossed their frame events";
    EXPECT_NEAR(state->getCurrentTime(), twinState->getCurrentTime(), 1e-6);
    if (armatureData->parent) {
        // (An armature whose data has no data set does not advance at all.)
        rapidjson::Document doc;
        rapidjson::Value a, b;
        cut->advanceTime(0.0f);
        twin->advanceTime(0.0f);
        poseOf(*cut, a, doc.GetAllocator());
        poseOf(*twin, b, doc.GetAllocator());
        EXPECT_EQ(firstDifference(a, b), "") << "the detached state poses as the intact one";
    }

    EXPECT_EQ(cut->getAnimation()->fadeIn("walk", 0.2f), nullptr) << "a new play of the detached animation";
    EXPECT_EQ(cut->getAnimation()->gotoAndPlayByTime("walk", 0.25f), nullptr);
    EXPECT_EQ(cut->getAnimation()->getStates().size(), 1u);
    EXPECT_NE(twin->getAnimation()->fadeIn("walk", 0.2f), nullptr);

    // Set right again, the animation plays as before.
    walk->setParent(armatureData);
    armatureData->setParent(detached);
    EXPECT_NE(cut->getAnimation()->fadeIn("walk", 0.2f), nullptr);
    cut->advanceTime(0.1f);
    cut->dispose();
    twin->dispose();
}

INSTANTIATE_TEST_SUITE_P(Cases, DragonBonesDetachedData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DetachCase>& info) { return std::string(info.param.name); });

}  // namespace
