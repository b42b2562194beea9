// Animations of hand-made armatures against the official runtime run as a
// black box under Node (peer/animate.js): the packed animation arrays our
// JSON reader writes must be the runtime's, and the pose after a seek to each
// sampled time (bones, display indices, colours, deformed vertices, draw
// order) must match it, for every timeline kind between and on key frames,
// under each easing and curve.
#include <gtest/gtest.h>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineTestDriver.h"

namespace {

using namespace dbtest;

struct AnimationCase {
    // Also the last part of the test's name, so it must be unique in kCases and hold nothing but
    // letters, digits and underscores.
    const char* fixture;  // fixtures/NAME_ske.json and NAME_tex.json, armature "main"
    // Added to the message when one of the packed arrays differs; it has no effect on the checks.
    const char* shows;
};

const AnimationCase kCases[] = {
    {"anim_basic", "translate/rotate/scale keys: linear, quad in/out/in-out, a curve; display, colour, draw order, events"},
    {"anim_kinds", "5.0 transform and slot frames, turns both ways, deform of plain and weighted meshes, IK, "
                   "timeline scale and offset, a looping draw-order animation"},
    {"surface", "surface timelines: tweened and curved lattice offsets from an index on, two surfaces one on the "
                "other, with a bone turning on the surface; an animation without them"},
};

// Goes into the peer's command line as a single word, so it must hold no spaces. The loop below
// takes its times from the peer's answer, so a time added here is tested on both sides.
const char* kSeekTimes = "0,0.01,0.03,0.05,0.07,0.1,0.12,0.15,0.17,0.2,0.22,0.25,0.28,0.3,0.33,0.36,0.39,0.41,0.45,0.6";

// The peer keeps int16/uint16 arrays at an even length.
template <class T>
std::string arrayDifference(const std::vector<T>& ours, const rapidjson::Value& peer, const char* name) {
    std::size_t length = peer.Size();
    // A single trailing zero is dropped as padding: with 7 entries of ours and 8 of the peer's,
    // the last being 0, 7 are compared. If that eighth entry is 3, the length stays 8 and the
    // arrays count as different.
    if (length == ours.size() + 1 && peer[length - 1].GetDouble() == 0.0) --length;
    if (length != ours.size()) return std::string(name) + ": length " + std::to_string(ours.size()) + " vs " + std::to_string(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (!near(ours[i], peer[static_cast<rapidjson::SizeType>(i)].GetDouble()))
            return std::string(name) + "[" + std::to_string(i) + "]: " + std::to_string(ours[i]) + " vs " +
                   std::to_string(peer[static_cast<rapidjson::SizeType>(i)].GetDouble());
    }
    // The empty string means equal, which is what the callers compare with.
    return "";
}

class TimelinePeerTest : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(TimelinePeerTest, arrays_and_poses_match_the_official_runtime) {
    const AnimationCase& c = GetParam();
    const std::string ske = fixtureDir() + "/" + c.fixture + "_ske.json";
    const std::string tex = fixtureDir() + "/" + c.fixture + "_tex.json";
    int status = 0;
    // The status is checked before the text is parsed, so a failed peer run is not reported as
    // broken JSON.
    const std::string peerText = run("node " + peerDir() + "/animate.js " + ske + " " + tex + " main --seek " + kSeekTimes, &status);
    ASSERT_EQ(status, 0) << "the peer failed on " << c.fixture;
    rapidjson::Document peer;
    peer.Parse(peerText.c_str());
    ASSERT_FALSE(peer.HasParseError()) << peerText.substr(0, 500);

    TestFactory factory;
    const std::string skeText = readFile(ske), texText = readFile(tex);
    DragonBonesData* data = factory.parseDragonBonesData(skeText.c_str(), "", 1.0f);
    ASSERT_NE(data, nullptr) << BaseFactory::_jsonParser.lastError();
    // The atlas gets a null texture, since the test compares poses and draws nothing.
    ASSERT_NE(factory.parseTextureAtlasData(texText.c_str(), nullptr, data->name), nullptr);
    const rapidjson::Value& arrays = peer["arrays"];
    // These four are EXPECTs, so one run reports each array that differs and still goes on to the
    // poses, which help to tell a packing error from a playback error.
    EXPECT_EQ(arrayDifference(data->frameIntArrayStorage, arrays["frameIntArray"], "frameIntArray"), "") << c.shows;
    EXPECT_EQ(arrayDifference(data->frameFloatArrayStorage, arrays["frameFloatArray"], "frameFloatArray"), "") << c.shows;
    EXPECT_EQ(arrayDifference(data->frameArrayStorage, arrays["frameArray"], "frameArray"), "") << c.shows;
    EXPECT_EQ(arrayDifference(data->timelineArrayStorage, arrays["timelineArray"], "timelineArray"), "") << c.shows;

    for (auto& animation : peer["animations"].GetObject()) {
        const std::string name = animation.name.GetString();
        // Each animation gets an armature of its own, so no pose or display index left by the one
        // before can leak into the comparison.
        Armature* armature = factory.buildArmature("main", data->name);
        ASSERT_NE(armature, nullptr);
        const AnimationData* animationData = armature->getArmatureData()->getAnimation(name);
        ASSERT_NE(animationData, nullptr) << name;
        {
            // The block ends the driver's life before the armature it was given is disposed. One
            // driver takes the steps in the peer's order, so state kept from one seek to the next
            // is tested too.
            TimelineTestDriver driver(armature, animationData);
            for (const rapidjson::Value& step : animation.value.GetArray()) {
                const float time = static_cast<float>(step["time"].GetDouble());
                driver.seek(time);
                rapidjson::Document ours;
                poseOf(*armature, ours, ours.GetAllocator());
                EXPECT_EQ(firstDifference(ours, step["pose"]), "") << c.fixture << " " << name << " at " << time;
            }
        }
        armature->dispose();
        factory.flush();
    }
}

// The last argument names each case after its fixture, so a failure reads
// HandMade/TimelinePeerTest.arrays_and_poses_match_the_official_runtime/anim_basic rather than
// ending in an index.
INSTANTIATE_TEST_SUITE_P(HandMade, TimelinePeerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

}  // namespace
