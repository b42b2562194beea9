// Our Spine runtime against the JavaScript 3.8 runtime run as a black box:
// the setup pose of hand-made skeletons (every transform mode, weighted and
// linked meshes, clipping, skins, blend modes, IK, transform and path
// constraints) must give the same bone transforms, slot colours and
// attachment world vertices.
#include <unistd.h>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

std::string scratchDir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/korrin_spine_peer_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

struct Case {
    const char* skeleton;
    const char* skin;
    float scale;
};

const Case handMadeCases[] = {
    {"chains.json", "-", 1},        // a parent with rotation, scale, shear and reflection over each transform mode
    {"chains.json", "-", 0.5f},     // the load scale
    {"figures.json", "-", 1},       // weighted mesh, clipping, additive and multiply slots, a dark colour
    {"figures.json", "red", 1},     // a skin with a skin-only bone and replaced attachments
    {"figures.json", "blue", 1},    // a skin with an unweighted mesh and a linked mesh
    {"constraints.json", "-", 1},   // IK with one and two bones, four transform constraint kinds, two path constraints
    {"constraints.json", "-", 2},
};

TEST(SpineRuntimePeer, hand_made_setup_poses_match_the_official_runtime) {
    std::vector<PoseJob> jobs;
    for (const Case& c : handMadeCases)
        jobs.push_back({spineFixtureDir() + "/" + c.skeleton, spineFixtureDir() + "/figures.atlas", c.scale, c.skin});
    const std::vector<SkeletonPose> peer = peerPoses(jobs, scratchDir());
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer (node spine_peer/pose.js) did not answer every job";
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(std::string(handMadeCases[i].skeleton) + " skin " + handMadeCases[i].skin + " scale " +
                     std::to_string(handMadeCases[i].scale));
        EXPECT_TRUE(samePose(ourPose(jobs[i]), peer[i]));
    }
}

TEST(SpineRuntimePeer, y_down_negates_the_vertical_axis_as_the_official_runtime_does) {
    const PoseJob job{spineFixtureDir() + "/chains.json", spineFixtureDir() + "/figures.atlas", 1, "-"};
    setenv("SPINE_PEER_Y_DOWN", "1", 1);
    const std::vector<SkeletonPose> peer = peerPoses({job}, scratchDir());
    unsetenv("SPINE_PEER_Y_DOWN");
    ASSERT_EQ(peer.size(), 1u);
    spine::Bone::setYDown(true);
    const SkeletonPose ours = ourPose(job);
    spine::Bone::setYDown(false);
    EXPECT_TRUE(samePose(ours, peer[0]));
}

}  // namespace
}  // namespace korrin::testing
