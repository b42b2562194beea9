// Numbers no editor writes, from files and from scripts: a draw-order offset, a display type or a
// user-data integer past any int in a data file, and times, time scales and seeks past any count of
// loops. Where such a number becomes an integer (a slot index, a frame index, a play count) it is
// range-checked: the file fails or takes the fallback, the play count saturates (the sanitizer
// build, which traps a float converted to an integer it does not fit, watches the conversions).
#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <functional>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dbtest;

// anim_basic_ske.json with one change made to its tree.
std::string basicWith(const std::function<void(rapidjson::Document&)>& change) {
    rapidjson::Document doc;
    doc.Parse(readFile(fixtureDir() + "/anim_basic_ske.json").c_str());
    change(doc);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    doc.Accept(writer);
    return text.GetString();
}

rapidjson::Value& animation(rapidjson::Document& doc) { return doc["armature"][0]["animation"][0]; }

TEST(DragonBonesNumbers, file_numbers_past_an_int_fail_or_fall_back) {
    const struct {
        const char* what;
        std::function<void(rapidjson::Document&)> change;
        bool parses;
    } rows[] = {
        {"a draw-order offset of 1e20",
         [](rapidjson::Document& d) { animation(d)["zOrder"]["frame"][0]["zOrder"][1].SetDouble(1e20); }, false},
        {"a draw-order slot of -1e20",
         [](rapidjson::Document& d) { animation(d)["zOrder"]["frame"][0]["zOrder"][0].SetDouble(-1e20); }, false},
        {"an offset that overflows the slot's int",
         [](rapidjson::Document& d) {
             animation(d)["zOrder"]["frame"][0]["zOrder"][0].SetInt(1);
             animation(d)["zOrder"]["frame"][0]["zOrder"][1].SetInt(2147483647);
         },
         false},
        {"a display type of 1e300",
         [](rapidjson::Document& d) {
             d["armature"][0]["skin"][0]["slot"][0]["display"][0]["type"].SetDouble(1e300);
         },
         true},
        {"an event integer of -1e300",
         [](rapidjson::Document& d) { animation(d)["frame"][1]["events"][0]["ints"][0].SetDouble(-1e300); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestFactory factory;
        const std::string text = basicWith(row.change);
        DragonBonesData* data = factory.parseDragonBonesData(text.c_str(), "t");
        EXPECT_EQ(data != nullptr, row.parses);
    }
}

TEST(DragonBonesNumbers, times_past_any_count_of_loops_saturate_the_play_count) {
    const struct {
        const char* what;
        std::function<void(Armature&)> play;
        bool manyLoops;  // the play count passes a million (the seek is taken within one loop)
    } rows[] = {
        {"a time scale of 1e30",
         [](Armature& a) {
             a.getAnimation()->play("a")->timeScale = 1e30f;
             a.advanceTime(1.0f / 24);
         },
         true},
        {"a seek to 1e30 s", [](Armature& a) { a.getAnimation()->gotoAndPlayByTime("a", 1e30f); }, false},
        {"a step of 3e38 s",
         [](Armature& a) {
             a.getAnimation()->play("a");
             a.advanceTime(3e38f);
         },
         true},
        {"a step of -3e38 s",
         [](Armature& a) {
             a.getAnimation()->play("a");
             a.advanceTime(-3e38f);
         },
         false},
        {"a step that is not a number",
         [](Armature& a) {
             a.getAnimation()->play("a");
             a.advanceTime(NAN);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestFactory factory;
        const std::string ske = readFile(fixtureDir() + "/anim_basic_ske.json");
        ASSERT_NE(factory.parseDragonBonesData(ske.c_str(), "t"), nullptr);
        Armature* armature = factory.buildArmature("main", "t");
        ASSERT_NE(armature, nullptr);
        row.play(*armature);
        for (int frame = 0; frame < 3; ++frame) armature->advanceTime(1.0f / 24);
        AnimationState* state = armature->getAnimation()->getState("a");
        ASSERT_NE(state, nullptr);
        const float time = state->getCurrentTime();
        EXPECT_TRUE(std::isnan(time) || (time >= 0 && time <= state->getTotalTime() + 0.01f)) << time;
        if (row.manyLoops) {
            EXPECT_GE(state->getCurrentPlayTimes(), 1000000u) << "the loops counted, up to the count's limit";
        }
        armature->dispose();
    }
}

}  // namespace
