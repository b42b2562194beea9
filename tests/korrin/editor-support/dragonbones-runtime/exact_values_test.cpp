// Values the runtime keeps exact where the 5.6.300 line is known to lose
// them (listed in the runtime's README): colour percentages read as
// hundredths (not truncated, "aM": 30 is 0.3), frame event times as the
// frame over the rate in floating point (frame 14 at 24 fps is 0.583 s, not
// 0), and a bone an IK constraint solved keeps its global transform in step
// with its matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

const char* kAtlas = R"({"name":"exact","width":16,"height":16,"SubTexture":[{"name":"a","x":0,"y":0,"width":8,"height":8}]})";

TEST(DragonBonesColourPercent, percentages_are_hundredths_in_setup_colours_and_key_frames) {
    // Percentages whose hundredth in float, times 100 and truncated, falls
    // a whole number short.
    const int kPercents[] = {30, 5, 29, 57, 99, 0, 50, 100};
    std::ostringstream slots, skins, keys;
    for (std::size_t i = 0; i < std::size(kPercents); ++i) {
        const int p = kPercents[i];
        slots << (i ? "," : "") << R"({"name":"s)" << i << R"(","parent":"root","color":{"aM":)" << p << ",\"rM\":" << p
              << ",\"gM\":" << p << ",\"bM\":" << p << "}}";
        skins << (i ? "," : "") << R"({"name":"s)" << i << R"(","display":[{"name":"a"}]})";
        // Held key frames of the same colour: a timeline of two keys keeps updating.
        keys << (i ? "," : "") << R"({"name":"s)" << i << R"(","colorFrame":[{"duration":2,"value":{"aM":)" << p << ",\"gM\":"
             << p << R"(}},{"duration":2,"value":{"aM":)" << p << ",\"gM\":" << p << "}}]}";
    }
    const std::string ske = R"({"name":"exact","version":"5.5","frameRate":24,"armature":[{"name":"main","bone":[{"name":"root"}],"slot":[)" +
                            slots.str() + R"(],"skin":[{"slot":[)" + skins.str() +
                            R"(]}],"animation":[{"name":"tint","duration":4,"playTimes":0,"slot":[)" + keys.str() + "]}]}]}";
    TestFactory factory;
    DragonBonesData* data = factory.parseDragonBonesData(ske.c_str(), "", 1.0f);
    ASSERT_NE(data, nullptr) << BaseFactory::_jsonParser.lastError();
    factory.parseTextureAtlasData(kAtlas, nullptr, "exact");
    Armature* armature = factory.buildArmature("main", "exact");
    ASSERT_NE(armature, nullptr);
    armature->advanceTime(0.0f);
    auto expectPercents = [&](const char* when, bool keyed) {
        for (std::size_t i = 0; i < std::size(kPercents); ++i) {
            const float hundredth = static_cast<float>(kPercents[i]) / 100.0f;
            const ColorTransform& c = armature->getSlots()[i]->_colorTransform;
            EXPECT_FLOAT_EQ(c.alphaMultiplier, hundredth) << when << ", " << kPercents[i] << " %";
            EXPECT_FLOAT_EQ(c.greenMultiplier, hundredth) << when << ", " << kPercents[i] << " %";
            // The key frames leave red and blue at 100 %.
            EXPECT_FLOAT_EQ(c.redMultiplier, keyed ? 1.0f : hundredth) << when << ", " << kPercents[i] << " %";
        }
    };
    expectPercents("set up", false);
    armature->getAnimation()->play("tint");
    armature->advanceTime(1.0f / 24.0f);
    expectPercents("keyed", true);
    armature->dispose();
}

TEST(DragonBonesEventTime, a_frame_events_time_is_its_frame_over_the_frame_rate) {
    struct Case {
        int frameRate;
        int frame;
    };
    const Case kCases[] = {{24, 14}, {24, 1}, {24, 23}, {30, 14}, {60, 59}, {12, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + " at " + std::to_string(c.frameRate) + " fps");
        // An event on the key frame that starts at `frame`, in an animation of frame + 2 frames.
        std::ostringstream ske;
        ske << R"({"name":"exact","version":"5.5","frameRate":)" << c.frameRate
            << R"(,"armature":[{"name":"main","bone":[{"name":"root"}],"animation":[{"name":"go","duration":)" << c.frame + 2
            << R"(,"playTimes":1,"frame":[)";
        if (c.frame > 0) ske << R"({"duration":)" << c.frame << "},";
        ske << R"({"duration":2,"events":[{"name":"hit"}]}]}]}]})";
        RecordingFactory factory;
        factory.listened = {EventObject::FRAME_EVENT};
        std::vector<float> times;
        factory.onEvent = [&](const std::string&, EventObject* event) { times.push_back(event->time); };
        ASSERT_NE(factory.parseDragonBonesData(ske.str().c_str(), "", 1.0f), nullptr) << BaseFactory::_jsonParser.lastError();
        Armature* armature = factory.buildArmature("main", "exact");
        ASSERT_NE(armature, nullptr);
        armature->getAnimation()->play("go");
        armature->advanceTime(static_cast<float>(c.frame + 1) / static_cast<float>(c.frameRate));
        factory.flush();
        ASSERT_EQ(times.size(), 1u);
        EXPECT_FLOAT_EQ(times[0], static_cast<float>(c.frame) / static_cast<float>(c.frameRate));
        armature->dispose();
    }
}

// After every update of ik_creep's animations (one- and two-bone chains at
// partial weights, creeping, keyed) and of ik's setup pose, each bone's global
// transform, brought up to date as scripts read it, gives its matrix again.
TEST(DragonBonesIK, a_solved_bones_global_transform_gives_its_matrix) {
    auto expectInStep = [](Armature& armature, const std::string& when) {
        for (Bone* bone : armature.getBones()) {
            bone->updateGlobalTransform();
            Matrix again;
            bone->global.toMatrix(again);
            const Matrix& m = bone->globalTransformMatrix;
            const float got[6] = {again.a, again.b, again.c, again.d, again.tx, again.ty};
            const float want[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
            for (int i = 0; i < 6; ++i)
                EXPECT_TRUE(near(got[i], want[i])) << when << ", bone " << bone->getName() << ", matrix element " << i << ": "
                                                   << got[i] << " from its global transform, " << want[i] << " in its matrix";
        }
    };
    for (const char* fixture : {"ik", "ik_creep"}) {
        const std::string ske = readFile(fixtureDir() + "/" + fixture + "_ske.json");
        const std::string tex = readFile(fixtureDir() + "/" + fixture + "_tex.json");
        TestFactory factory;
        DragonBonesData* data = factory.parseDragonBonesData(ske.c_str(), "", 1.0f);
        ASSERT_NE(data, nullptr);
        factory.parseTextureAtlasData(tex.c_str(), nullptr, data->name);
        Armature* armature = factory.buildArmature("main", data->name);
        ASSERT_NE(armature, nullptr);
        armature->advanceTime(0.0f);
        expectInStep(*armature, std::string(fixture) + " set up");
        for (const std::string& name : armature->getAnimation()->getAnimationNames()) {
            armature->getAnimation()->play(name);
            for (int step = 0; step < 12; ++step) {
                armature->advanceTime(1.0f / 32.0f);
                expectInStep(*armature, std::string(fixture) + " " + name + " step " + std::to_string(step));
            }
        }
        armature->dispose();
    }
}

}  // namespace
