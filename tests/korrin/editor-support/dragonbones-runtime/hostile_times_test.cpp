// Play-head times that no frame number holds, as scripts can set them: a state's time scale of
// 1e30 or NaN, an advance by infinity. The play count and the frame numbers taken from such a time
// are held within their integer range (NaN counts as 0), so the timelines stay within their
// frames; after a huge finite time the armature plays a new animation as a fresh one does.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

struct HostileTime {
    const char* name;
    float timeScale;  // of the playing state
    float step;       // of each armature advance
    int playTimes;    // 0: for ever
    unsigned cacheFrameRate;
    unsigned playedTimes;  // what the state reports after four steps
    bool finite;           // the state's time stays a number
};

const HostileTime kCases[] = {
    {"huge_time_scale", 1e30f, 1.0f / 60.0f, 0, 0, INT_MAX, true},
    {"huge_negative_time_scale", -1e30f, 1.0f / 60.0f, 0, 0, INT_MAX, true},
    {"huge_time_scale_played_three_times", 1e30f, 1.0f / 60.0f, 3, 0, 3, true},
    {"huge_time_scale_with_cached_frames", 1e30f, 1.0f / 60.0f, 0, 24, INT_MAX, true},
    {"nan_time_scale", NAN, 1.0f / 60.0f, 0, 0, 0, false},
    {"nan_time_scale_with_cached_frames", NAN, 1.0f / 60.0f, 0, 24, 0, false},
    {"infinite_step", 1.0f, INFINITY, 0, 0, INT_MAX, false},
    {"step_of_minus_infinity", 1.0f, -INFINITY, 0, 0, INT_MAX, false},
    {"nan_step", 1.0f, NAN, 0, 0, 0, false},
};

class DragonBonesHostileTimes : public ::testing::TestWithParam<HostileTime> {};

std::vector<float> boneRotations(Armature& armature) {
    std::vector<float> out;
    for (Bone* bone : armature.getBones()) out.push_back(bone->global.rotation);
    return out;
}

// The states fixture, with the arm's timelines of "walk" on a clock of their own (twice as fast)
// and its first translation on a curve.
std::string statesWithOwnClockAndCurve() {
    rapidjson::Document document;
    document.Parse(readFile(fixtureDir() + "/states_ske.json").c_str());
    auto& allocator = document.GetAllocator();
    rapidjson::Value& walk = document["armature"][0]["animation"][0];
    EXPECT_STREQ(walk["name"].GetString(), "walk");
    rapidjson::Value& arm = walk["bone"][0];
    arm.AddMember("scale", 2.0, allocator);
    rapidjson::Value curve(rapidjson::kArrayType);
    for (const double control : {0.25, 0.0, 0.75, 1.0}) curve.PushBack(control, allocator);
    arm["translateFrame"][0].RemoveMember("tweenEasing");
    arm["translateFrame"][0].AddMember("curve", curve, allocator);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    return text.GetString();
}

TEST_P(DragonBonesHostileTimes, play_counts_and_frames_are_held_in_range) {
    const HostileTime& c = GetParam();
    const std::string ske = statesWithOwnClockAndCurve();
    RecordingFactory factory;
    factory.listened = {EventObject::FRAME_EVENT, EventObject::LOOP_COMPLETE, EventObject::COMPLETE};
    DragonBonesData* data = factory.parseDragonBonesData(ske.c_str());
    ASSERT_NE(data, nullptr);
    Armature* hostile = factory.buildArmature("main", data->name);
    Armature* fresh = factory.buildArmature("main", data->name);
    ASSERT_TRUE(hostile && fresh);
    if (c.cacheFrameRate) hostile->setCacheFrameRate(c.cacheFrameRate);
    // One animation with frame events, a curve and a timeline on its own clock, and one after it,
    // which fades the first out.
    for (const char* animation : {"walk", "wave"}) {
        AnimationState* state = hostile->getAnimation()->play(animation, c.playTimes);
        ASSERT_NE(state, nullptr) << animation;
        state->timeScale = c.timeScale;
        for (int frame = 0; frame < 4; ++frame) {
            hostile->advanceTime(c.step);
            factory.runtime()->advanceTime(0.0f);
        }
        EXPECT_EQ(state->getCurrentPlayTimes(), c.playedTimes) << animation;
        EXPECT_EQ(std::isfinite(state->getCurrentTime()), c.finite) << animation;
    }
    if (!c.finite) return;
    for (Armature* armature : {hostile, fresh}) {
        armature->getAnimation()->play("jump", 1);
        armature->advanceTime(0.1f);
    }
    EXPECT_EQ(boneRotations(*hostile), boneRotations(*fresh));
}

INSTANTIATE_TEST_SUITE_P(Cases, DragonBonesHostileTimes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileTime>& info) { return std::string(info.param.name); });

}  // namespace
