// Setup poses of hand-made armatures against the official runtime run as a
// black box under Node (peer/pose.js): bone and slot matrices, display
// indices, colour transforms, pivots, mesh vertices, draw order, child
// armatures.
#include <gtest/gtest.h>

#include "korrin/editor-support/dragonbones-runtime/DragonBonesTestKit.h"

namespace {

using namespace dbtest;

// One row of the table below; the flag has a default so that rows posed with y down can leave it
// out.
struct PoseCase {
    const char* fixture;   // fixtures/NAME_ske.json and NAME_tex.json
    const char* armature;
    float scale;
    const char* shows;
    bool yUp = false;  // posed with the y axis pointing up, as the engine's factory has it
};

// A row's position becomes part of its test name, so inserting one in the middle renames the tests
// after it.
const PoseCase kCases[] = {
    {"chain", "chain", 1.0f, "inheritance switched off per bone, additive slot, colour, trimmed pivot"},
    {"chain", "chain", 0.5f, "the same at half scale"},
    {"mesh", "main", 1.0f, "weighted and plain meshes, a linked mesh"},
    {"nested", "main", 1.0f, "a child armature in a slot, its own child"},
    {"ik", "main", 1.0f, "one- and two-bone IK, bend either way, half weight"},
    {"chain", "chain", 1.0f, "y up: inheritance switched off per bone, trimmed pivot", true},
    {"mesh", "main", 1.0f, "y up: weighted and plain meshes", true},
    {"nested", "main", 1.0f, "y up: child armatures", true},
    {"ik", "main", 1.0f, "y up: IK", true},
    {"surface", "main", 1.0f, "surface bones: children with each inherit flag off, in every strip round the lattice and "
                              "beyond, a surface on a surface, images and meshes on surfaces"},
    {"surface", "main", 1.0f, "y up: surface bones", true},
};

class PosePeerTest : public ::testing::TestWithParam<PoseCase> {};

// Both sides get the same two files, armature name, scale and axis direction, each gives its pose
// as JSON, and the two documents are compared. No time is advanced on our side, so the pose is the
// one the armature is built with.
TEST_P(PosePeerTest, setup_pose_matches_the_official_runtime) {
    const PoseCase& c = GetParam();
    const std::string ske = fixtureDir() + "/" + c.fixture + "_ske.json";
    const std::string tex = fixtureDir() + "/" + c.fixture + "_tex.json";
    int status = 0;
    // std::to_string writes six decimals, so 0.5 reaches the script as 0.500000; the last argument
    // is there only for y-up cases.
    const std::string peerText = run("node " + peerDir() + "/pose.js " + ske + " " + tex + " " + c.armature + " " +
                                         std::to_string(c.scale) + (c.yUp ? " up" : ""),
                                     &status);
    ASSERT_EQ(status, 0) << "the peer failed on " << c.fixture;
    rapidjson::Document peer;
    peer.Parse(peerText.c_str());
    ASSERT_FALSE(peer.HasParseError()) << peerText;

    // A static flag shared by all the cases, so each one sets it, before parsing or building
    // anything, rather than inherit the previous case's value.
    DragonBones::yDown = !c.yUp;
    TestFactory factory;
    const std::string skeText = readFile(ske), texText = readFile(tex);
    DragonBonesData* data = factory.parseDragonBonesData(skeText.c_str(), "", c.scale);
    ASSERT_NE(data, nullptr) << BaseFactory::_jsonParser.lastError();
    // Filed under the skeleton data's own name, the same one the build below looks up.
    ASSERT_NE(factory.parseTextureAtlasData(texText.c_str(), nullptr, data->name), nullptr);
    Armature* armature = factory.buildArmature(c.armature, data->name);
    ASSERT_NE(armature, nullptr);
    rapidjson::Document ours;
    poseOf(*armature, ours, ours.GetAllocator());
    // An empty string means no difference. EXPECT rather than ASSERT lets a mismatch still reach
    // the dispose below.
    EXPECT_EQ(firstDifference(ours, peer), "") << c.shows;
    armature->dispose();
}

// Fixtures repeat and test names must be unique, hence the index: chain gives chain_0, chain_1 and
// chain_5.
INSTANTIATE_TEST_SUITE_P(HandMade, PosePeerTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::string(info.param.fixture) + "_" + std::to_string(info.index);
});

}  // namespace
