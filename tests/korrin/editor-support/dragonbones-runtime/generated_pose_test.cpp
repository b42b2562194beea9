// Differential test over generated armatures (tools/fixtures/
// dragonbones_fixtures.py): each seed's JSON and the ".dbbin" our own writer
// makes of it are read by both our readers, which must build the same
// packed arrays, and both poses must match the official runtime's (which
// also reads our ".dbbin").
#include <gtest/gtest.h>

#include <cstdlib>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dbtest;

// KORRIN_DRAGONBONES_SEEDS runs more when hunting.
const int kSeeds = std::getenv("KORRIN_DRAGONBONES_SEEDS") ? std::atoi(std::getenv("KORRIN_DRAGONBONES_SEEDS")) : 300;

// A directory of this suite's own in the build tree: setup deletes it whole, so nothing else may
// be kept there.
std::string generatedDir() { return std::string(KORRIN_BINARY_DIR) + "/fixtures/dragonbones-generated"; }

class GeneratedPoseTest : public ::testing::Test {
protected:
    // Runs once, before the suite's test. The order matters: the old directory goes first so that
    // no seed of an earlier, longer run is left, then the generator writes the armatures, and only
    // then can the peer pose what it finds there.
    static void SetUpTestSuite() {
        int status = 0;
        run("rm -rf " + generatedDir() + " && python3 " + std::string(KORRIN_SOURCE_DIR) +
                "/tools/fixtures/dragonbones_fixtures.py " + generatedDir() + " --seeds " + std::to_string(kSeeds),
            &status);
        ASSERT_EQ(status, 0) << "the generator failed";
        run("node " + peerDir() + "/pose.js --dir " + generatedDir(), &status);
        ASSERT_EQ(status, 0) << "the peer failed on a generated armature";
    }
};

// Reads one file, poses its "main" armature and returns the first difference from the peer's pose,
// or an empty string when they agree. dataOut is set as soon as the file is parsed, so it stays
// null only when reading failed; a wrong pose still leaves the data for the caller's array checks.
std::string poseDifference(TestFactory& factory, const std::string& name, const std::string& skeFile,
                           const rapidjson::Document& peer, DragonBonesData** dataOut) {
    const std::string ske = readFile(skeFile);
    const std::string tex = readFile(generatedDir() + "/" + name + "_tex.json");
    // The length is passed because a .dbbin may hold zero bytes, which would cut a C string short.
    DragonBonesData* data = factory.parseDragonBonesData(ske.data(), "", 1.0f, ske.size());
    // The file may be JSON or binary, so the errors of both parsers are joined.
    if (!data) return "not read: " + BaseFactory::_binaryParser.lastError() + BaseFactory::_jsonParser.lastError();
    *dataOut = data;
    factory.parseTextureAtlasData(tex.c_str(), nullptr, data->name);
    Armature* armature = factory.buildArmature("main", data->name);
    if (!armature) return "no armature built";
    rapidjson::Document ours;
    poseOf(*armature, ours, ours.GetAllocator());
    armature->dispose();
    return firstDifference(ours, peer);
}

TEST_F(GeneratedPoseTest, json_and_binary_poses_match_the_official_runtime_over_every_seed) {
    int failures = 0;
    // Stops once five failures are counted, so that one broken rule does not flood the log. A seed
    // can count twice, for its pose and for its floats.
    for (int seed = 0; seed < kSeeds && failures < 5; ++seed) {
        char name[16];
        std::snprintf(name, sizeof name, "g%04d", seed);
        rapidjson::Document peer, peerBinary;
        peer.Parse(readFile(generatedDir() + "/" + name + ".peer.json").c_str());
        peerBinary.Parse(readFile(generatedDir() + "/" + name + ".peer-bin.json").c_str());
        ASSERT_FALSE(peer.HasParseError() || peerBinary.HasParseError()) << name;
        EXPECT_EQ(firstDifference(peerBinary, peer), "") << name << ": the peer reads our .dbbin otherwise";

        TestFactory jsonFactory, binaryFactory;
        DragonBonesData* fromJson = nullptr;
        DragonBonesData* fromBinary = nullptr;
        const std::string jsonDiff = poseDifference(jsonFactory, name, generatedDir() + "/" + name + "_ske.json", peer, &fromJson);
        const std::string binaryDiff =
            poseDifference(binaryFactory, name, generatedDir() + "/" + name + "_ske.dbbin", peer, &fromBinary);
        EXPECT_EQ(jsonDiff, "") << name << " (JSON)";
        EXPECT_EQ(binaryDiff, "") << name << " (binary)";
        if (!jsonDiff.empty() || !binaryDiff.empty()) ++failures;
        // A file that was not read is already reported through its difference, and has no arrays
        // to compare.
        if (!fromJson || !fromBinary) continue;
        // The binary writer pads the int array to an even count.
        std::vector<int16_t> binaryInts = fromBinary->intArrayStorage;
        // Five ints from JSON against six from the binary, the last of them 0, compare as five;
        // any other difference in length is left to fail below.
        if (binaryInts.size() == fromJson->intArrayStorage.size() + 1 && binaryInts.back() == 0) binaryInts.pop_back();
        EXPECT_EQ(fromJson->intArrayStorage, binaryInts) << name << ": the readers packed other int arrays";
        // The loop below indexes both arrays with one counter, so unequal lengths must end the
        // test here.
        ASSERT_EQ(fromJson->floatArrayStorage.size(), fromBinary->floatArrayStorage.size()) << name;
        for (std::size_t i = 0; i < fromJson->floatArrayStorage.size(); ++i) {
            if (!near(fromJson->floatArrayStorage[i], fromBinary->floatArrayStorage[i])) {
                ADD_FAILURE() << name << ": float " << i << " differs";
                ++failures;
                // One differing float is enough for a seed; the rest would only repeat it.
                break;
            }
        }
    }
}

}  // namespace
