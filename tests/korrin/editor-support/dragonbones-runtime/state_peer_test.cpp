// Animation states against the official runtime: hand-made call sequences
// (fixtures/*.seq.json, over fixtures/states_ske.json and additive_ske.json) run on both, and every
// step's events (type, animation, frame event name, armature, in order),
// states and pose must agree.
#include <gtest/gtest.h>

#include "korrin/editor-support/dragonbones-runtime/StateSequenceKit.h"

namespace {

using namespace dbtest;

struct SequenceCase {
    const char* file;
    const char* what;
};

const SequenceCase kSequences[] = {
    {"loops", "play times 3: frame events, the loop event after the first key frame of a play, completion"},
    {"seek", "gotoAndPlay by time on a key frame and between key frames, play times 2, gotoAndStop"},
    {"reverse", "negative time scale: key frames crossed going down, loops, completion at time 0"},
    {"layers_groups", "fades across layers, a group fading out its own, the single mode reusing a state"},
    {"play_times", "play times 0 (for ever), 1 and 3 and dt 0 and large"},
    {"boundary", "events on the exact frame boundary"},
    {"masks", "a masked upper layer over a full lower one, masks added and removed (recursive or not) while playing"},
    {"additive", "additive states on one layer, above and below a partial layer, fading: blended as any state is; "
                 "a single action key frame raising the loop event before its events"},
    {"child_states", "animation timelines: the states they drive follow their keys by the parent's weight, fade and go "
                     "with it, over a lower layer, replayed, seeked and reset"},
};

class StatePeerTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(StatePeerTest, steps_match_the_official_runtime) {
    const std::string file = fixtureDir() + "/" + GetParam().file + ".seq.json";
    int status = 0;
    const std::string peerText = run("node " + peerDir() + "/state.js " + file, &status);
    ASSERT_EQ(status, 0) << "the peer failed on " << file;
    rapidjson::Document peer;
    peer.Parse(peerText.c_str());
    ASSERT_FALSE(peer.HasParseError());
    std::string error;
    rapidjson::Document ours = runSequence(file, &error);
    ASSERT_EQ(error, "");
    comparedSteps(ours, peer);
    EXPECT_EQ(stepDifference(ours, peer), "") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Sequences, StatePeerTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.file); });

}  // namespace
