// Our Spine runtime against the JavaScript 3.8 runtime run as a black box:
// the setup pose of hand-made skeletons (every transform mode, weighted and
// linked meshes, clipping, skins, blend modes, IK, transform and path
// constraints) must give the same bone transforms, slot colours and
// attachment world vertices.
#include <unistd.h>

#include <cmath>
#include <set>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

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
    {"paths.json", "-", 1},         // path spacing after a bone without length, and under the chain-scale mode
    {"ik_reach.json", "-", 1},      // two-bone IK whose softness pulls a far target to the chain's full reach
};

// The peer poses each skeleton's twin where its path constraints need one (peer_divergences.md).
TEST(SpineRuntimePeer, hand_made_setup_poses_match_the_official_runtime) {
    std::vector<PoseJob> jobs, peerJobs;
    for (const Case& c : handMadeCases) {
        jobs.push_back({spineFixtureDir() + "/" + c.skeleton, spineFixtureDir() + "/figures.atlas", c.scale, c.skin});
        peerJobs.push_back(jobs.back());
        peerJobs.back().skeleton = peerTwin(jobs.back().skeleton, c.skin, scratchDir());
    }
    const std::vector<SkeletonPose> peer = peerPoses(peerJobs, scratchDir());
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

// Path constraints turning their bones (rotate mix above 0) in the chain modes, each with an offset
// rotation of 30 degrees (fixtures/spine/chain_modes.json: chain and chainScale at mix 1, chainScale at
// mix 0.5, on a rising arc). Where the bones go and how far chainScale stretches them agree with the
// official runtime; the turn does not (peer_divergences.md): ours points each bone at the next bone,
// plus the offset, while the oracle turns every bone to the world angle of the offset alone, so that a
// stretched bone's tip misses the bone after it. The oracle's side is checked too, so a change of the
// oracle shows up here.
TEST(SpineRuntimePeer, chain_modes_place_and_stretch_bones_as_the_official_runtime_and_turn_them_along_the_path) {
    const PoseJob job{spineFixtureDir() + "/chain_modes.json", spineFixtureDir() + "/figures.atlas", 1, "-"};
    const std::vector<SkeletonPose> peer = peerPoses({job}, scratchDir());
    ASSERT_EQ(peer.size(), 1u);
    const SkeletonPose ours = ourPose(job);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    ASSERT_EQ(ours.bones.size(), peer[0].bones.size());
    constexpr double offset = 30, degrees = 180 / 3.14159265358979323846;
    const double mixes[] = {1, 1, 0.5};
    for (int chain = 0; chain < 3; ++chain)
        for (int link = 0; link < 3; ++link) {
            const size_t i = 2 + static_cast<size_t>(chain * 3 + link);
            const BonePose &o = ours.bones[i], &p = peer[0].bones[i];
            SCOPED_TRACE(o.name);
            EXPECT_TRUE(near(o.x, p.x) && near(o.y, p.y)) << "placed";
            EXPECT_TRUE(near(std::hypot(o.a, o.c), std::hypot(p.a, p.c))) << "stretched";
            if (mixes[chain] != 1) continue;
            EXPECT_NEAR(std::atan2(p.c, p.a) * degrees, offset, 1e-3) << "the oracle turns to the offset alone";
            if (link < 2) {
                const BonePose& next = ours.bones[i + 1];
                EXPECT_NEAR(std::atan2(o.c, o.a) * degrees, std::atan2(next.y - o.y, next.x - o.x) * degrees + offset, 1e-2)
                    << "ours points at the next bone, plus the offset";
            }
        }
}

}  // namespace
}  // namespace korrin::testing

namespace korrin::testing {
namespace {

constexpr int generatedSeeds = 300;

// The generated seeds listed in the divergence file ("- seed N: reason").
std::set<int> divergentSeeds() {
    std::set<int> seeds;
    std::ifstream in(spineFixtureDir() + "/peer_divergences.md");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("- seed ", 0) == 0) seeds.insert(std::atoi(line.c_str() + 7));
    return seeds;
}

// Skins that hold something (the binary form cannot hold an empty default skin).
std::vector<spine::Skin*> filledSkins(spine::SkeletonData& data) {
    std::vector<spine::Skin*> skins;
    for (size_t i = 0; i < data.getSkins().size(); ++i) {
        spine::Skin* skin = data.getSkins()[i];
        if (skin->getAttachments().hasNext() || skin->getBones().size() || skin->getConstraints().size()) skins.push_back(skin);
    }
    return skins;
}

// Both readers must build the same data from the two forms of one skeleton.
::testing::AssertionResult sameData(spine::SkeletonData& a, spine::SkeletonData& b) {
    const std::vector<spine::Skin*> skinsA = filledSkins(a), skinsB = filledSkins(b);
    if (a.getBones().size() != b.getBones().size() || a.getSlots().size() != b.getSlots().size() ||
        skinsA.size() != skinsB.size() || a.getEvents().size() != b.getEvents().size() ||
        a.getIkConstraints().size() != b.getIkConstraints().size() ||
        a.getTransformConstraints().size() != b.getTransformConstraints().size() ||
        a.getPathConstraints().size() != b.getPathConstraints().size())
        return ::testing::AssertionFailure() << "list sizes differ";
    if (!(a.getVersion() == b.getVersion()) || !(a.getHash() == b.getHash())) return ::testing::AssertionFailure() << "header differs";
    for (size_t i = 0; i < a.getBones().size(); ++i) {
        spine::BoneData &x = *a.getBones()[i], &y = *b.getBones()[i];
        if (!(x.getName() == y.getName()) || x.getTransformMode() != y.getTransformMode() ||
            x.isSkinRequired() != y.isSkinRequired() || (x.getParent() ? x.getParent()->getIndex() : -1) != (y.getParent() ? y.getParent()->getIndex() : -1))
            return ::testing::AssertionFailure() << "bone " << i << " differs";
    }
    for (size_t i = 0; i < a.getSlots().size(); ++i) {
        spine::SlotData &x = *a.getSlots()[i], &y = *b.getSlots()[i];
        if (!(x.getName() == y.getName()) || !(x.getAttachmentName() == y.getAttachmentName()) ||
            x.getBlendMode() != y.getBlendMode() || x.hasDarkColor() != y.hasDarkColor() ||
            x.getBoneData().getIndex() != y.getBoneData().getIndex())
            return ::testing::AssertionFailure() << "slot " << i << " differs";
    }
    for (size_t i = 0; i < skinsA.size(); ++i) {
        spine::Skin &x = *skinsA[i], &y = *skinsB[i];
        if (!(x.getName() == y.getName()) || x.getBones().size() != y.getBones().size())
            return ::testing::AssertionFailure() << "skin " << i << " differs";
        for (size_t slot = 0; slot < a.getSlots().size(); ++slot) {
            spine::Vector<spine::String> names;
            x.findNamesForSlot(slot, names);
            spine::Vector<spine::Attachment*> others;
            y.findAttachmentsForSlot(slot, others);
            if (names.size() != others.size()) return ::testing::AssertionFailure() << "skin " << i << " slot " << slot << " attachment count";
            for (size_t n = 0; n < names.size(); ++n) {
                spine::Attachment* mine = x.getAttachment(slot, names[n]);
                spine::Attachment* theirs = y.getAttachment(slot, names[n]);
                if (!theirs || !mine->getRTTI().isExactly(theirs->getRTTI()))
                    return ::testing::AssertionFailure() << "skin " << i << " attachment " << names[n].buffer() << " differs";
            }
        }
    }
    for (size_t i = 0; i < a.getEvents().size(); ++i) {
        spine::EventData &x = *a.getEvents()[i], &y = *b.getEvents()[i];
        if (!(x.getName() == y.getName()) || x.getIntValue() != y.getIntValue() || !(x.getStringValue() == y.getStringValue()) ||
            !(x.getAudioPath() == y.getAudioPath()))
            return ::testing::AssertionFailure() << "event " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(SpineRuntimePeer, generated_skeletons_read_alike_from_json_and_binary_and_pose_as_the_official_runtime) {
    const std::string dir = scratchDir();
    const std::string generate = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' '" + dir +
                                 "' 0 " + std::to_string(generatedSeeds);
    ASSERT_EQ(std::system(generate.c_str()), 0);
    std::vector<PoseJob> jobs, peerJobs;
    for (int seed = 0; seed < generatedSeeds; ++seed) {
        const std::string stem = dir + "/seed_" + std::to_string(seed);
        const std::string skin = readTextFile(stem + ".skin");
        // The peer poses the seed's twin where its path constraints need one (peer_divergences.md).
        const std::string peerStem = access((stem + "_peer.json").c_str(), F_OK) == 0 ? stem + "_peer" : stem;
        jobs.push_back({stem + ".json", dir + "/generated.atlas", 1, skin});
        jobs.push_back({stem + ".skel", dir + "/generated.atlas", 1, skin});
        peerJobs.push_back({peerStem + ".json", dir + "/generated.atlas", 1, skin});
        peerJobs.push_back({peerStem + ".skel", dir + "/generated.atlas", 1, skin});
    }
    const std::vector<SkeletonPose> peer = peerPoses(peerJobs, dir);
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer did not answer every job";
    const std::set<int> divergent = divergentSeeds();
    int failures = 0;
    for (int seed = 0; seed < generatedSeeds && failures < 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const PoseJob& json = jobs[seed * 2];
        const PoseJob& binary = jobs[seed * 2 + 1];
        const auto jsonResult = samePose(ourPose(json), peer[seed * 2]);
        const auto binaryResult = samePose(ourPose(binary), peer[seed * 2 + 1]);
        if (divergent.count(seed)) {
            EXPECT_FALSE(jsonResult && binaryResult) << "a known divergence no longer diverges: update peer_divergences.md";
        } else {
            EXPECT_TRUE(jsonResult) << "from JSON";
            EXPECT_TRUE(binaryResult) << "from binary";
        }

        spine::Atlas atlas(spine::String(json.atlas.c_str()), nullptr, false);
        std::string error;
        std::unique_ptr<spine::SkeletonData> fromJson(loadSkeletonData(json.skeleton, atlas, 1, error));
        std::unique_ptr<spine::SkeletonData> fromBinary(loadSkeletonData(binary.skeleton, atlas, 1, error));
        ASSERT_TRUE(fromJson && fromBinary) << error;
        const auto dataResult = sameData(*fromJson, *fromBinary);
        EXPECT_TRUE(dataResult);
        if ((!divergent.count(seed) && (!jsonResult || !binaryResult)) || !dataResult) ++failures;
    }
}

}  // namespace
}  // namespace korrin::testing
