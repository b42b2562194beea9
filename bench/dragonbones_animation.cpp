// DragonBones animation: one armature of 50 bones playing an animation with
// a timeline per bone (translation, rotation and scale keys, eased), advanced
// by 1/60 s per frame: ours (the engine's factory and slot) beside the
// official runtime under Node in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench/NodePeerClient.h"
#include "korrin/editor-support/Texture2D.h"
#include "korrin/editor-support/dragonbones-runtime/DragonBonesHeaders.h"
#include "korrin/editor-support/dragonbones/KRFactory.h"

namespace {

const std::string kDir = std::string(KORRIN_SOURCE_DIR) + "/build/fixtures";
const std::string kPeer = std::string(KORRIN_SOURCE_DIR) + "/tests/korrin/editor-support/dragonbones-runtime/peer";
constexpr float kFrame = 1.0f / 60.0f;

// 50 bones in a tree, 10 image slots; animation "run" (48 frames, looping)
// keys every bone's translation, rotation and scale at 4 to 6 key frames.
std::string animatedArmature() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f), scale(0.6f, 1.4f);
    std::uniform_int_distribution<int> keys(4, 6);
    std::ostringstream s;
    s << R"({"name":"benchanim","version":"5.5","frameRate":24,"armature":[{"name":"main","bone":[{"name":"b0"})";
    for (int i = 1; i < 50; ++i)
        s << ",{\"name\":\"b" << i << "\",\"parent\":\"b" << (i - 1) / 2 << "\",\"transform\":{\"x\":" << spread(rng)
          << ",\"y\":" << spread(rng) << ",\"skX\":" << spread(rng) << ",\"skY\":" << spread(rng) << "}}";
    s << "],\"slot\":[";
    for (int i = 0; i < 10; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"parent\":\"b" << i * 5 << "\"}";
    s << "],\"skin\":[{\"slot\":[";
    for (int i = 0; i < 10; ++i) s << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"display\":[{\"name\":\"img\"}]}";
    s << "]}],\"animation\":[{\"name\":\"run\",\"duration\":48,\"playTimes\":0,\"bone\":[";
    auto frames = [&](const char* kind, auto value) {
        const int count = keys(rng);
        s << ",\"" << kind << "\":[";
        int left = 48;
        for (int k = 0; k < count; ++k) {
            const int duration = k == count - 1 ? left : 48 / count;
            left -= duration;
            s << (k ? "," : "") << "{\"duration\":" << duration << ",\"tweenEasing\":0," << value() << "}";
        }
        s << ",{\"duration\":0," << value() << "}]";
    };
    for (int i = 0; i < 50; ++i) {
        s << (i ? "," : "") << "{\"name\":\"b" << i << "\"";
        frames("translateFrame", [&] { return "\"x\":" + std::to_string(spread(rng)) + ",\"y\":" + std::to_string(spread(rng)); });
        frames("rotateFrame", [&] { return "\"rotate\":" + std::to_string(spread(rng) * 3.0f); });
        frames("scaleFrame", [&] { return "\"x\":" + std::to_string(scale(rng)) + ",\"y\":" + std::to_string(scale(rng)); });
        s << "}";
    }
    s << "]}]}]}";
    return s.str();
}

const char* kAtlas =
    R"({"name":"benchanim","width":64,"height":64,"SubTexture":[{"name":"img","x":0,"y":0,"width":64,"height":64}]})";

void writeFile(const std::string& path, const std::string& text) {
    std::system(("mkdir -p " + kDir).c_str());
    std::ofstream(path, std::ios::binary) << text;
}

void BM_AnimateOurs(benchmark::State& state) {
    auto* page = new korrin::middleware::Texture2D();
    page->setPixelsWide(64);
    page->setPixelsHigh(64);
    dragonBones::KRFactory* factory = dragonBones::KRFactory::getFactory();
    const std::string text = animatedArmature();
    factory->parseDragonBonesData(text.c_str());
    factory->parseTextureAtlasData(kAtlas, page, "benchanim");
    dragonBones::Armature* armature = factory->buildArmature("main", "benchanim");
    if (!armature || !armature->getAnimation()->play("run")) state.SkipWithError("no animation to play");
    for (auto _ : state) {
        armature->advanceTime(kFrame);
        benchmark::DoNotOptimize(armature->getBones().back()->globalTransformMatrix.tx);
    }
    if (armature) armature->dispose();
    factory->clear(true);
    factory->update(0.0f);
    factory->stopSchedule();
    dragonBones::KRFactory::destroyFactory();
    page->release();
}

void BM_AnimateOfficialRuntimeInNode(benchmark::State& state) {
    const std::string path = kDir + "/dragonbones-benchanim_ske.json";
    writeFile(path, animatedArmature());
    writeFile(kDir + "/dragonbones-benchanim_tex.json", kAtlas);
    const double seconds = korrin::bench::nodeClientSeconds("node " + kPeer + "/bench_animate.js " + path + " " + kDir +
                                                            "/dragonbones-benchanim_tex.json 20000");
    if (seconds <= 0) state.SkipWithError("the peer did not run");
    for (auto _ : state) state.SetIterationTime(seconds);
}

}  // namespace

BENCHMARK(BM_AnimateOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateOfficialRuntimeInNode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
