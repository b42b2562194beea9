// The Spine animation state: one skeleton of 50 bones with 8 timelines per
// bone (a walk on track 0 and an overlay at half alpha on track 1, each
// keying rotate, translate, scale and shear with Bezier curves), cross-fading
// to a run and back every second; per frame the state's update, its apply
// and the world transform. Beside the JavaScript 3.8 runtime in Node on the
// same skeleton in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/editor-support/spine-runtime/spine.h"

namespace {

// This bench has its own directory because bench/spine.cpp also writes a file called bench.atlas.
const std::string kDir = "/tmp/korrin_bench_spine_state";
constexpr int kBones = 50;
// Nine keys leave eight gaps, so over two seconds the keys stand 0.25 s apart.
constexpr int kKeys = 9;
constexpr float kDuration = 2;

// The region name r must match the attachment name in skeletonJson(), which gives no other path
// for the lookup.
const char* const kAtlas = "\nbench.png\nsize: 64,64\nfilter: Linear,Linear\nrepeat: none\n"
                           "r\n  rotate: false\n  xy: 0, 0\n  size: 16, 16\n  orig: 16, 16\n  offset: 0, 0\n  index: -1\n";

// Key values of one animation: per bone and timeline kind (rotate,
// translate, scale, shear) kKeys frames of (value x, value y), with a
// Bezier curve after every frame.
struct Keys {
    std::string name;
    // The indices are bone, kind, key, then x or y. Rotation uses just the first of the two
    // values.
    float values[kBones][4][kKeys][2];
    // The entry of the last key is filled but not used, as no key follows it to curve towards.
    float curves[kBones][4][kKeys][4];
};

// A fixed seed repeats the same keys in each run, so figures from different runs time the same
// motion.
Keys makeKeys(const char* name, unsigned seed) {
    Keys keys;
    keys.name = name;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    for (auto& bone : keys.values)
        for (int kind = 0; kind < 4; ++kind)
            for (auto& frame : bone[kind]) {
                // The spread is the full width around the centre: rotation stays within 60 degrees
                // either way, translation 7.5, scale 0.25 around 1, and shear 10. For scale, a
                // draw of 0.9 gives 1 + 0.5 * 0.4 = 1.2.
                const float spread[] = {120, 15, 0.5f, 20};
                frame[0] = (kind == 2 ? 1 : 0) + spread[kind] * (unit(random) - 0.5f);
                frame[1] = (kind == 2 ? 1 : 0) + spread[kind] * (unit(random) - 0.5f);
            }
    // Both control points stay within 0 to 1, so time never runs backwards along a curve. The
    // commas fix the order of the four draws, which the repeatable result depends on.
    for (auto& bone : keys.curves)
        for (auto& kind : bone)
            for (auto& curve : kind) curve[0] = unit(random), curve[1] = unit(random), curve[2] = unit(random), curve[3] = unit(random);
    return keys;
}

const std::vector<Keys>& animations() {
    // The JSON text, the timelines built in code and the setAnimation calls all rely on these
    // names and keys, so they are made once and shared.
    static const std::vector<Keys> made = {makeKeys("walk", 1), makeKeys("overlay", 2), makeKeys("run", 3)};
    return made;
}

// The float factor comes first, so nothing is lost to integer division: key 3 gives 2 * 3 / 8 =
// 0.75. The last key falls exactly on kDuration.
float keyTime(int key) { return kDuration * key / (kKeys - 1); }

// The order is that of the second index in Keys; makeKeys() also counts on scale being 2, and the
// writer below on rotate being 0.
const char* const kKinds[] = {"rotate", "translate", "scale", "shear"};

std::string skeletonJson() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::ostringstream out;
    // Nine significant digits bring a float back exactly, so keys read from the JSON equal those
    // that addAnimations() would set.
    out.precision(9);
    out << R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"b0"})";
    // The bones form a binary tree: bone 49 hangs from 24, then 11, 5, 2 and 0. A parent's index
    // is always lower than its child's, so the parent is already defined when the reader meets the
    // child.
    for (int i = 1; i < kBones; ++i)
        out << R"(,{"name":"b)" << i << R"(","parent":"b)" << (i - 1) / 2 << R"(","length":20,"x":)" << 20 * unit(random)
            << R"(,"y":)" << 20 * unit(random) << R"(,"rotation":)" << 90 * unit(random) << "}";
    out << R"(],"slots":[{"name":"s","bone":"b0","attachment":"r"}],"skins":[{"name":"default","attachments":{"s":{"r":{"width":16,"height":16}}}}],"animations":{)";
    bool firstAnimation = true;
    for (const Keys& keys : animations()) {
        out << (firstAnimation ? "" : ",") << '"' << keys.name << R"(":{"bones":{)";
        firstAnimation = false;
        for (int bone = 0; bone < kBones; ++bone) {
            out << (bone ? "," : "") << "\"b" << bone << "\":{";
            for (int kind = 0; kind < 4; ++kind) {
                out << (kind ? "," : "") << '"' << kKinds[kind] << "\":[";
                for (int key = 0; key < kKeys; ++key) {
                    const float* v = keys.values[bone][kind][key];
                    const float* c = keys.curves[bone][kind][key];
                    out << (key ? "," : "") << R"({"time":)" << keyTime(key);
                    if (kind == 0)
                        out << R"(,"angle":)" << v[0];
                    else
                        out << R"(,"x":)" << v[0] << R"(,"y":)" << v[1];
                    // A curve shapes the way to the next key, so the last key gets none.
                    if (key + 1 < kKeys) out << R"(,"curve":)" << c[0] << R"(,"c2":)" << c[1] << R"(,"c3":)" << c[2] << R"(,"c4":)" << c[3];
                    out << "}";
                }
                out << "]";
            }
            out << "}";
        }
        out << "}}";
    }
    out << "}}";
    return out.str();
}

struct Files {
    std::string skeleton, atlas;
};

const Files& files() {
    static Files made = [] {
        Files f{kDir + "/state.json", kDir + "/bench.atlas"};
        std::system(("mkdir -p " + kDir).c_str());
        std::ofstream(f.atlas) << kAtlas;
        std::ofstream(f.skeleton) << skeletonJson();
        return f;
    }();
    return made;
}

// The same animations built in code, for readers that skip the animation
// section.
void addAnimations(spine::SkeletonData& data) {
    for (const Keys& keys : animations()) {
        // Animations that the reader did build are left alone, so no name is added twice.
        if (data.findAnimation(spine::String(keys.name.c_str()))) continue;
        spine::Vector<spine::Timeline*> timelines;
        for (int bone = 0; bone < kBones; ++bone) {
            auto* rotate = new spine::RotateTimeline(kKeys);
            rotate->setBoneIndex(bone);
            // Scale and shear timelines derive from the translate timeline, so one array serves
            // all three. Kind 1 to 3 maps to index 0 to 2.
            spine::TranslateTimeline* pairs[] = {new spine::TranslateTimeline(kKeys), new spine::ScaleTimeline(kKeys),
                                                 new spine::ShearTimeline(kKeys)};
            for (int key = 0; key < kKeys; ++key) {
                rotate->setFrame(key, keyTime(key), keys.values[bone][0][key][0]);
                for (int kind = 1; kind < 4; ++kind)
                    pairs[kind - 1]->setFrame(key, keyTime(key), keys.values[bone][kind][key][0], keys.values[bone][kind][key][1]);
            }
            // Nine frames have eight curves, and the timeline has no room for one after its last
            // frame.
            for (int key = 0; key + 1 < kKeys; ++key) {
                const float* c = keys.curves[bone][0][key];
                rotate->setCurve(static_cast<size_t>(key), c[0], c[1], c[2], c[3]);
                for (int kind = 1; kind < 4; ++kind) {
                    c = keys.curves[bone][kind][key];
                    pairs[kind - 1]->setCurve(static_cast<size_t>(key), c[0], c[1], c[2], c[3]);
                }
            }
            timelines.add(rotate);
            for (auto* pair : pairs) {
                pair->setBoneIndex(bone);
                timelines.add(pair);
            }
        }
        // The timelines now belong to the animation, and the animation to the skeleton data, which
        // frees them.
        data.getAnimations().add(new spine::Animation(spine::String(keys.name.c_str()), timelines, kDuration));
    }
}

void BM_SpineStateFrame(benchmark::State& state) {
    spine::Atlas atlas(spine::String(files().atlas.c_str()), nullptr, false);
    spine::SkeletonJson reader(&atlas);
    std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonDataFile(spine::String(files().skeleton.c_str())));
    if (!data) {
        state.SkipWithError("skeleton not read");
        return;
    }
    // This must come before the setAnimation calls, which look the animations up by name.
    addAnimations(*data);
    spine::Skeleton skeleton(data.get());
    spine::AnimationStateData stateData(data.get());
    // A cross-fade lasts 0.25 s, or 15 frames of each 60. A track entry takes its mix time when it
    // is set, so the default has to be in place first.
    stateData.setDefaultMix(0.25f);
    spine::AnimationState animationState(&stateData);
    animationState.setAnimation(0, "walk", true);
    // Track 1 is applied after track 0, so the overlay blends at half strength over the walk or
    // run.
    animationState.setAnimation(1, "overlay", true)->setAlpha(0.5f);
    const float dt = 1 / 60.0f;
    int frame = 0;
    for (auto _ : state) {
        // The counter starts at 1: frame 60 leaves a remainder of 60 by 120 and sets the run,
        // frame 120 leaves 0 and sets the walk again.
        if (++frame % 60 == 0) animationState.setAnimation(0, frame % 120 ? "run" : "walk", true);
        // The order is fixed: update advances the track times, apply writes the bones' local pose
        // from them, and the world transform is then worked out from that pose.
        animationState.update(dt);
        animationState.apply(skeleton);
        skeleton.updateWorldTransform();
        benchmark::DoNotOptimize(skeleton.getBones()[kBones - 1]->getWorldX());
    }
}
BENCHMARK(BM_SpineStateFrame);

// The peer times itself in Node (spine_peer/bench_state.js, the same frame);
// its figure is reported as manual time.
void BM_SpineStateFrame_JavaScriptPeer(benchmark::State& state) {
    const std::string command = "cd '" + std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/spine_peer' && node bench_state.js '" +
                                files().skeleton + "' '" + files().atlas + "' 20000 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double nanoseconds = 0;
    // The order of the tests matters, as a null pipe must reach neither fscanf nor pclose.
    if (!pipe || std::fscanf(pipe, "%lf", &nanoseconds) != 1 || nanoseconds <= 0) {
        if (pipe) pclose(pipe);
        state.SkipWithError("the JavaScript peer did not answer");
        return;
    }
    pclose(pipe);
    for (auto _ : state) state.SetIterationTime(nanoseconds * 1e-9);
}
BENCHMARK(BM_SpineStateFrame_JavaScriptPeer)->UseManualTime()->Iterations(10);

}  // namespace
