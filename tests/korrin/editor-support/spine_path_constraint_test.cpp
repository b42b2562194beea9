// How path constraints space their bones where the bones or the path are
// scaled (fixtures/spine/scaled_paths.json). Every path there is a straight
// line along y = 10 with its handles at thirds, so a distance along the path
// is a distance along x and the bones' places follow from the spacing rule
// alone: a small model of the rule gives the expected places. The JavaScript
// peer keeps an older rule (peer_divergences.md); the same model with that
// rule gives the peer's places, so a change on either side shows.
#include <cmath>

#include "korrin/editor-support/SpineTestSupport.h"

namespace korrin::testing {
namespace {

// A path as the constraint sees it: where it starts, its length in the world and the length its
// attachment records for it (the editor's measure in the setup pose).
struct Line {
    double startX, worldLength, recordedLength;
    bool constantSpeed;
};

struct ScaledPathCase {
    const char* constraint;  // its bones are the constraint's name followed by 1, 2 and 3
    Line line;
    double setupLengths[3];
};

// Each chain's bones have these world scales along their length when the constraint runs: a
// holder scaled 1.5 along x, then bone scales of 1, 0.8 and 2.
constexpr double chainScales[3] = {1.5, 1.2, 2.4};
constexpr Line line{0, 180, 180, true}, wide{0, 360, 180, true}, wideSteps{0, 360, 180, false}, unmeasured{0, 180, 0, true};

const ScaledPathCase scaledPathCases[] = {
    {"percentChainScale", line, {20, 30, 20}},
    {"percentChainScaleStretched", line, {20, 30, 20}},  // stretched by a rotate mix of 1
    {"percentTangent", line, {20, 30, 20}},
    {"percentChain", line, {20, 30, 20}},
    {"fixedTangentAfterNoLength", line, {20, 0, 20}},
    {"fixedChain", line, {20, 30, 20}},
    {"fixedChainScale", line, {20, 30, 20}},
    {"lengthTangent", line, {20, 30, 20}},
    {"lengthChainScale", line, {20, 30, 20}},
    {"fixedOnScaledPath", wide, {20, 30, 20}},  // the path's bone is scaled by 2
    {"fixedOnScaledPathWithoutConstantSpeed", wideSteps, {20, 30, 20}},
    {"fixedOnUnmeasuredPath", unmeasured, {20, 30, 20}},  // recorded lengths of 0
};

enum class SpacingRule {
    // Length and fixed spacing grow with each bone's world scale, and a bone without length adds
    // no space; percent spacing never grows, even under chainScale. A fixed position on a path of
    // constant speed is scaled by its world length over its recorded length.
    current,
    // Fixed spacing never grows, percent spacing grows under chainScale, and a fixed position
    // is never rescaled.
    peers,
};

// The x of each place the constraint puts on the path: one per bone, and one past the last bone
// in the chain modes.
std::vector<double> modelPlaces(spine::PathConstraintData& data, const ScaledPathCase& c, SpacingRule rule) {
    const bool percentSpacing = data.getSpacingMode() == spine::SpacingMode_Percent;
    const bool lengthSpacing = data.getSpacingMode() == spine::SpacingMode_Length;
    const bool chainScale = data.getRotateMode() == spine::RotateMode_ChainScale;
    const int places = data.getRotateMode() == spine::RotateMode_Tangent ? 3 : 4;
    // Distances along a path without constant speed are taken in its recorded lengths.
    const double toWorld = c.line.constantSpeed ? 1 : c.line.worldLength / c.line.recordedLength;
    const double pathLength = c.line.constantSpeed ? c.line.worldLength : c.line.recordedLength;
    double position = data.getPosition();
    if (data.getPositionMode() == spine::PositionMode_Percent)
        position *= pathLength;
    else if (rule == SpacingRule::current && c.line.constantSpeed && c.line.recordedLength > 0)
        position *= c.line.worldLength / c.line.recordedLength;
    std::vector<double> xs{c.line.startX + position * toWorld};
    const bool perBone = rule == SpacingRule::current ? chainScale || !percentSpacing : chainScale || lengthSpacing;
    for (int i = 0; i + 1 < places; ++i) {
        double space = data.getSpacing();
        if (perBone) {
            if (c.setupLengths[i] < 1e-5)
                space = 0;
            else if (lengthSpacing)
                space = (c.setupLengths[i] + space) * chainScales[i];
            else if (!percentSpacing || rule == SpacingRule::peers)
                space *= chainScales[i];
        }
        if (percentSpacing) space *= pathLength;
        xs.push_back(xs.back() + space * toWorld);
    }
    return xs;
}

const BonePose* findBone(const SkeletonPose& pose, const std::string& name) {
    for (const BonePose& bone : pose.bones)
        if (bone.name == name) return &bone;
    return nullptr;
}

// The chain's bones stand at the model's places, and chainScale with a rotate mix stretches each
// bone to reach the next place.
::testing::AssertionResult placedByRule(const SkeletonPose& pose, spine::PathConstraintData& data, const ScaledPathCase& c,
                                        SpacingRule rule) {
    const std::vector<double> xs = modelPlaces(data, c, rule);
    for (int i = 0; i < 3; ++i) {
        const std::string name = c.constraint + std::to_string(i + 1);
        const BonePose* bone = findBone(pose, name);
        if (!bone) return ::testing::AssertionFailure() << "no bone " << name;
        if (std::fabs(bone->x - xs[i]) > 1e-3 || std::fabs(bone->y - 10) > 1e-3)
            return ::testing::AssertionFailure() << name << " stands at (" << bone->x << ", " << bone->y << "), the rule puts it at ("
                                                 << xs[i] << ", 10)";
        if (data.getRotateMode() == spine::RotateMode_ChainScale && data.getRotateMix() > 0) {
            const double reach = (xs[i + 1] - xs[i]) / c.setupLengths[i];
            if (std::fabs(std::hypot(bone->a, bone->c) - reach) > 1e-4)
                return ::testing::AssertionFailure() << name << " is scaled " << std::hypot(bone->a, bone->c) << " along its length, "
                                                     << reach << " reaches the next place";
        }
    }
    return ::testing::AssertionSuccess();
}

struct ScaledPaths {
    spine::Atlas atlas{spine::String((spineFixtureDir() + "/figures.atlas").c_str()), nullptr, false};
    std::unique_ptr<spine::SkeletonData> data;
    SkeletonPose ours;

    ScaledPaths() {
        std::string error;
        data.reset(loadSkeletonData(job().skeleton, atlas, 1, error));
        ours = ourPose(job());
        EXPECT_TRUE(data && ours.error.empty()) << error << ours.error;
    }
    static PoseJob job() { return {spineFixtureDir() + "/scaled_paths.json", spineFixtureDir() + "/figures.atlas", 1, "-"}; }
    spine::PathConstraintData& constraint(const char* name) { return *data->findPathConstraint(spine::String(name)); }
};

TEST(SpinePathConstraint, scaled_bones_and_paths_space_a_chain_by_the_3_8_rule) {
    ScaledPaths fixture;
    ASSERT_TRUE(fixture.data);
    for (const ScaledPathCase& c : scaledPathCases) {
        SCOPED_TRACE(c.constraint);
        EXPECT_TRUE(placedByRule(fixture.ours, fixture.constraint(c.constraint), c, SpacingRule::current));
    }
}

// Where the two rules place a chain alike, ours and the peer's bones agree in every value.
TEST(SpineRuntimePeer, path_spacing_of_the_official_runtime_keeps_the_older_rule) {
    ScaledPaths fixture;
    ASSERT_TRUE(fixture.data);
    const std::vector<SkeletonPose> peer = peerPoses({ScaledPaths::job()}, scratchDir());
    ASSERT_EQ(peer.size(), 1u);
    ASSERT_TRUE(peer[0].error.empty()) << peer[0].error;
    for (const ScaledPathCase& c : scaledPathCases) {
        SCOPED_TRACE(c.constraint);
        spine::PathConstraintData& data = fixture.constraint(c.constraint);
        EXPECT_TRUE(placedByRule(peer[0], data, c, SpacingRule::peers));
        const std::vector<double> current = modelPlaces(data, c, SpacingRule::current), peers = modelPlaces(data, c, SpacingRule::peers);
        if (current != peers) continue;
        for (int i = 1; i <= 3; ++i) {
            const BonePose &o = *findBone(fixture.ours, c.constraint + std::to_string(i)), &p = *findBone(peer[0], o.name);
            EXPECT_TRUE(near(o.a, p.a) && near(o.b, p.b) && near(o.c, p.c) && near(o.d, p.d) && near(o.x, p.x) && near(o.y, p.y))
                << o.name;
        }
    }
}

}  // namespace
}  // namespace korrin::testing
