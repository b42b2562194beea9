// Animations of our Spine runtime against the JavaScript 3.8 runtime run as a
// black box: generated skeletons carry every timeline kind under every curve
// form, and each animation is applied at times before its first frame, on
// its frames, between them and after the last, under every blend and both
// directions, with and without looping. Bones, slots (colours, dark colours,
// attachments, deform values, world vertices), the draw order, the fired
// events and the constraint values must agree at every step, and the world
// transforms and vertices of the same skeletons without constraints.
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

#include "korrin/editor-support/SpineAnimationSupport.h"

namespace korrin::testing {
namespace {

using namespace spine;

constexpr int generatedSeeds = 200;

// The frame times of a timeline.
void frameTimes(Timeline& timeline, std::vector<float>& out) {
    auto add = [&](const Vector<float>& frames, size_t entries) {
        for (size_t i = 0; i < frames.size(); i += entries) out.push_back(frames[i]);
    };
    if (auto* t = dynamic_cast<RotateTimeline*>(&timeline)) add(t->getFrames(), RotateTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<TranslateTimeline*>(&timeline)) add(t->getFrames(), TranslateTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<ColorTimeline*>(&timeline)) add(t->getFrames(), ColorTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<TwoColorTimeline*>(&timeline)) add(t->getFrames(), TwoColorTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<AttachmentTimeline*>(&timeline)) add(t->getFrames(), 1);
    else if (auto* t = dynamic_cast<DeformTimeline*>(&timeline)) add(t->getFrames(), 1);
    else if (auto* t = dynamic_cast<DrawOrderTimeline*>(&timeline)) add(t->getFrames(), 1);
    else if (auto* t = dynamic_cast<EventTimeline*>(&timeline)) add(t->getFrames(), 1);
    else if (auto* t = dynamic_cast<IkConstraintTimeline*>(&timeline)) add(t->getFrames(), IkConstraintTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<TransformConstraintTimeline*>(&timeline)) add(t->getFrames(), TransformConstraintTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<PathConstraintPositionTimeline*>(&timeline)) add(t->getFrames(), PathConstraintPositionTimeline::ENTRIES);
    else if (auto* t = dynamic_cast<PathConstraintMixTimeline*>(&timeline)) add(t->getFrames(), PathConstraintMixTimeline::ENTRIES);
}

// Times before the first frame, on frames, just before them, between
// neighbouring frames and after the last.
std::vector<float> sampleTimes(Animation& animation, std::mt19937& rng) {
    std::vector<float> frames;
    for (size_t i = 0; i < animation.getTimelines().size(); ++i) frameTimes(*animation.getTimelines()[i], frames);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::vector<float> times{-0.1f};
    for (size_t i = 0; i < frames.size(); ++i) {
        times.push_back(frames[i]);
        if (frames[i] > 0.02f) times.push_back(frames[i] - 0.013f);
        if (i + 1 < frames.size()) times.push_back((frames[i] + frames[i + 1]) / 2);
    }
    times.push_back(animation.getDuration() + 0.25f);
    std::sort(times.begin(), times.end());
    while (times.size() > 14) times.erase(times.begin() + 1 + static_cast<long>(rng() % (times.size() - 2)));
    times.push_back(-0.1f);  // before the first frame again, once keys have changed the pose
    return times;
}

struct Schedule {
    MixBlend blend;
    MixDirection direction;
    float alpha;
    bool loop;
};

// Setup in and out, first, replace and add, each at a partial or full alpha;
// the looping run wraps past the duration twice.
const Schedule schedules[] = {
    {MixBlend_Setup, MixDirection_In, 1, false},   {MixBlend_Setup, MixDirection_Out, 0.5f, false},
    {MixBlend_First, MixDirection_In, 0.5f, false}, {MixBlend_First, MixDirection_Out, 1, false},
    {MixBlend_Replace, MixDirection_In, 0.35f, false}, {MixBlend_Replace, MixDirection_Out, 0.7f, false},
    {MixBlend_Add, MixDirection_In, 0.6f, false},   {MixBlend_Add, MixDirection_Out, 1, false},
    {MixBlend_Setup, MixDirection_In, 0.8f, true},
};

std::vector<AnimateStep> steps(const Schedule& schedule, const std::vector<float>& times, float duration) {
    std::vector<AnimateStep> out;
    float last = -1;
    for (size_t i = 0; i < times.size(); ++i) {
        float time = times[i];
        if (schedule.loop) time += duration * static_cast<float>(i * 2 / times.size());
        // Other blends build on the pose the last step left, from the setup pose now and then.
        const bool reset = schedule.blend != MixBlend_Setup && i % 3 == 0;
        out.push_back({last, time, schedule.loop, schedule.alpha, schedule.blend, schedule.direction, reset});
        last = time;
    }
    return out;
}

// Seeds whose setup pose already diverges ("- seed N: reason" in the
// divergence file) say nothing about animation; "- animation seed N: reason"
// lists the animation divergences.
std::set<int> listedSeeds(const char* prefix) {
    std::set<int> seeds;
    std::ifstream in(spineFixtureDir() + "/peer_divergences.md");
    std::string line;
    const size_t length = std::strlen(prefix);
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) seeds.insert(std::atoi(line.c_str() + length));
    return seeds;
}

// Runs the jobs in the peer and in ours; `world` compares world transforms
// and vertices too. Reports up to five failing jobs.
void compareJobs(const std::vector<AnimateJob>& jobs, Atlas& atlas, bool world) {
    const std::vector<AnimateResult> peer = peerAnimations(jobs, scratchDir());
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer (node spine_peer/animate.js) did not answer every job";
    int failures = 0;
    for (size_t j = 0; j < jobs.size() && failures < 5; ++j) {
        const AnimateJob& job = jobs[j];
        SCOPED_TRACE(job.skeleton + " " + job.animation + " blend " + std::to_string(job.steps[0].blend) + " direction " +
                     std::to_string(job.steps[0].direction) + " alpha " + std::to_string(job.steps[0].alpha) +
                     (job.steps[0].loop ? " looping" : ""));
        ASSERT_TRUE(peer[j].error.empty()) << "peer failed: " << peer[j].error;
        std::string error;
        std::unique_ptr<SkeletonData> data(loadSkeletonData(job.skeleton, atlas, job.scale, error));
        ASSERT_TRUE(data) << error;
        const AnimateResult ours = ourAnimation(job, *data);
        ASSERT_TRUE(ours.error.empty()) << ours.error;
        EXPECT_TRUE(near(ours.duration, peer[j].duration)) << "duration";
        ASSERT_EQ(ours.steps.size(), peer[j].steps.size());
        for (size_t s = 0; s < ours.steps.size(); ++s) {
            const auto result = sameAnimatedPose(ours.steps[s], peer[j].steps[s], world);
            if (!result) {
                const AnimateStep& step = job.steps[s];
                ADD_FAILURE() << "step " << s << " (" << step.lastTime << " -> " << step.time << "): " << result.message();
                ++failures;
                break;
            }
        }
    }
}

// One animation per timeline kind over four frames joined by a linear, a
// stepped and a Bezier curve; applied before the first frame, on every frame,
// between them and after the last, under every schedule, from JSON and from
// the binary form, at two load scales.
TEST(SpineAnimationPeer, timeline_table_matches_the_official_runtime) {
    const std::string json = spineFixtureDir() + "/animated.json", binary = scratchDir() + "/animated.skel";
    const std::string convert = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' --convert '" +
                                json + "' '" + binary + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string atlasPath = spineFixtureDir() + "/figures.atlas";
    Atlas atlas(String(atlasPath.c_str()), nullptr, false);
    const char* const kinds[] = {"rotate", "translate", "scale", "shear", "attachment", "color", "twoColor", "deform",
                                 "drawOrder", "events", "ik", "transform", "pathPosition", "pathSpacing", "pathMix"};
    // Forward through every frame, then back: before the first frame again after the keys changed the pose.
    const std::vector<float> times{0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.25f, 1.5f, 1.8f, 0.3f, 1.5f, 0.1f};
    std::vector<AnimateJob> jobs;
    for (const std::string& path : {json, binary})
        for (float scale : {1.0f, 0.5f})
            for (const char* kind : kinds)
                for (const Schedule& schedule : schedules)
                    jobs.push_back({path, atlasPath, scale, "-", kind, steps(schedule, times, 1.5f)});
    {
        std::string error;
        std::unique_ptr<SkeletonData> data(loadSkeletonData(json, atlas, 1, error));
        ASSERT_TRUE(data) << error;
        EXPECT_EQ(data->getAnimations().size(), std::size(kinds));
    }
    compareJobs(jobs, atlas, true);
}

struct SeedRun {
    int seed;
    const char* form;
    bool world;           // world transforms and vertices compared too
    size_t first, count;  // jobs
};

// Each seed as JSON and, without its constraints, for the world transforms;
// every fifth seed from its binary form too.
struct Form {
    const char* suffix;
    bool world;
    int every;
};
const Form forms[] = {{".json", false, 1}, {"_free.json", true, 1}, {".skel", false, 5}};

TEST(SpineAnimationPeer, generated_animations_apply_as_the_official_runtime_at_every_time_blend_and_direction) {
    const std::string dir = scratchDir();
    const std::string generate = "python3 '" + std::string(KORRIN_SOURCE_DIR) + "/tools/fixtures/spine_skeletons.py' '" + dir +
                                 "' 0 " + std::to_string(generatedSeeds);
    ASSERT_EQ(std::system(generate.c_str()), 0);
    const std::string atlasPath = dir + "/generated.atlas";
    Atlas atlas(String(atlasPath.c_str()), nullptr, false);

    std::vector<AnimateJob> jobs;
    std::vector<SeedRun> runs;
    const std::set<int> setupDivergences = listedSeeds("- seed "), divergences = listedSeeds("- animation seed ");
    for (int seed = 0; seed < generatedSeeds; ++seed) {
        if (setupDivergences.count(seed)) continue;
        const std::string stem = dir + "/seed_" + std::to_string(seed);
        const std::string skin = readTextFile(stem + ".skin");
        // Each seed draws its times from a stream of its own, so listing or mending one seed leaves the
        // times sampled for the others as they were.
        std::mt19937 rng(33 + seed);
        for (const Form& form : forms) {
            if (seed % form.every) continue;
            const std::string path = stem + form.suffix;
            std::string error;
            std::unique_ptr<SkeletonData> data(loadSkeletonData(path, atlas, 1, error));
            ASSERT_TRUE(data) << path << ": " << error;
            ASSERT_GT(data->getAnimations().size(), 0u) << path;
            if (std::strcmp(form.suffix, ".skel") == 0) {
                std::unique_ptr<SkeletonData> fromJson(loadSkeletonData(stem + ".json", atlas, 1, error));
                ASSERT_TRUE(fromJson) << error;
                EXPECT_TRUE(sameAnimations(*fromJson, *data)) << "seed " << seed << ": JSON and binary read alike";
            }
            SeedRun run{seed, form.suffix, form.world, jobs.size(), 0};
            for (size_t a = 0; a < data->getAnimations().size(); ++a) {
                Animation& animation = *data->getAnimations()[a];
                const std::vector<float> times = sampleTimes(animation, rng);
                for (const Schedule& schedule : schedules)
                    jobs.push_back({path, atlasPath, 1, skin, animation.getName().buffer(),
                                    steps(schedule, times, animation.getDuration()), form.world});
            }
            run.count = jobs.size() - run.first;
            runs.push_back(run);
        }
    }
    const std::vector<AnimateResult> peer = peerAnimations(jobs, dir);
    ASSERT_EQ(peer.size(), jobs.size()) << "the peer (node spine_peer/animate.js) did not answer every job";

    int failures = 0;
    std::set<int> diverged;
    for (const SeedRun& run : runs) {
        if (failures >= 5) break;
        std::string error;
        std::unique_ptr<SkeletonData> data(loadSkeletonData(jobs[run.first].skeleton, atlas, 1, error));
        ASSERT_TRUE(data) << error;
        for (size_t j = run.first; j < run.first + run.count; ++j) {
            const AnimateJob& job = jobs[j];
            SCOPED_TRACE("seed " + std::to_string(run.seed) + " (seed_N" + run.form + ") " + job.animation +
                         " blend " + std::to_string(job.steps[0].blend) + " direction " +
                         std::to_string(job.steps[0].direction) + " alpha " + std::to_string(job.steps[0].alpha) +
                         (job.steps[0].loop ? " looping" : ""));
            ASSERT_TRUE(peer[j].error.empty()) << "peer failed: " << peer[j].error;
            const AnimateResult ours = ourAnimation(job, *data);
            ASSERT_TRUE(ours.error.empty()) << ours.error;
            EXPECT_TRUE(near(ours.duration, peer[j].duration)) << "duration";
            ASSERT_EQ(ours.steps.size(), peer[j].steps.size());
            bool same = true;
            for (size_t s = 0; s < ours.steps.size() && same; ++s) {
                const auto result = sameAnimatedPose(ours.steps[s], peer[j].steps[s], run.world);
                if (!result && divergences.count(run.seed)) {
                    diverged.insert(run.seed);
                    same = false;
                } else if (!result) {
                    const AnimateStep& step = job.steps[s];
                    ADD_FAILURE() << "step " << s << " (" << step.lastTime << " -> " << step.time
                                  << (step.reset ? ", from the setup pose" : "") << "): " << result.message()
                                  << "\n  the job (node animate.js): " << jobLine(job);
                    same = false;
                }
            }
            if (!same && !divergences.count(run.seed) && ++failures >= 5) break;
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    for (int seed : divergences) {
        if (seed < generatedSeeds && !setupDivergences.count(seed)) {
            EXPECT_TRUE(diverged.count(seed)) << "animation seed " << seed << " no longer diverges: update peer_divergences.md";
        }
    }
}

}  // namespace
}  // namespace korrin::testing
