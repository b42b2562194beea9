// Differential test of animations over generated armatures (tools/fixtures/
// dragonbones_fixtures.py: timelines of every kind, every easing, curves,
// turns, draw orders, events): our JSON reader must pack the arrays the
// official runtime packs, our binary reader must read the same from the
// ".dbbin" our writer makes, and seeking every animation to each sampled time
// must pose the armature (read either way) as the runtime does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"
#include "korrin/editor-support/dragonbones-runtime/TimelineTestDriver.h"

namespace {

using namespace dbtest;

// KORRIN_DRAGONBONES_SEEDS runs more when hunting.
const int kSeeds = std::getenv("KORRIN_DRAGONBONES_SEEDS") ? std::atoi(std::getenv("KORRIN_DRAGONBONES_SEEDS")) : 400;
const char* kSeekTimes = "0,0.02,0.05,0.09,0.13,0.2,0.27,0.33,0.41,0.5,0.62,0.75,0.9,1.1";

std::string generatedDir() { return std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-animations"; }

class GeneratedAnimationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int status = 0;
        run("rm -rf " + generatedDir() + " && python3 " + std::string(KORRIN_SOURCE_DIR) +
                "/tools/fixtures/dragonbones_fixtures.py " + generatedDir() + " --seeds " + std::to_string(kSeeds),
            &status);
        ASSERT_EQ(status, 0) << "the generator failed";
        run("node " + peerDir() + "/animate.js --dir " + generatedDir() + " --seek " + kSeekTimes, &status);
        ASSERT_EQ(status, 0) << "the peer failed on a generated animation";
    }
};

// Our packed array against the peer's (which keeps 16-bit arrays at an even
// length); empty when they agree.
template <class T>
std::string arrayDifference(const std::vector<T>& ours, const rapidjson::Value& peer, const char* name) {
    std::size_t length = peer.Size();
    if (length == ours.size() + 1 && peer[static_cast<rapidjson::SizeType>(length - 1)].GetDouble() == 0.0) --length;
    if (length != ours.size()) return std::string(name) + ": length " + std::to_string(ours.size()) + " vs " + std::to_string(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double theirs = peer[static_cast<rapidjson::SizeType>(i)].GetDouble();
        if (!near(ours[i], theirs))
            return std::string(name) + "[" + std::to_string(i) + "]: " + std::to_string(ours[i]) + " vs " + std::to_string(theirs);
    }
    return "";
}

template <class T>
std::string storageDifference(std::vector<T> json, std::vector<T> binary, const char* name) {
    // The binary writer keeps 16-bit arrays at an even length.
    if (binary.size() == json.size() + 1 && binary.back() == 0) binary.pop_back();
    if (json.size() != binary.size()) return std::string(name) + ": length " + std::to_string(json.size()) + " vs " + std::to_string(binary.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (!near(json[i], binary[i])) return std::string(name) + "[" + std::to_string(i) + "] differs";
    }
    return "";
}

// Colour offsets are whole numbers here (the engine reads them so, rounded
// while they tween): the peer's, fractional then, count as equal within 1.
void matchColourOffsets(rapidjson::Value& peer, const rapidjson::Value& ours) {
    if (!peer.IsObject() || !peer.HasMember("slots") || !ours.HasMember("slots")) return;
    for (auto& slot : peer["slots"].GetObject()) {
        if (!ours["slots"].HasMember(slot.name)) continue;
        const rapidjson::Value& mine = ours["slots"][slot.name];
        rapidjson::Value& color = slot.value["color"];
        for (rapidjson::SizeType i = 4; i < color.Size() && i < mine["color"].Size(); ++i) {
            if (std::fabs(color[i].GetDouble() - mine["color"][i].GetDouble()) < 1.0) color[i].SetDouble(mine["color"][i].GetDouble());
        }
        if (slot.value.HasMember("child") && mine.HasMember("child")) matchColourOffsets(slot.value["child"], mine["child"]);
    }
}

// The first pose that differs from the peer's over every animation and time.
std::string animationDifference(TestFactory& factory, DragonBonesData* data, rapidjson::Value& peerAnimations) {
    for (auto& animation : peerAnimations.GetObject()) {
        const std::string name = animation.name.GetString();
        Armature* armature = factory.buildArmature("main", data->name);
        if (!armature) return "no armature built";
        const AnimationData* animationData = armature->getArmatureData()->getAnimation(name);
        if (!animationData) return "no animation " + name;
        std::string difference;
        {
            TimelineTestDriver driver(armature, animationData);
            for (rapidjson::Value& step : animation.value.GetArray()) {
                const float time = static_cast<float>(step["time"].GetDouble());
                // Seeks past the end are the animation state's to wrap.
                if (time >= animationData->duration) continue;
                driver.seek(time);
                rapidjson::Document ours;
                poseOf(*armature, ours, ours.GetAllocator());
                matchColourOffsets(step["pose"], ours);
                difference = firstDifference(ours, step["pose"]);
                if (!difference.empty()) {
                    difference = name + " at " + std::to_string(time) + ": " + difference;
                    break;
                }
            }
        }
        armature->dispose();
        factory.flush();
        if (!difference.empty()) return difference;
    }
    return "";
}

TEST_F(GeneratedAnimationTest, arrays_and_poses_match_the_official_runtime_over_every_seed) {
    int failures = 0;
    const int maxFailures = std::getenv("KORRIN_DRAGONBONES_ALL") ? kSeeds : 5;
    for (int seed = 0; seed < kSeeds && failures < maxFailures; ++seed) {
        char name[16];
        std::snprintf(name, sizeof name, "g%04d", seed);
        const std::string base = generatedDir() + "/" + name;
        rapidjson::Document peer, peerBinary;
        peer.Parse(readFile(base + ".anim.json").c_str());
        peerBinary.Parse(readFile(base + ".anim-bin.json").c_str());
        ASSERT_FALSE(peer.HasParseError() || peerBinary.HasParseError()) << name;

        TestFactory jsonFactory, binaryFactory;
        const std::string tex = readFile(base + "_tex.json");
        const std::string json = readFile(base + "_ske.json");
        const std::string binary = readFile(base + "_ske.dbbin");
        DragonBonesData* fromJson = jsonFactory.parseDragonBonesData(json.c_str(), "", 1.0f);
        DragonBonesData* fromBinary = binaryFactory.parseDragonBonesData(binary.data(), "", 1.0f, binary.size());
        ASSERT_NE(fromJson, nullptr) << name << ": " << BaseFactory::_jsonParser.lastError();
        ASSERT_NE(fromBinary, nullptr) << name << ": " << BaseFactory::_binaryParser.lastError();
        jsonFactory.parseTextureAtlasData(tex.c_str(), nullptr, fromJson->name);
        binaryFactory.parseTextureAtlasData(tex.c_str(), nullptr, fromBinary->name);

        // The official runtime solves an IK again on the pose it solved
        // before whenever its bones were not posed anew (a seek updates the
        // armature more than once): a partial weight creeps towards 1 and a
        // chain with inheritance switched off drifts from update to update.
        // Ours solves each update's pose once, so armatures with an IK
        // compare their arrays only (the hand-made IK animation covers the
        // IK timeline).
        const bool hasIK = !fromJson->getArmature("main")->sortedConstraints.empty();

        if (!hasIK) {
            EXPECT_EQ(firstDifference(peerBinary["animations"], peer["animations"]), "") << name << ": the peer reads our .dbbin otherwise";
        }
        const rapidjson::Value& arrays = peer["arrays"];
        const std::string differences[] = {
            arrayDifference(fromJson->frameIntArrayStorage, arrays["frameIntArray"], "frameIntArray"),
            arrayDifference(fromJson->frameFloatArrayStorage, arrays["frameFloatArray"], "frameFloatArray"),
            arrayDifference(fromJson->frameArrayStorage, arrays["frameArray"], "frameArray"),
            arrayDifference(fromJson->timelineArrayStorage, arrays["timelineArray"], "timelineArray"),
            storageDifference(fromJson->intArrayStorage, fromBinary->intArrayStorage, "binary intArray"),
            storageDifference(fromJson->frameIntArrayStorage, fromBinary->frameIntArrayStorage, "binary frameIntArray"),
            storageDifference(fromJson->frameFloatArrayStorage, fromBinary->frameFloatArrayStorage, "binary frameFloatArray"),
            storageDifference(fromJson->frameArrayStorage, fromBinary->frameArrayStorage, "binary frameArray"),
            storageDifference(fromJson->timelineArrayStorage, fromBinary->timelineArrayStorage, "binary timelineArray"),
            hasIK ? "" : animationDifference(jsonFactory, fromJson, peer["animations"]),
            hasIK ? "" : animationDifference(binaryFactory, fromBinary, peer["animations"]),
        };
        bool failed = false;
        for (const std::string& difference : differences) {
            EXPECT_EQ(difference, "") << name;
            failed = failed || !difference.empty();
        }
        if (failed) ++failures;
    }
}

}  // namespace
