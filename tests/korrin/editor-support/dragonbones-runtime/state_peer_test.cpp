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
    {"cache", "frame caching on the shared data of two armatures: poses of cached frames (a flipped armature's "
              "too), slots on half frames, a second rate ignored, fades posing anew, a lone fade-out on its last "
              "frame, seeks, two plays, reverse play; a reset after replaying another armature's frames, then a "
              "state faded out before it faded in: what it blended into (its setup pose too) is posed anew, "
              "not left at the replayed frame"},
    {"cache_flip_reset", "frame caching: a flip while the armature goes on to a cached frame that shares the shown "
                         "entries is superseded by that frame, so after a reset the cached pose stays unflipped"},
    {"cache_events", "frame caching at 3 frames a second: events and loops on the play head's own time"},
    {"ik_creep", "IK at a partial weight, one bone and two: a pose no timeline changes is solved again from the "
                 "last solution and creeps towards the target; a moving timeline, or an IK timeline, poses it anew; "
                 "IK keys of weights above 1 overshoot (not clamped); a two-bone chain just within reach, its joint "
                 "close to the line to the target"},
    {"ik_cache", "frame caching on two armatures with IK creeping: a frame being cached stores the pose solved in "
                 "that update, which the other armature then shows; once no frame is cached the pose shown (a "
                 "flipped armature's cached one too) stays and the IK solves on from it, after a reset and after a "
                 "last state without keys has faded out, while what a state fading out over the frame blended into "
                 "is posed anew"},
    {"setup_deform", "a state that resets to the pose holds the mesh its slot shows when it starts at the setup "
                     "shape (the mesh's deform creeps there while it fades in), not a mesh the slot shows later"},
    {"surface", "surface timelines blended across layers, fading in, at half weight, under a layer without them, "
                "reset to the setup lattice, fading out, seeked"},
    {"surface_under_layer", "a surface frame reached while an upper layer fading in holds the setup lattice: the lattice "
                            "stays when the lower state's offsets come through on an advance of 0 (it moves on the next "
                            "frame)"},
    {"colour_fade", "a slot's colour and offset cross-faded to another animation's at 1/60 s steps and back (by "
                    "the square of the fade progress; the peer's own power is allowed for)"},
    {"surface_cache", "frame caching over surfaces on the shared data of two armatures: a surface's matrix, and what "
                      "hangs on it, from the cache, its lattice following its timelines on every cached frame (at half "
                      "weight too) for the meshes on it, a surface on a surface, a lattice keyed alike on every frame, "
                      "a lone fade-out over a cached frame, leaving the cache, a seek"},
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

// While a state fades in, a slot's colour moves from what it shows towards
// its colour timeline's by the square of the fade progress at each update, as
// the 5.6.300 runtime does; the official JavaScript runtime 5.6.200 moves it by
// the fourth power (listed in the runtime's README). colour_fade cross-fades
// alpha 1 to 0 and red offset 0 to 40 over 0.2 s, then back over 0.25 s.
TEST(DragonBonesColourFade, colour_follows_the_square_of_the_fade_progress_and_the_peer_its_fourth_power) {
    struct Row {
        rapidjson::SizeType step;
        double progress;
        double alpha, redOffset;  // the fading-in animation's colour
    };
    const Row kRows[] = {
        {3, 1.0 / 12, 0, 40}, {4, 2.0 / 12, 0, 40}, {5, 3.0 / 12, 0, 40}, {6, 0.75, 0, 40}, {7, 1, 0, 40},
        {9, 0.25, 1, 0},      {10, 0.5, 1, 0},      {11, 1, 1, 0},
    };
    const std::string file = fixtureDir() + "/colour_fade.seq.json";
    int status = 0;
    rapidjson::Document peer;
    peer.Parse(run("node " + peerDir() + "/state.js " + file, &status).c_str());
    ASSERT_EQ(status, 0);
    std::string error;
    rapidjson::Document ours = runSequence(file, &error);
    ASSERT_EQ(error, "");
    double alpha[2] = {1, 1}, offset[2] = {0, 0};  // by the square, by the fourth power
    for (const Row& row : kRows) {
        for (int k = 0; k < 2; ++k) {
            const double weight = std::pow(row.progress, k == 0 ? 2 : 4);
            alpha[k] += (row.alpha - alpha[k]) * weight;
            offset[k] += (row.redOffset - offset[k]) * weight;
        }
        const rapidjson::Value& mine = ours[row.step]["poses"][0]["slots"]["s"]["color"];
        const rapidjson::Value& theirs = peer[row.step]["poses"][0]["slots"]["s"]["color"];
        EXPECT_NEAR(mine[0].GetDouble(), alpha[0], 1e-5) << "our alpha at step " << row.step;
        EXPECT_EQ(mine[5].GetInt(), std::lround(offset[0])) << "our red offset (whole) at step " << row.step;
        EXPECT_NEAR(theirs[0].GetDouble(), alpha[1], 1e-5)
            << "the peer's alpha at step " << row.step << " (should the peer follow the square now, the README's "
            << "line on it and kPeerColourFadePower are to go)";
        EXPECT_NEAR(theirs[5].GetDouble(), offset[1], 1e-4) << "the peer's red offset at step " << row.step;
    }
}

// A frame cache rate comes from scripts unchecked (a uint32): one whose cache
// would not fit leaves the animations uncached (they pose as if no rate was
// set) instead of asking for gigabytes.
TEST(FrameCacheLimit, a_rate_too_high_to_cache_plays_uncached) {
    const std::string ske = readFile(fixtureDir() + "/cache_ske.json");
    const std::string tex = readFile(fixtureDir() + "/cache_tex.json");
    TestFactory factory;
    DragonBonesData* data = factory.parseDragonBonesData(ske.data(), "cached", 1.0f, ske.size());
    DragonBonesData* twin = factory.parseDragonBonesData(ske.data(), "plain", 1.0f, ske.size());
    ASSERT_TRUE(data && twin);
    factory.parseTextureAtlasData(tex.c_str(), nullptr, "cached");
    factory.parseTextureAtlasData(tex.c_str(), nullptr, "plain");
    Armature* cached = factory.buildArmature("main", "cached");
    Armature* plain = factory.buildArmature("main", "plain");
    ASSERT_TRUE(cached && plain);
    cached->setCacheFrameRate(4000000000u);
    EXPECT_EQ(cached->getCacheFrameRate(), 4000000000u);
    AnimationData* move = data->getArmature("main")->getAnimation("move");
    EXPECT_EQ(move->cacheFrameRate, 0.0f);
    EXPECT_TRUE(move->cachedFrames.empty());
    EXPECT_EQ(move->getBoneCachedFrameIndices("arm"), nullptr);
    cached->getAnimation()->play("move");
    plain->getAnimation()->play("move");
    rapidjson::Document doc;
    for (float dt : {0.0f, 0.046875f, 0.1875f, 0.3125f}) {
        cached->advanceTime(dt);
        plain->advanceTime(dt);
        rapidjson::Value a, b;
        poseOf(*cached, a, doc.GetAllocator());
        poseOf(*plain, b, doc.GetAllocator());
        EXPECT_EQ(firstDifference(a, b), "") << "after " << dt;
    }
    cached->dispose();
    plain->dispose();
}

// Once the official runtime has cached the pose of an image on a surface, it
// places that image by the cell at its last cached position in armature
// space, taken as a point of the square, on every frame it poses afterwards,
// cached or not (listed in the runtime's README). Ours places it by the cell
// at its display's position. Two armatures share the cached data in a clock,
// the first flipped: each frame shows what the armature that filled it posed.
// With frames cached ours shows the image where the official runtime puts it
// without a cache on one of the two, everything else agrees with the
// official runtime caching, and the official runtime must still misplace the
// image (so that a change there shows).
TEST(FrameCacheSurfaceImage, an_image_on_a_surface_keeps_its_cell_while_frames_are_cached) {
    auto peerSteps = [](const char* name) {
        int status = 0;
        rapidjson::Document doc;
        doc.Parse(run("node " + peerDir() + "/state.js " + fixtureDir() + "/" + name + ".seq.json", &status).c_str());
        EXPECT_EQ(status, 0) << "the peer failed on " << name;
        return doc;
    };
    rapidjson::Document cached = peerSteps("surface_image_cache"), plain = peerSteps("surface_image");
    std::string error;
    rapidjson::Document ours = runSequence(fixtureDir() + "/surface_image_cache.seq.json", &error);
    ASSERT_EQ(error, "");
    // The cached sequence is the plain one after its rate.
    ASSERT_TRUE(ours.IsArray() && cached.IsArray() && plain.IsArray());
    ASSERT_EQ(ours.Size(), cached.Size());
    ASSERT_EQ(plain.Size() + 1, cached.Size());
    int misplaced = 0;
    for (rapidjson::SizeType i = 1; i < ours.Size(); ++i) {
        if (!ours[i].HasMember("poses")) continue;
        const rapidjson::Value& first = plain[i - 1]["poses"][0]["slots"]["img"]["matrix"];
        const rapidjson::Value& second = plain[i - 1]["poses"][1]["slots"]["img"]["matrix"];
        for (rapidjson::SizeType arm = 0; arm < 2; ++arm) {
            const rapidjson::Value& mine = ours[i]["poses"][arm]["slots"]["img"]["matrix"];
            const rapidjson::Value& peer = cached[i]["poses"][arm]["slots"]["img"]["matrix"];
            EXPECT_TRUE(firstDifference(mine, first).empty() || firstDifference(mine, second).empty())
                << "step " << i << ", armature " << arm << ": " << firstDifference(mine, first);
            if (!firstDifference(peer, first).empty() && !firstDifference(peer, second).empty()) ++misplaced;
        }
        for (rapidjson::Value* steps : {&ours, &cached}) {
            for (auto& pose : (*steps)[i]["poses"].GetArray()) pose["slots"]["img"].RemoveMember("matrix");
        }
    }
    comparedSteps(ours, cached);
    EXPECT_EQ(stepDifference(ours, cached), "");
    EXPECT_GT(misplaced, 0) << "the official runtime places a cached image on a surface by its own cell now: "
                               "the README's line on it is to go";
}
